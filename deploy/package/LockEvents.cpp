#include "LockEvents.h"

#include <winternl.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// The object directory calls of ntdll, looked up at run time: Deploy.dll links no ntdll import.
using OpenDirectoryObject = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
using QueryDirectoryObject = LONG(NTAPI*)(HANDLE, void*, ULONG, BOOLEAN, BOOLEAN, ULONG*, ULONG*);

struct DirectoryEntry {
    UNICODE_STRING name;
    UNICODE_STRING typeName;
};

constexpr ACCESS_MASK DirectoryQuery = 0x0001;
constexpr LONG StatusMoreEntries = 0x00000105;
constexpr LONG StatusNoMoreEntries = static_cast<LONG>(0x8000001A);
constexpr LONG StatusNotImplemented = static_cast<LONG>(0xC0000002);

bool Is(const UNICODE_STRING& text, const std::wstring& wanted) {
    return text.Buffer && text.Length == wanted.size() * sizeof(wchar_t) &&
           std::wstring(text.Buffer, text.Length / sizeof(wchar_t)) == wanted;
}

// The directory that holds a named object of this session and the name inside it: "Global\"
// names live in \BaseNamedObjects, the others in the session's own directory.
std::pair<std::wstring, std::wstring> ObjectPlace(const std::wstring& name) {
    const std::wstring global = L"Global\\";
    const std::wstring local = L"Local\\";
    if (name.compare(0, global.size(), global) == 0) {
        return {L"\\BaseNamedObjects", name.substr(global.size())};
    }
    const std::wstring rest = name.compare(0, local.size(), local) == 0 ? name.substr(local.size()) : name;
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session) || session == 0) {
        return {L"\\BaseNamedObjects", rest};
    }
    return {L"\\Sessions\\" + std::to_wstring(session) + L"\\BaseNamedObjects", rest};
}

// 1 when the directory lists an event of the name, 0 when it does not, -1 when it cannot be read.
int ListedEvent(const std::wstring& directory, const std::wstring& name) {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto open = reinterpret_cast<OpenDirectoryObject>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtOpenDirectoryObject")));
    const auto query = reinterpret_cast<QueryDirectoryObject>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryDirectoryObject")));
    if (!open || !query || name.empty() || name.find(L'\\') != std::wstring::npos) {
        return -1;
    }
    UNICODE_STRING path;
    path.Buffer = const_cast<wchar_t*>(directory.c_str());
    path.Length = static_cast<USHORT>(directory.size() * sizeof(wchar_t));
    path.MaximumLength = path.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &path, 0, nullptr, nullptr);
    HANDLE handle = nullptr;
    if (open(&handle, DirectoryQuery, &attributes) < 0) {
        return -1;
    }
    const UniqueHandle owned(handle);
    std::vector<uint64_t> buffer(8192);
    const ULONG size = static_cast<ULONG>(buffer.size() * sizeof buffer[0]);
    // Many entries a call where the system offers it, else one a call.
    for (const BOOLEAN single : {FALSE, TRUE}) {
        ULONG context = 0;
        for (BOOLEAN restart = TRUE;; restart = FALSE) {
            ULONG returned = 0;
            const LONG status = query(handle, buffer.data(), size, single, restart, &context, &returned);
            if (status == StatusNotImplemented && !single) {
                break;
            }
            if (status == StatusNoMoreEntries) {
                return 0;
            }
            if (status < 0) {
                return -1;
            }
            for (const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer.data()); entry->name.Buffer;
                 ++entry) {
                if (Is(entry->name, name)) {
                    return Is(entry->typeName, L"Event") ? 1 : 0;
                }
                if (single) {
                    break;
                }
            }
            if (!single && status != StatusMoreEntries) {
                return 0;
            }
        }
    }
    return -1;
}

