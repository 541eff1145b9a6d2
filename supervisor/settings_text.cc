// The settings block as text.
#include "supervisor/settings_text.h"

#include <cctype>
#include <cstdio>

#include "common/codepage.h"
#include "common/settings_block.h"
#include "common/text.h"

namespace {

// How a setting is written in the text.
enum SettingKind { KIND_TEXT, KIND_SWITCH, KIND_DELAY, KIND_CODE, KIND_STORED_PASSWORD, KIND_PASSWORD };

// One line of the text.
struct SettingLine {
  const char* keyword;
  // Chooses both the way the value is written and the checks it gets when read.
  SettingKind kind;
  size_t offset;
  // Bytes the field takes in the block; for texts also the most characters accepted.
  size_t width;
  // Written after one "# ", so a further line inside it must bring its own "# ". Null for the line
  // that is not exported.
  const char* comment;
};

const SettingLine kLines[] = {
    {"TECHSUPPORT", KIND_TEXT, kTechSupportOffset, kTechSupportWidth,
     "Tech-support number on the header line, at most 14 characters."},
    {"DEFAULTUSER", KIND_TEXT, kUserOffset, kUserWidth,
     "User/company name shown when USER is empty, at most 31 characters."},
    {"DEFAULTPRINTER", KIND_TEXT, kPrinterOffset, kPrinterWidth,
     "Printer name shown when PRINTER is empty, at most 20 characters."},
    {"BACKGROUND", KIND_CODE, kBackgroundOffset, 1, "Background tile: its code-page-437 code, 32 to 254."},
    {"SCREENSAVERON", KIND_SWITCH, kScreenSaverOnOffset, 1, "Screen saver: ON or OFF."},
    {"SCREENSAVERDELAY", KIND_DELAY, kScreenSaverDelayOffset, kScreenSaverDelayWidth,
     "Minutes without a key before the screen saver starts, up to 4 digits."},
    {"MENUWRAPOFF", KIND_SWITCH, kMenuWrapOffOffset, 1,
     "OFF: menus wrap from the last option to the first; ON: they do not."},
    {"BULLETIN", KIND_SWITCH, kBulletinOffset, 1, "Bulletin (BULLETIN.TXT) at the start: ON or OFF."},
    {"MONOON", KIND_SWITCH, kMonoOnOffset, 1, "Monochrome colours: ON or OFF."},
    {"EXITPASSWORDSTORED", KIND_STORED_PASSWORD, kExitPasswordOffset, kExitPasswordWidth,
     "Exit password in its stored (scrambled) form: 8 bytes in hexadecimal.\n"
     "# To set a new one instead, write EXITPASSWORD = \"password\" (1 to 8 characters)."},
    {"EXITPASSWORD", KIND_PASSWORD, kExitPasswordOffset, kExitPasswordWidth, nullptr},
};

// A code-page-437 text as UTF-8, every code through the glyph table.
std::string ToUtf8(const std::string& text) {
  // Taken as unsigned char, because codes from 128 up would be negative where char is signed.
  std::string out;
  for (unsigned char c : text) AppendUtf8(out, Cp437ToUnicode(c));
  return out;
}

// UTF-8 text as code-page-437 codes; false when a character has none.
bool FromUtf8(const std::string& text, std::string* out) {
  // Filled as the characters are converted, so after a false it holds only the part before the bad
  // character.
  out->clear();
  size_t at = 0;
  while (at < text.size()) {
    char32_t ch;
    size_t length;
    if (DecodeUtf8(text.data() + at, text.size() - at, &ch, &length) != UTF8_OK) return false;
    int code = UnicodeToCp437(ch);
    if (code < 0) return false;
    out->push_back(static_cast<char>(code));
    at += length;
  }
  return true;
}

// A text without the blanks at its ends.
std::string Trim(const std::string& text) {
  // The carriage return counts as a blank, so files with CR LF line ends read the same.
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The text between the double quotes that open and close a value.
bool Quoted(const std::string& value, std::string* inner) {
  // The size check keeps a single quote from being both the opening and the closing one. Quotes
  // further in are plain characters: "a"b" gives a"b, so the export needs no escapes.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
  *inner = value.substr(1, value.size() - 2);
  return true;
}

// A text of code-page-437 characters that the screens' fields take: codes
// 32 to 254, at most a width; the message when it is not.
bool TextValue(const std::string& value, size_t width, std::string* bytes, std::string* message) {
  // The width is compared after the conversion, in code-page-437 bytes: an u-umlaut is two bytes
  // in UTF-8 but counts as one character. The bytes may already be filled when a later check
  // fails.
  std::string inner;
  if (!Quoted(value, &inner)) {
    *message = "the text must stand between double quotes";
  } else if (!FromUtf8(inner, bytes)) {
    *message = "the text holds a character that code page 437 does not have (or is not UTF-8)";
  } else if (bytes->size() > width) {
    *message = "the text is longer than " + std::to_string(width) + " characters";
  } else {
    // Needed after the conversion too, since some printable Unicode characters map to codes below
    // 32; the smiling face U+263A is one.
    for (unsigned char c : *bytes) {
      if (c < 32 || c == 255) {
        *message = "the text holds a control character";
        return false;
      }
    }
    return true;
  }
  return false;
}

// True when a text is 1 to max decimal digits.
bool Digits(const std::string& text, size_t max) {
  // The limit on the length also keeps a following std::stoi within the range of int.
  if (text.empty() || text.size() > max) return false;
  for (char c : text)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The 8 bytes written as hexadecimal pairs, blanks between them allowed.
bool HexBytes(const std::string& value, std::string* bytes) {
  // All spaces are dropped before pairing, so "4 1" counts as "41". The length check that follows
  // ensures that every digit has a partner in the loop.
  std::string digits;
  for (char c : value)
    if (c != ' ') digits += c;
  if (digits.size() != 2 * kExitPasswordWidth) return false;
  bytes->clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    if (!isxdigit(static_cast<unsigned char>(digits[i])) || !isxdigit(static_cast<unsigned char>(digits[i + 1])))
      return false;
    // Both characters are known to be hexadecimal here, so std::stoi cannot throw; "7f" becomes
    // 127.
    bytes->push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// The bytes a line's value stands for; the message when they cannot be.
bool ValueBytes(const SettingLine& s, const std::string& value, std::string* bytes, std::string* message) {
  switch (s.kind) {
    case KIND_TEXT:
      if (!TextValue(value, s.width, bytes, message)) return false;
      bytes->resize(s.width, ' ');
      return true;
    case KIND_SWITCH: {
      std::string upper = UpperCase(value);
      if (upper != "ON" && upper != "OFF") break;
      *bytes = upper == "ON" ? "1" : "0";
      return true;
    }
    case KIND_DELAY:
      if (!Digits(value, 4) && !value.empty()) break;
      *bytes = ("0000" + value).substr(value.size());
      return true;
    case KIND_CODE: {
      int code = Digits(value, 3) ? std::stoi(value) : 0;
      if (code < 32 || code > 254) break;
      *bytes = std::string(1, static_cast<char>(code));
      return true;
    }
    case KIND_STORED_PASSWORD: {
      std::string stored, again;
      // Only a form that the exit password screen could have written.
      if (!HexBytes(value, &stored) || !ScramblePassword(UnscramblePassword(stored), &again) || again != stored) break;
      *bytes = stored;
      return true;
    }
    case KIND_PASSWORD: {
      std::string plain;
      if (!TextValue(value, kExitPasswordWidth, &plain, message)) return false;
      if (plain.empty()) {
        *message = "the password must have 1 to 8 characters";
        return false;
      }
      plain.resize(kExitPasswordWidth, '#');
      if (!ScramblePassword(plain, bytes)) {
        *message = "a character of the password cannot be stored";
        return false;
      }
      return true;
    }
  }
  const char* expected[] = {"",
                            "ON or OFF",
                            "up to 4 digits",
                            "a code from 32 to 254",
                            "8 bytes in hexadecimal that the exit password screen could have stored",
                            ""};
  *message = std::string(s.keyword) + " must be " + expected[s.kind];
  return false;
}

}  // namespace

std::string SettingsText(const std::string& block) {
  std::string out =
      "# QX Menu site settings, from the settings block of the menu program MENUQX.\n"
      "# Read back with: menusup --import FILE (in the directory of MENUQX).\n"
      "# One setting a line, KEYWORD = value; a setting left out keeps its value.\n"
      "# Texts stand between double quotes, in UTF-8; lines starting with # are comments.\n";
  for (const SettingLine& s : kLines) {
    if (s.kind == KIND_PASSWORD) continue;
    std::string bytes = block.substr(s.offset, s.width);
    std::string value;
    switch (s.kind) {
      case KIND_TEXT: {
        size_t end = bytes.find_last_not_of(' ');
        value = "\"" + ToUtf8(bytes.substr(0, end == std::string::npos ? 0 : end + 1)) + "\"";
        break;
      }
      case KIND_SWITCH: value = bytes == "1" ? "ON" : bytes == "0" ? "OFF" : ToUtf8(bytes); break;
      case KIND_CODE: value = std::to_string(static_cast<unsigned char>(bytes[0])); break;
      case KIND_STORED_PASSWORD:
        for (size_t i = 0; i < bytes.size(); i++) {
          char pair[4];
          snprintf(pair, sizeof pair, i ? " %02x" : "%02x", static_cast<unsigned char>(bytes[i]));
          value += pair;
        }
        break;
      default: value = ToUtf8(bytes);
    }
    out += "\n# " + std::string(s.comment) + "\n" + s.keyword + " = " + value + "\n";
  }
  return out;
}

bool ParseSettingsText(const std::string& text, std::vector<FieldChange>* changes, SettingsTextError* error) {
  std::vector<FieldChange> found;
  std::vector<int> seenAt(sizeof kLines / sizeof kLines[0], 0);
  int number = 0;
  // A byte-order mark, as some editors begin UTF-8 files with.
  const std::string kMark = "\xef\xbb\xbf";
  const std::string body = text.compare(0, kMark.size(), kMark) == 0 ? text.substr(kMark.size()) : text;
  for (const std::string& each : SplitLines(body)) {
    std::string line = Trim(each);
    number++;
    if (line.empty() || line[0] == '#') continue;
    *error = {number, ""};
    size_t equals = line.find('=');
    if (equals == std::string::npos) {
      error->message = "not a setting (KEYWORD = value)";
      return false;
    }
    std::string keyword = UpperCase(Trim(line.substr(0, equals)));
    std::string value = Trim(line.substr(equals + 1));
    size_t which = 0;
    while (which < seenAt.size() && keyword != kLines[which].keyword) which++;
    if (which == seenAt.size()) {
      error->message = "unknown setting \"" + keyword + "\"";
      return false;
    }
    const SettingLine& s = kLines[which];
    for (size_t other = 0; other < seenAt.size(); other++) {
      if (!seenAt[other] || kLines[other].offset != s.offset) continue;
      if (other == which) {
        error->message = keyword + " again (set on line " + std::to_string(seenAt[other]) + ")";
      } else {
        error->message = keyword + " and " + kLines[other].keyword + " (line " + std::to_string(seenAt[other]) +
                         ") both set the exit password; keep one of them";
      }
      return false;
    }
    seenAt[which] = number;
    std::string bytes;
    if (!ValueBytes(s, value, &bytes, &error->message)) return false;
    found.push_back({s.offset, bytes});
  }
  changes->swap(found);
  return true;
}

std::vector<std::string> ChangedSettings(const std::string& before, const std::string& after) {
  std::vector<std::string> names;
  for (const SettingLine& line : kLines) {
    if (line.kind == KIND_STORED_PASSWORD) continue;  // the same bytes as EXITPASSWORD
    if (before.substr(line.offset, line.width) != after.substr(line.offset, line.width)) names.push_back(line.keyword);
  }
  return names;
}
