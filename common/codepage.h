// Code page 437 and Unicode: the full glyph table, its reverse, UTF-8 helpers.
#pragma once

#include <cstddef>
#include <string>

// The Unicode glyph of each code-page-437 code (PC glyphs for 1-31 and 127).
char32_t Cp437ToUnicode(unsigned char code);

// The code-page-437 code of a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t ch);

// Appends the UTF-8 form of one character.
void AppendUtf8(std::string& out, char32_t ch);

// Result of decoding one UTF-8 sequence.
enum Utf8Status { UTF8_OK, UTF8_NEED_MORE, UTF8_INVALID };

// Decodes the sequence at the start of p; sets *length to the bytes it uses
// (1 for an invalid byte).
Utf8Status DecodeUtf8(const char* p, size_t n, char32_t* ch, size_t* length);

// True when the text is valid UTF-8 and holds at least one multi-byte sequence.
bool IsMultibyteUtf8(const std::string& text);

// Converts UTF-8 text to code page 437; characters without a code become "?".
std::string Utf8ToCp437(const std::string& text);

// Converts code-page-437 text to UTF-8 (code 0 becomes a blank).
std::string Cp437ToUtf8(const std::string& text);

// Converts code-page-437 text to UTF-8 for a program's output: codes
// below 128 (line ends and controls included) pass unchanged.
std::string Cp437TextToUtf8(const std::string& text);

// True when a text begins with the UTF-8 byte-order mark.
bool HasByteOrderMark(const std::string& text);

// A text read from a file: a leading byte-order mark is dropped; UTF-8 with
// multi-byte sequences is converted, anything else is taken as
// code-page-437 bytes.
std::string FileTextToCp437(const std::string& text);

// An ASCII stand-in for a code-page-437 character, for terminals that cannot
// show Unicode.
char Cp437ToAscii(unsigned char code);
