// Resource ids of the setup wizard's dialogs and the messages its pages send to it.
#pragma once

#define IDD_SETUPWIZARD 102
#define IDD_INSTALLPAGE 105
#define IDD_FOLDERPAGE 107
#define IDD_FINISHPAGE 110
#define IDD_CANCELSETUP 132
#define IDD_LICENCEPAGE 147
#define IDD_PROGRESSPAGE 165
#define IDD_LANGUAGESEL 169

#ifndef RC_INVOKED
#include <windows.h>

constexpr UINT WM_WIZ_SETBUTTON = WM_USER + 2001;

constexpr UINT WM_WIZ_BACK = WM_USER + 2003;
constexpr UINT WM_WIZ_NEXT = WM_USER + 2004;
constexpr UINT WM_WIZ_CANCEL = WM_USER + 2005;
constexpr UINT WM_WIZ_SETFINISHTEXT = WM_USER + 2006;
constexpr UINT WM_WIZ_FINISH = WM_USER + 2007;
// Posted by the wizard to the install page when it shows it.
constexpr UINT WM_WIZ_PAGESHOWN = 1000;
#endif
