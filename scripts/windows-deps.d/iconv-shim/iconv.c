/* iconv and locale_charset over Windows' code page conversions; the contract
 * is in iconv.h. Everything passes through UTF-16, Windows' own text. */
#include "iconv.h"
#include "localcharset.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum { kUtf16Le = -1 };

typedef struct {
  int from;  /* code page, or kUtf16Le */
  int to;
} Converter;

/* Code page of a charset name, 0 when unknown. */
static int code_page_of(const char *name) {
  if (_stricmp(name, "UTF-16LE") == 0) return kUtf16Le;
  if (_stricmp(name, "UTF-8") == 0) return CP_UTF8;
  if (_stricmp(name, "ASCII") == 0) return 20127;
  if (_stricmp(name, "MacRoman") == 0) return 10000;
  if (_strnicmp(name, "CP", 2) == 0) {
    char *end = NULL;
    long page = strtol(name + 2, &end, 10);
    if (end != name + 2 && *end == '\0' && page > 0 && IsValidCodePage((UINT)page)) return (int)page;
  }
  return 0;
}

iconv_t iconv_open(const char *tocode, const char *fromcode) {
  int to = code_page_of(tocode);
  int from = code_page_of(fromcode);
  Converter *cd;
  if (to == 0 || from == 0) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  cd = (Converter *)malloc(sizeof *cd);
  if (cd == NULL) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  cd->from = from;
  cd->to = to;
  return cd;
}

int iconv_close(iconv_t cd) {
  free(cd);
  return 0;
}

/* The input as UTF-16 in a new buffer (*units set), NULL with errno set. */
static wchar_t *to_utf16(int from, const char *in, size_t size, int *units) {
  wchar_t *wide;
  if (from == kUtf16Le) {
    if (size % 2 != 0) {
      errno = EINVAL;
      return NULL;
    }
    *units = (int)(size / 2);
    wide = (wchar_t *)malloc(size + sizeof(wchar_t));
    if (wide == NULL) {
      errno = ENOMEM;
      return NULL;
    }
    memcpy(wide, in, size);
    return wide;
  }
  *units = MultiByteToWideChar((UINT)from, MB_ERR_INVALID_CHARS, in, (int)size, NULL, 0);
  if (*units == 0) {
    errno = EILSEQ;
    return NULL;
  }
  wide = (wchar_t *)malloc(((size_t)*units + 1) * sizeof(wchar_t));
  if (wide == NULL) {
    errno = ENOMEM;
    return NULL;
  }
  MultiByteToWideChar((UINT)from, MB_ERR_INVALID_CHARS, in, (int)size, wide, *units);
  return wide;
}

size_t iconv(iconv_t handle, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
  const Converter *cd = (const Converter *)handle;
  wchar_t *wide;
  int units = 0;
  size_t needed;
  if (inbuf == NULL || *inbuf == NULL || *inbytesleft == 0) return 0; /* stateless: nothing to reset */
  if (*inbytesleft > INT_MAX) {
    errno = E2BIG;
    return (size_t)-1;
  }
  wide = to_utf16(cd->from, *inbuf, *inbytesleft, &units);
  if (wide == NULL) return (size_t)-1;
  if (cd->to == kUtf16Le) {
    needed = (size_t)units * 2;
    if (needed > *outbytesleft) {
      free(wide);
      errno = E2BIG;
      return (size_t)-1;
    }
    memcpy(*outbuf, wide, needed);
  } else {
    int bytes = WideCharToMultiByte((UINT)cd->to, 0, wide, units, NULL, 0, NULL, NULL);
    if (bytes == 0) {
      free(wide);
      errno = EILSEQ;
      return (size_t)-1;
    }
    needed = (size_t)bytes;
    if (needed > *outbytesleft) {
      free(wide);
      errno = E2BIG;
      return (size_t)-1;
    }
    WideCharToMultiByte((UINT)cd->to, 0, wide, units, *outbuf, bytes, NULL, NULL);
  }
  free(wide);
  *inbuf += *inbytesleft;
  *inbytesleft = 0;
  *outbuf += needed;
  *outbytesleft -= needed;
  return 0;
}

const char *locale_charset(void) {
  static char name[16];
  snprintf(name, sizeof name, "CP%u", GetACP());
  return name;
}
