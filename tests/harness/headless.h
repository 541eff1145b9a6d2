// A test fixture over the headless backend: a fresh screen, keys scripted in
// advance, the bytes a terminal would get collected for inspection.
#pragma once

#include <gtest/gtest.h>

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