// A protected access list that lets interactive users and the system account open, wait on,
// signal and reset the event, and nothing more. The owner-rights entry takes from the creator the
// rights an owner has by default (reading and changing the security).
class LockEventSecurity {
public:
    LockEventSecurity() noexcept {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
        if (!AllocateAndInitializeSid(&nt, 1, SECURITY_INTERACTIVE_RID, 0, 0, 0, 0, 0, 0, 0, &sids_[0]) ||
            !AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &sids_[1]) ||
            !AllocateAndInitializeSid(&creator, 1, 4 /* owner rights */, 0, 0, 0, 0, 0, 0, 0, &sids_[2])) {
            return;
        }
        if (!InitializeAcl(reinterpret_cast<ACL*>(acl_), sizeof acl_, ACL_REVISION)) {
            return;
        }
        for (PSID sid : sids_) {
            if (!AddAccessAllowedAce(reinterpret_cast<ACL*>(acl_), ACL_REVISION, LockEventAccess, sid)) {
                return;
            }
        }
        if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
            !SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<ACL*>(acl_), FALSE) ||
            !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
            return;
        }
        attributes_.nLength = sizeof attributes_;
        attributes_.lpSecurityDescriptor = &descriptor_;
        attributes_.bInheritHandle = FALSE;
        valid_ = true;
    }
    ~LockEventSecurity() {
        for (PSID sid : sids_) {
            if (sid) {
                FreeSid(sid);
            }
        }
    }
    LockEventSecurity(const LockEventSecurity&) = delete;
    LockEventSecurity& operator=(const LockEventSecurity&) = delete;

    // Null when the descriptor could not be built: no event is then made without it.
    SECURITY_ATTRIBUTES* Attributes() noexcept { return valid_ ? &attributes_ : nullptr; }

private:
    PSID sids_[3] = {};
    // Room for the header and three entries of SIDs with one sub-authority each.
    alignas(DWORD) unsigned char acl_[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + 16)] = {};
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
    bool valid_ = false;
};

}  // namespace

UniqueHandle OpenLockEvent(const wchar_t* name) noexcept {
    return UniqueHandle(OpenEventW(LockEventAccess, FALSE, name));
}

bool LockEventExists(const wchar_t* name) noexcept {
    int listed = -1;
    try {
        const auto [directory, inside] = ObjectPlace(name);
        // The directory is read an entry at a time; names that other processes make and close
        // meanwhile move the entries, so one can be passed over (seen once in 200 looks in a full
        // test run): a name not found is looked for twice more. An open to be sure would bring
        // back the race it replaces (an event made between the look and the open is kept alive by
        // it).
        for (int look = 0; look < 3; ++look) {
            listed = ListedEvent(directory, inside);
            if (listed != 0) {
                break;
            }
        }
    } catch (...) {
        listed = -1;  // no memory for the names: the open below still answers
    }
    return listed < 0 ? static_cast<bool>(OpenLockEvent(name)) : listed == 1;
}

UniqueHandle CreateNewLockEvent(const wchar_t* name, bool manualReset, bool signalled) noexcept {
    LockEventSecurity security;
    if (!security.Attributes()) {
        return UniqueHandle();
    }
    UniqueHandle event(CreateEventW(security.Attributes(), manualReset, signalled, name));
    const DWORD error = GetLastError();
    if (event && error == ERROR_ALREADY_EXISTS) {
        // Another process holds it: never keep its lock alive.
        event.Reset();
        SetLastError(ERROR_ALREADY_EXISTS);
    }
    return event;
}

UniqueHandle CreateOrOpenLockEvent(const wchar_t* name, bool manualReset, bool signalled,
                                   bool& existed) noexcept {
    LockEventSecurity security;
    if (!security.Attributes()) {
        return UniqueHandle();
    }
    // An event made by another process grants no right to change its security, so creating it
    // again (which asks for every right) is refused: it is opened with the lock's rights instead.
    // A second round covers an event made or closed between the two calls.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UniqueHandle opened = OpenLockEvent(name);
        if (opened) {
            existed = true;
            return opened;
        }
        UniqueHandle created(CreateEventW(security.Attributes(), manualReset, signalled, name));
        if (created) {
            existed = GetLastError() == ERROR_ALREADY_EXISTS;
            return created;
        }
        if (GetLastError() != ERROR_ACCESS_DENIED) {
            break;
        }
    }
    existed = false;
    return UniqueHandle();
}
