// Text helpers shared by both programs: case folding, number values, trimming.
#pragma once

#include <cstdint>
#include <string>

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
