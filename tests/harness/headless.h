// A test fixture over the headless backend: a fresh screen, keys scripted in
// advance, the bytes a terminal would get collected for inspection.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/codepage.h"
#include "console/field_editor.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "tests/harness/headless_terminal.h"

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override { StartConsole(true); }

  // Starts the headless console in colour or monochrome.
  void StartConsole(bool colour) {
    StartHeadlessConsole(colour);
    gEditor.insertMode = true;
    FlushScreen();
    gHeadless.sent.clear();
  }

  // Flushes and returns the bytes sent since the last call.
  std::string Sent() {
    FlushScreen();
    std::string sent = gHeadless.sent;
    gHeadless.sent.clear();
    return sent;
  }
};

// The characters of a block of the screen memory, each row a line ending in
// a line break, code page 437 shown as UTF-8: a test holds the screen it
// expects as a raw string and compares the whole block at once.
inline std::string ScreenText(int row = 1, int column = 1, int height = kScreenRows, int width = kScreenColumns) {
  std::string text;
  for (int r = row; r < row + height && r <= kScreenRows; r++) {
    std::string cells;
    for (int c = column; c < column + width && c <= kScreenColumns; c++) cells += static_cast<char>(CellAt(r, c).ch);
    text += Cp437ToUtf8(cells) + "\n";
  }
  return text;
}
