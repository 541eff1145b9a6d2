// A program for the tests only: runs EditField (or a save-and-restore of a
// screen block) in a real terminal and prints what came back.
//
//   edit_field_probe [--max N] [--width N] [--allowed TEXT] [--row N]
//                    [--column N] [--attr N] [--exit CODE,CODE,...]
//                    [--options N] [--text TEXT] [--fields N]
//   edit_field_probe --blocks
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/codepage.h"
#include "console/field_editor.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace {

// The exit-key list from key codes separated by commas.
std::string ExitKeys(const char* list) {
  std::string keys;
  for (const char* p = list; *p;) {
    int code = atoi(p);
    if (code > 255) {
      keys += '\0';
      keys += static_cast<char>(code - 255);
    } else {
      keys += static_cast<char>(code);
    }
    const char* comma = strchr(p, ',');
    if (!comma) break;
    p = comma + 1;
  }
  return keys;
}

// Tiles the screen with a pattern of letters and colours.
void FillPattern() {
  for (int row = 1; row <= kScreenRows; row++) {
    std::string chars, attrs;
    for (int column = 1; column <= kScreenColumns; column++) {
      chars += static_cast<char>('A' + (row + column) % 26);
      attrs += static_cast<char>((row * 7 + column) % 128);
    }
    RestoreBlock(row, 1, 1, kScreenColumns, chars, attrs);
  }
}

// Saves the bottom-right block, blanks it, and puts it back, a key apart.
void RunBlocks() {
  FillPattern();
  WaitForKey();
  std::string chars, attrs;
  SaveBlock(20, 71, 6, 10, chars, attrs);
  std::string blanks(60, ' ');
  std::string red(60, static_cast<char>(0x4F));
  RestoreBlock(20, 71, 6, 10, blanks, red);
  WaitForKey();
  RestoreBlock(20, 71, 6, 10, chars, attrs);
  WaitForKey();
  MoveOutput(1, 1);
  EndProgram(0);
}

}  // namespace

int main(int argc, char** argv) {
  int maxLength = 10, width = 10, row = 5, column = 10, attribute = 30, options = 2, fields = 1;
  std::string allowed, text, exitKeys = "\r";
  bool blocks = false;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--blocks") {
      blocks = true;
      continue;
    }
    if (arg == "--max") maxLength = atoi(value);
    else if (arg == "--width") width = atoi(value);
    else if (arg == "--allowed") allowed = value;
    else if (arg == "--row") row = atoi(value);
    else if (arg == "--column") column = atoi(value);
    else if (arg == "--attr") attribute = atoi(value);
    else if (arg == "--exit") exitKeys = ExitKeys(value);
    else if (arg == "--options") options = atoi(value);
    else if (arg == "--text") text = Utf8ToCp437(value);
    else if (arg == "--fields") fields = atoi(value);
    else {
      fprintf(stderr, "edit_field_probe: unknown argument %s\n", arg.c_str());
      return 2;
    }
    i++;
  }
  std::string error;
  if (!StartTerminal(&error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ResetScreen();
  InitVideo();
  if (blocks) RunBlocks();
  std::string results;
  for (int field = 0; field < fields; field++) {
    InitKeyCodes();
    std::string edited = text;
    bool changed = false;
    int exitKey = 0;
    EditField(maxLength, width, allowed, row + field, column, attribute, exitKeys, options, edited, changed, exitKey);
    results += "RESULT text=[" + Cp437ToUtf8(edited) + "] changed=" + (changed ? "1" : "0") +
               " exitKey=" + std::to_string(exitKey) + "\r\n";
  }
  MoveOutput(20, 1);
  FlushScreen();
  RestoreTerminal();
  fputs(results.c_str(), stdout);
  fflush(stdout);
  return 0;
}
