#include "script/check.h"

#include <gtest/gtest.h>

namespace {

struct CheckCase {
  const char* name;
  std::string script;
  int line;
  std::string finding;  // a part of the message
};

class CheckScript : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckScript, ReportsTheFindingOnItsLine) {
  const CheckCase& c = GetParam();
  std::vector<Finding> findings = CheckScriptText(c.script);
  bool found = false;
  std::string all;
  for (const Finding& f : findings) {
    all += std::to_string(f.line) + ": " + f.message + "\n";
    if (f.line == c.line && f.message.find(c.finding) != std::string::npos) found = true;
  }
  EXPECT_TRUE(found) << all;
}

INSTANTIATE_TEST_SUITE_P(
    Findings, CheckScript,
    ::testing::Values(
        CheckCase{"before_first_header", "Stray\n%Main\nA\n  x\n", 1, "before the first menu header"},
        CheckCase{"command_before_option", "%Main\n  early\nA\n  x\n", 2, "before the menu's first option"},
        CheckCase{"empty_line_replaces", "%Main\nA\n  a\n  b\n\n  c\n", 6, "replaces command 1"},
        CheckCase{"missing_submenu", "%Main\nA\n  %Nowhere\n", 3, "the submenu %Nowhere has no menu header"},
        CheckCase{"blank_before_comma", "%Main\nA\n  %Tools,5\n%Tools ,5\nx\n  y\n", 3, "blanks before its comma"},
        CheckCase{"unreached_menu", "%Main\nA\n  x\n%Lost\nB\n  y\n", 4, "no option opens this menu"},
        CheckCase{"two_menus_one_name", "%Main\nA\n  %Sub\n%Sub\nB\n  y\n%sub,4,4\nC\n  z\n", 7, "same name as the menu on line 4"},
        CheckCase{"menu_without_options", "%Main\nA\n  %Empty\n%Empty\n", 4, "has no options"},
        CheckCase{"option_too_wide", "%Main\n" + std::string(80, 'w') + "\n  x\n", 2, "80 characters wide"},
        CheckCase{"prompt_without_quote", "%Main\nA\n  copy @1\"File\n", 3, "no closing quote"},
        CheckCase{"prompt_reused_text", "%Main\nA\n  copy @1\"From\" x\n  del @1\"Other\"\n", 4, "asks \"Other\" here but \"From\" on line 3"},
        CheckCase{"not_a_marker", "%Main\nA\n  mail me@0host @1\"To\"\n", 3, "not a prompt marker"},
        CheckCase{"after_bang", "%Main\nA\n  !logout\n  never\n", 4, "follows the \"!\" command of line 3"},
        CheckCase{"no_header", "A\n  x\n", 0, "no menu header"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(CheckScriptClean, AScriptWithoutSurprisesHasNoFindings) {
  EXPECT_TRUE(CheckScriptText("%Main\nA\n  %Sub\nB\n  echo @1\"Word\" @1\n%Sub,5,5\nC\n  ls\n").empty());
}

}  // namespace
