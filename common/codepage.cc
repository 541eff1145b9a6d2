// Code page 437 and Unicode conversions.
#include "common/codepage.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Codes 0-31, 127 and 128-255; 32-126 are ASCII.
const char32_t kLow[32] = {0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
                           0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
                           0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Indexed by code minus 128, so the order is the mapping itself: code 0x80 takes entry 0, U+00C7.
// No value is below U+00A0, so each of these characters takes at least two bytes in UTF-8.
const char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// ASCII stand-ins for 128-255: accented letters lose the accent, lines and
// blocks become + - | #.
const char kAsciiHigh[129] =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPf"
    "aiounNao?--24!<>###||||++||+++++"
    "+--|-+||++--|-+----++++++++#####"
    "aBGpSsmtFTOd8fen=+><||/=o.. n2# ";

using Pair = std::pair<char32_t, unsigned char>;

// Reverse table sorted by Unicode value, built on first use.
const std::array<Pair, 256>& ReverseTable() {
  static const std::array<Pair, 256> table = [] {
    std::array<Pair, 256> t{};
    for (int code = 0; code < 256; code++)
      t[code] = {Cp437ToUnicode(static_cast<unsigned char>(code)), static_cast<unsigned char>(code)};
    // Pairs sort by character first, which the binary search in UnicodeToCp437 depends on.
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

// Code 0 gives U+0000, not a visible glyph; Cp437ToUtf8 swaps it for a blank itself.
char32_t Cp437ToUnicode(unsigned char code) {
  if (code >= 128) return kHigh[code - 128];
  if (code >= 32) return code == 127 ? 0x2302 : code;
  return kLow[code];
}

// Control characters other than U+0000 have no code here, because codes 1-31 and 127 stand for
// their glyphs: U+25D9 gives 10, but a line feed gives -1.
int UnicodeToCp437(char32_t ch) {
  if (ch >= 32 && ch < 127) return static_cast<int>(ch);
  const auto& table = ReverseTable();
  // Code 0 makes this the smallest possible pair for ch, so the search lands on its entry if there
  // is one.
  auto it = std::lower_bound(table.begin(), table.end(), Pair{ch, 0});
  if (it != table.end() && it->first == ch) return it->second;
  return -1;
}

// The character must be a valid code point; nothing is checked here. U+2502 becomes E2 94 82.
void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

// *ch is set only on UTF8_OK. Otherwise *length stays 1, so a caller can step over one byte and go
// on.
Utf8Status DecodeUtf8(const char* p, size_t n, char32_t* ch, size_t* length) {
  *length = 1;
  if (n == 0) return UTF8_NEED_MORE;
  unsigned char b0 = static_cast<unsigned char>(p[0]);
  size_t need;
  char32_t value;
  if (b0 < 0x80) {
    *ch = b0;
    return UTF8_OK;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    // C0 and C1 are left out because they could only begin overlong forms of ASCII; two-byte forms
    // therefore need no range check below.
    need = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    value = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    value = b0 & 0x07;
  } else {
    return UTF8_INVALID;
  }
  for (size_t i = 1; i < need; i++) {
    // Tested byte by byte, so a wrong byte is reported before a missing one: E2 41 is invalid,
    // while E2 94 alone needs more.
    if (i >= n) return UTF8_NEED_MORE;
    unsigned char b = static_cast<unsigned char>(p[i]);
    if ((b & 0xC0) != 0x80) return UTF8_INVALID;
    value = (value << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((need == 3 && value < 0x800) || (need == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF))
    return UTF8_INVALID;
  *ch = value;
  *length = need;
  return UTF8_OK;
}

bool HasByteOrderMark(const std::string& text) { return text.rfind("\xef\xbb\xbf", 0) == 0; }

// Empty and pure ASCII texts give false, and so does a text whose last sequence is cut off.
bool IsMultibyteUtf8(const std::string& text) {
  bool multibyte = false;
  size_t i = 0;
  while (i < text.size()) {
    char32_t ch;
    size_t length;
    if (DecodeUtf8(text.data() + i, text.size() - i, &ch, &length) != UTF8_OK) return false;
    if (length > 1) multibyte = true;
    i += length;
  }
  return multibyte;
}

std::string Utf8ToCp437(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char32_t ch;
    size_t length;
    if (DecodeUtf8(text.data() + i, text.size() - i, &ch, &length) != UTF8_OK) {
      out += '?';
    } else if (ch < 0x80) {
      // Controls must bypass UnicodeToCp437, which would turn line ends into "?".
      out += static_cast<char>(ch);
    } else {
      int code = UnicodeToCp437(ch);
      out += code < 0 ? '?' : static_cast<char>(code);
    }
    i += length;
  }
  return out;
}

// Controls come out as glyphs, a line feed as U+25D9, so this does not keep line breaks;
// Cp437TextToUtf8 does.
std::string Cp437ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) AppendUtf8(out, c == 0 ? U' ' : Cp437ToUnicode(c));
  return out;
}

std::string Cp437TextToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 128) {
      out += static_cast<char>(c);
    } else {
      AppendUtf8(out, kHigh[c - 128]);
    }
  }
  return out;
}

// The mark goes first because it is itself a multi-byte sequence and would make a plain ASCII file
// count as UTF-8. One invalid sequence leaves the whole text as code-page-437 bytes.
std::string FileTextToCp437(const std::string& fileText) {
  std::string text = HasByteOrderMark(fileText) ? fileText.substr(3) : fileText;
  return IsMultibyteUtf8(text) ? Utf8ToCp437(text) : text;
}

// One character for each code, so columns stay aligned.
char Cp437ToAscii(unsigned char code) {
  if (code >= 32 && code < 127) return static_cast<char>(code);
  switch (code) {
    case 0: return ' ';
    case 16:
    case 26: return '>';
    case 17:
    case 27: return '<';
    case 24:
    case 30: return '^';
    case 25:
    case 31: return 'v';
    case 18:
    case 29: return '-';
    case 127: return '^';
  }
  // Left here are 1-15, 19-23 and 28.
  if (code < 32) return '*';
  // The switch has taken 127, so the index starts at 0; code 179 reads entry 51, "|".
  return kAsciiHigh[code - 128];
}
