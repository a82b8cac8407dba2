#include "LockEvents.h"

#include <cstddef>

namespace {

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
    return static_cast<bool>(OpenLockEvent(name));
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
