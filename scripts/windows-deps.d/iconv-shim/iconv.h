/* The part of the iconv interface FreeXL uses, for the Windows build.
 *
 * Windows has no iconv; its code page conversions (MultiByteToWideChar,
 * WideCharToMultiByte) do the work instead. Converters go from a code page
 * ("CPnnn", "ASCII", "MacRoman", "UTF-8") or "UTF-16LE" to another of them.
 * iconv() converts the whole input in one call: it either converts all of it
 * (returning 0) or nothing, failing with errno E2BIG when the output does not
 * fit and EILSEQ when the input is not valid in its code page. */
#ifndef CLINIC_ICONV_SHIM_H
#define CLINIC_ICONV_SHIM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

iconv_t iconv_open(const char* tocode, const char* fromcode);
size_t iconv(iconv_t cd, char** inbuf, size_t* inbytesleft, char** outbuf, size_t* outbytesleft);
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
