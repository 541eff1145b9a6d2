// Text helpers shared by the programs: case folding, number values,
// trimming, lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Folds a to z and the code-page-437 letters ä ö ü é ñ å ç to upper case.
std::string UpperCase(const std::string& text);

// Upper-case form of one code-page-437 character.
unsigned char UpperCaseChar(unsigned char c);

// The decimal number a text begins with (after blanks, optional sign and
// fraction), rounded to the nearest whole number and clamped to 16 bits;
// 0 when the text does not begin with a number.
int16_t NumberValue(const std::string& text);

// The whole number a text begins with (after blanks and an optional sign),
// of any size: counts and positions, which are not limited to 16 bits.
// Saturates at the limits of long; 0 when the text does not begin with one.
long CountValue(const std::string& text);

// Removes leading and trailing blanks; all blanks give one blank.
std::string TrimBlanks(const std::string& text);

// Calls fn(line) on each line of a text, in order. A line ends at LF, and a
// CR just before the LF is dropped; a last line without LF counts too, so an
// empty text has no lines and "a\n" has one.
template <typename Fn>
void ForEachLine(const std::string& text, Fn fn) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    size_t length = end - start;
    if (length > 0 && text[start + length - 1] == '\r') length--;
    fn(text.substr(start, length));
    start = next;
  }
}

// The lines of a text, split as ForEachLine splits them.
std::vector<std::string> SplitLines(const std::string& text);
