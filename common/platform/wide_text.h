// Windows only: conversion between the programs' UTF-8 text and the system's
// two other forms of text, UTF-16 ("wide", the W functions) and the bytes of a
// code page (the ANSI code page of the A functions, or a named one such as
// 936, GBK). Implemented in wide_text_win.cpp; every Windows unit that hands
// text to the system or takes text from it converts here.
//
// The failure rule of all four: the conversion is exact or it fails. Text
// that is not valid in its source form (malformed UTF-8, a lone surrogate, a
// byte sequence outside the code page) or a character that the target code
// page lacks (no best-fit look-alike is taken) raises common::EncodingError,
// whose message names the direction, never the text. Empty text converts to
// empty text. A caller for whom unconvertible text has a meaning of its own
// (no process can carry such a name, no file can be opened by it) catches the
// error and says so in its own contract.
#pragma once

#include <string>
#include <string_view>

#include "common/text/encoding_error.h"

namespace common {

// The system's ANSI code page (CP_ACP), the code page of the A functions.
inline constexpr unsigned kAnsiCodePage = 0;

// Returns the UTF-16 form of `utf8`. Throws EncodingError for malformed UTF-8.
std::wstring Utf8ToWide(std::string_view utf8);

// Returns the UTF-8 form of `wide`. Throws EncodingError for a lone surrogate.
std::string WideToUtf8(std::wstring_view wide);

// Returns the UTF-16 form of the bytes `ansi` of `codePage`. Throws
// EncodingError for bytes that are not text of that code page.
std::wstring AnsiToWide(std::string_view ansi, unsigned codePage = kAnsiCodePage);

// Returns the bytes of `wide` in `codePage`. Throws EncodingError for a
// character that the code page lacks or a lone surrogate.
std::string WideToAnsi(std::wstring_view wide, unsigned codePage = kAnsiCodePage);

}  // namespace common
