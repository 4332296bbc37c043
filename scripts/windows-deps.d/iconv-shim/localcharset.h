/* locale_charset() of the Windows build: the ANSI code page as "CPnnn". */
#ifndef CLINIC_LOCALCHARSET_SHIM_H
#define CLINIC_LOCALCHARSET_SHIM_H

#ifdef __cplusplus
extern "C" {
#endif

const char* locale_charset(void);

#ifdef __cplusplus
}
#endif

#endif
