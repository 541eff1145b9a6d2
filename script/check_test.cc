/*
 * Runs small menu scripts through the checker and compares the findings with an expected line and
 * message fragment. One parameterized suite feeds text to CheckScriptText with no questions about
 * the machine; the other sends file bytes through CheckScriptBytes with a fixed set of answers and
 * demands exactly one finding. Two plain tests hold the opposite side, scripts that must produce
 * no finding. Every check reloads the global gScript, so the cases do not depend on their order.
 */
#include "script/check.h"

#include <gtest/gtest.h>

#include "batch/batch_check.h"

namespace {

struct CheckCase {
  // Becomes part of the test's name through the lambda at the end of each suite, so it must be
  // unique within its suite and hold only letters, digits and underscores.
  const char* name;
  std::string script;
  // Counted from 1 as the checker counts; 0 expects a finding about the whole script, as no_header
  // does.
  int line;
  // Compared case-sensitively as a substring; an empty string would match whatever is reported on
  // the line.
  std::string finding;  // a part of the message
};

class CheckScript : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckScript, ReportsTheFindingOnItsLine) {
  const CheckCase& c = GetParam();
  // With the default context both machine questions are null and skipped, so made-up commands such
  // as "x" raise nothing.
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
        CheckCase{"two_menus_one_name", "%Main\nA\n  %Sub\n%Sub\nB\n  y\n%sub,4,4\nC\n  z\n", 7,
                  "same name as the menu on line 4"},
        CheckCase{"menu_without_options", "%Main\nA\n  %Empty\n%Empty\n", 4, "has no options"},
        CheckCase{"option_too_wide", "%Main\n" + std::string(80, 'w') + "\n  x\n", 2, "80 characters wide"},
        CheckCase{"prompt_without_quote", "%Main\nA\n  copy @1\"File\n", 3, "no closing quote"},
        CheckCase{"prompt_reused_text", "%Main\nA\n  copy @1\"From\" x\n  del @1\"Other\"\n", 4,
                  "asks \"Other\" here but \"From\" on line 3"},
        CheckCase{"marker_at_the_line_start", "%Main\nA\n  @1\"Program\" x\n", 3, "its prompt @1 is never asked"},
        CheckCase{"marker_on_an_at_line", "%Main\nA\n  @echo Copying @1\"File\"\n", 3, "its prompt @1 is never asked"},
        CheckCase{"goto_a_missing_label", "%Main\nA\n  :top\n  if not exist x goto dne\n  goto top\n  :done\n", 4,
                  "the label :DNE"},
        CheckCase{"marker_in_a_bang_command", "%Main\nA\n  echo @1\"Name\"\n  !echo bye @1\n", 4,
                  "a \"!\" command is written unchanged and its prompt @1 is never asked"},
        CheckCase{"command_after_a_submenu_request", "%Main\nA\n  %Sub\n  ls\n%Sub\nB\n  ls\n", 4,
                  "follows the submenu request of line 3"},
        CheckCase{"prompt_text_after_a_bare_marker", "%Main\nA\n  echo @1\n  copy @1\"File\" x\n", 4,
                  "first asked on line 3, without a text"},
        CheckCase{"not_a_marker", "%Main\nA\n  mail me@0host @1\"To\"\n", 3, "not a prompt marker"},
        CheckCase{"after_bang", "%Main\nA\n  !logout\n  never\n", 4, "follows the \"!\" command of line 3"},
        CheckCase{"no_header", "A\n  x\n", 0, "no menu header"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(CheckScriptClean, AScriptWithoutSurprisesHasNoFindings) {
  // The second @1 has no text of its own, so it reuses the first prompt without a conflict.
  EXPECT_TRUE(CheckScriptText("%Main\nA\n  %Sub\nB\n  echo @1\"Word\" @1\n%Sub,5,5\nC\n  ls\n").empty());
}

// The machine a moved script meets in these cases: the interpreter's own
// view of PATH, and drives C: and F: only.
bool CAndFMapped(char letter) { return letter == 'C' || letter == 'F'; }

// The two directory callbacks stay null, so an "F:" or "cd" line does not change where later
// commands are looked for.
CheckContext Machine() {
  CheckContext context;
  context.wordThatWillNotRun = WordThatWillNotRun;
  context.driveMapped = CAndFMapped;
  return context;
}

// A script file's bytes and the one finding expected of them.
class CheckScriptFile : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckScriptFile, ReportsTheFindingOnItsLine) {
  const CheckCase& c = GetParam();
  std::vector<Finding> findings = CheckScriptBytes(c.script, Machine());
  bool found = false;
  std::string all;
  for (const Finding& f : findings) {
    all += std::to_string(f.line) + ": " + f.message + "\n";
    if (f.line == c.line && f.message.find(c.finding) != std::string::npos) found = true;
  }
  EXPECT_TRUE(found) << all;
  // A case's script must therefore be faultless apart from the one thing it tests, its "ls" lines
  // included.
  EXPECT_EQ(findings.size(), 1u) << all;
}

INSTANTIATE_TEST_SUITE_P(
    MovedScripts, CheckScriptFile,
    ::testing::Values(
        CheckCase{"map", "%Main\nLogin\n  ls\n  MAP ROOT F:=SYS:HOME\n", 4,
                  "\"MAP\" is neither a command of the interpreter nor a program on PATH"},
        CheckCase{"capture", "%Main\nPrint\n  capture q=laser\n", 3, "\"capture\" is neither"},
        CheckCase{"syscon_in_a_pipe", "%Main\nA\n  echo x | SYSCON\n", 3, "\"SYSCON\" is neither"},
        CheckCase{"logout_after_bang", "%Main\nBye\n  !LOGOUT\n", 3, "\"LOGOUT\" is neither"},
        CheckCase{"after_a_condition", "%Main\nA\n  if not exist x.txt SYSCON\n", 3, "\"SYSCON\" is neither"},
        CheckCase{"called_program", "%Main\nA\n  call netx.exe\n", 3, "\"netx.exe\" is neither"},
        CheckCase{"drive_line", "%Main\nA\n  G:\n  ls\n", 3, "drive G: is not mapped"},
        CheckCase{"drive_in_a_path", "%Main\nA\n  cd H:\\APPS\n", 3, "drive H: is not mapped"},
        CheckCase{"echo_into_a_drive", "%Main\nA\n  echo G: done >> H:\\LOG.TXT\n", 3, "drive H: is not mapped"},
        CheckCase{"rem_piped_to_a_drive", "%Main\nA\n  rem X: | sort > G:\\X\n", 3, "drive G: is not mapped"},
        CheckCase{"byte_order_mark_keeps_lines", "\xef\xbb\xbf%Main\nA\n  LOGOUT\n", 3, "\"LOGOUT\""},
        CheckCase{"bullet_at_option_start", "%Main\n\xe2\x80\xa2 Mail\nB\n  ls\n", 2,
                  "starts with \"\x07\" (U+2022), which code page 437 has only as control code 7"},
        CheckCase{"arrow_at_later_option", "%Main\nA\n  ls\n\xe2\x86\x92 Next\n  ls\n", 4, "U+2192"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The %COMSPEC% line must not come first in its option, where a leading "%" is a submenu request.
// "goto end" finds :END because labels are compared upper-cased, and the jump to @2 is not checked
// because its target is a typed answer.
TEST(CheckScriptFileClean, WhatRunsHereHasNoFindings) {
  // A byte-order mark, mapped drives, the interpreter's own commands, batch
  // variables, a prompt answer and a bullet inside an option's text.
  std::string script =
      "\xef\xbb\xbf%Main\nA \xe2\x80\xa2 b\n  @echo off\n  F:\n  cd C:\\TMP\n  ls > nul\n  echo G: is gone\n  echo.H: too\n"
      "  :Again\n  if exist x goto :AGAIN\n  goto end\n  goto @2\"Where\"\n  :END\n  rem MAP G:=SYS:\n  cd..\n  cd\\\n  CD\\APPS\n  copy/b a+b c\n  if exist x cd..\n  %COMSPEC% /c x\n  echo. | more\n  if not exist x.txt ls\n  ls @1\"Dir\"\n  set X=1\n  pause\n  cls\n";
  std::vector<Finding> findings = CheckScriptBytes(script, Machine());
  std::string all;
  for (const Finding& f : findings) all += std::to_string(f.line) + ": " + f.message + "\n";
  EXPECT_TRUE(findings.empty()) << all;
}

}  // namespace
