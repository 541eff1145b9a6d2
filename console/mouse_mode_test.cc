/*
 * Checks TerminalReportsMouse against a table of terminal types, passing over those whose
 * description fails to load.
 */
#include "console/mouse_mode.h"

#include <gtest/gtest.h>

#include "console/terminfo.h"

namespace {

TEST(TerminalReportsMouse, TheXtermFamilyYesDecLinuxAndDumbNo) {
  const struct {
    const char* term;
    bool reports;
  } cases[] = {
      {"xterm", true}, {"xterm-256color", true}, {"screen", true}, {"screen-256color", true},
      {"rxvt", true},  {"vt100", false},         {"vt220", false}, {"linux", false},  // kmous, but not SGR
      {"dumb", false}, {"ansi", false},
  };
  for (const auto& c : cases) {
    // The description must be loaded before the check, since the kmous and XM lookups take no
    // terminal name.
    if (!SetUpTerminfo(c.term, 1)) continue;  // a type this machine does not describe
    EXPECT_EQ(TerminalReportsMouse(c.term), c.reports) << c.term;
  }
}

}  // namespace
