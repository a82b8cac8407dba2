// The check before the setup program runs: a trusted Authenticode signature of the expected
// publisher.
#pragma once

#include <windows.h>

#include <string>

// Empty when `file` (opened at `path`) carries an Authenticode signature that the system accepts,
// whose signer's chain passes the Authenticode chain policy and whose signer's name is exactly
// `publisher`; else which step refused it, with its error number or the signer found. Nothing is
// asked of the user and no revocation server is called.
std::wstring CheckSetupSignature(HANDLE file, const std::wstring& path, const std::wstring& publisher);
