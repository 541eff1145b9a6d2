// Text helpers shared by both programs.
#include "common/text.h"

#include <climits>
#include <cmath>
#include <utility>

unsigned char UpperCaseChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
  switch (c) {
    case 132: return 142;  // ä Ä
    case 148: return 153;  // ö Ö
    case 129: return 154;  // ü Ü
    case 130: return 144;  // é É
    case 164: return 165;  // ñ Ñ
    case 134: return 143;  // å Å
    case 135: return 128;  // ç Ç
    default: return c;
  }
}

std::string UpperCase(const std::string& text) {
  std::string result = text;
  for (char& c : result) c = static_cast<char>(UpperCaseChar(static_cast<unsigned char>(c)));
  return result;
}

namespace {

// Steps over leading blanks and one sign; true when the sign was "-".
bool SkipBlanksAndSign(const std::string& text, size_t* i) {
  while (*i < text.size() && text[*i] == ' ') (*i)++;
  if (*i < text.size() && (text[*i] == '+' || text[*i] == '-')) return text[(*i)++] == '-';
  return false;
}

}  // namespace

long CountValue(const std::string& text) {
  size_t i = 0;
  bool negative = SkipBlanksAndSign(text, &i);
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    int digit = text[i] - '0';
    if (value > (LONG_MAX - digit) / 10) return negative ? -LONG_MAX : LONG_MAX;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

int16_t NumberValue(const std::string& text) {
  size_t i = 0;
  bool negative = SkipBlanksAndSign(text, &i);
  // Accumulate in a double and saturate early: a long digit run must not
  // overflow or take time, and anything past 16 bits clamps anyway.
  double value = 0;
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (value < 1e6) value = value * 10 + (text[i] - '0');
    digits = true;
    i++;
  }
  if (i < text.size() && text[i] == '.') {
    i++;
    double scale = 0.1;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value += (text[i] - '0') * scale;
      scale /= 10;
      digits = true;
      i++;
    }
  }
  if (!digits) return 0;
  double rounded = std::floor(value + 0.5);  // half away from zero
  if (negative) rounded = -rounded;
  if (rounded > 32767) return 32767;
  if (rounded < -32768) return -32768;
  return static_cast<int16_t>(rounded);
}

std::string TrimBlanks(const std::string& text) {
  if (text.empty()) return text;
  size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return " ";
  size_t end = text.find_last_not_of(' ');
  return text.substr(start, end - start + 1);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](std::string line) { lines.push_back(std::move(line)); });
  return lines;
}
