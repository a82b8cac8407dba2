// The named events of the cross-process install lock. Every process of the suite that starts a
// package factory or takes the lock opens, waits on, signals and resets them, whichever account
// runs it; none may change their security. Handles are never inheritable: a child process started
// meanwhile would keep an event alive after its owner closed it.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>

// Rights of every handle to a lock event.
constexpr DWORD LockEventAccess = SYNCHRONIZE | EVENT_MODIFY_STATE;

// Opens an existing event with LockEventAccess; null when there is none (or it cannot be opened).
UniqueHandle OpenLockEvent(const wchar_t* name) noexcept;

// True when the event exists. It is looked up by name in its object directory, never opened: an
// open handle keeps an event alive, and a probe's handle held for a moment after the holder closed
// E2 made another process's Lock see a lock that nobody held. Where the directory cannot be read,
// the event is opened as before.
bool LockEventExists(const wchar_t* name) noexcept;

// Creates the event with the lock's access list, or opens it when another process made it. On
// return `existed` tells which; null when neither worked.
UniqueHandle CreateOrOpenLockEvent(const wchar_t* name, bool manualReset, bool signalled,
                                   bool& existed) noexcept;

// Creates the event only: null (the error ERROR_ALREADY_EXISTS) when it exists already, or on any
// other failure.
UniqueHandle CreateNewLockEvent(const wchar_t* name, bool manualReset, bool signalled) noexcept;
