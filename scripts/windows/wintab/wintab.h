/* Wacom's tablet API as Qt's windows platform plugin includes it, taken from Wine's copy of the
   header (wine-wintab.h, copied from libwine-dev at build time): Debian's qtbase source leaves
   Wacom's own header out. This supplies what Wine's header takes from Wine's build. */
#ifndef PINGLARK_WINTAB_H
#define PINGLARK_WINTAB_H

#include <windows.h>

#ifndef API
#define API WINAPI
#endif
#ifndef WINELIB_NAME_AW
#ifdef UNICODE
#define WINELIB_NAME_AW(name) name##W
#else
#define WINELIB_NAME_AW(name) name##A
#endif
#endif
#ifndef DECL_WINELIB_TYPE_AW
#define DECL_WINELIB_TYPE_AW(type) typedef WINELIB_NAME_AW(type) type;
#endif

#include "wine-wintab.h"

#endif
