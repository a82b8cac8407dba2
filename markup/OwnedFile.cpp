/*
 * Closes a held Win32 handle once, with null marking the empty state.
 */
#include "OwnedFile.h"

#include <windows.h>

void OwnedFile::Reset(void* handle)
{
    Close();
    // Left as is, INVALID_HANDLE_VALUE is nonzero and would reach CloseHandle.
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool OwnedFile::Close()
{
    if (!handle_)
        return true;
    const bool closed = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
    handle_ = nullptr;
    return closed;
}
