#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "handoff/exit_status.h"
#include "launcher/launcher.h"
#include "tests/harness/temp_dir.h"

namespace {

// What the fake steps of a session do and saw: the menu program's statuses
// in turn, what each batch gives, and the order of the steps.
struct Script {
  std::vector<int> statuses;
  HandOffEnd handOff = HANDOFF_DONE;
  FinalBatch final = FINAL_RAN;
  bool removeDirectory = false;  // the first batch removes the menu directory
  size_t next = 0;
  std::string steps;
  std::string directory;
};
Script gScript;

int FakeMenu(LauncherState&) {
  gScript.steps += "m";
  return gScript.next < gScript.statuses.size() ? gScript.statuses[gScript.next++] : EXIT_TERMINATED;
}
HandOffEnd FakeHandOff(LauncherState&) {
  gScript.steps += "h";
  if (gScript.removeDirectory) rmdir(gScript.directory.c_str());
  return gScript.handOff;
}
FinalBatch FakeFinal(LauncherState&) {
  gScript.steps += "!";
  return gScript.final;
}
void FakeSweep(const std::string&) { gScript.steps += "s"; }

class Session : public ScratchDirTest {};

// The session runs the menu program, the batch after each hand-off and the
// menu program again, and ends with the status each end calls for.
TEST_F(Session, EachEndOfTheMenuProgramEndsOrGoesOnAsItShould) {
  struct Case {
    const char* name;
    std::vector<int> statuses;
    HandOffEnd handOff;
    FinalBatch final;
    bool removeDirectory;
    int status;
    const char* steps;
  } cases[] = {
      {"exit password", {EXIT_HANDOFF, EXIT_HANDOFF, 0}, HANDOFF_DONE, FINAL_RAN, false, 0, "smhmhm"},
      {"a batch refused", {EXIT_HANDOFF, 0}, HANDOFF_REFUSED, FINAL_RAN, false, LAUNCHER_REFUSED, "smh"},
      {"directory gone in a batch", {EXIT_HANDOFF, 0}, HANDOFF_DONE, FINAL_RAN, true, LAUNCHER_NO_MENUQX, "smh"},
      {"batch says the directory went",
       {EXIT_HANDOFF},
       HANDOFF_DIRECTORY_GONE,
       FINAL_RAN,
       false,
       LAUNCHER_NO_MENUQX,
       "smh"},
      {"a \"!\" option", {EXIT_HANDOFF, EXIT_HANDOFF_BANG}, HANDOFF_DONE, FINAL_RAN, false, 0, "smhm!"},
      {"a \"!\" batch missing", {EXIT_HANDOFF_BANG, 0}, HANDOFF_DONE, FINAL_MISSING, false, 0, "sm!m"},
      {"a \"!\" batch refused", {EXIT_HANDOFF_BANG}, HANDOFF_DONE, FINAL_REFUSED, false, LAUNCHER_REFUSED, "sm!"},
      {"an error of the menu program",
       {EXIT_HANDOFF, EXIT_BAD_DIRECTORY},
       HANDOFF_DONE,
       FINAL_RAN,
       false,
       EXIT_BAD_DIRECTORY,
       "smhm"},
      {"menu program not started", {127}, HANDOFF_DONE, FINAL_RAN, false, LAUNCHER_NO_MENUQX, "sm"},
  };
  for (const Case& c : cases) {
    std::string menus = dir + "/menus";
    ASSERT_EQ(mkdir(menus.c_str(), 0700), 0);
    gScript = Script{c.statuses, c.handOff, c.final, c.removeDirectory, 0, "", menus};
    LauncherState state;
    state.menuQx = "MENUQX";
    state.menuDirectory = menus;
    state.hooks = {FakeMenu, FakeHandOff, FakeFinal, FakeSweep};
    testing::internal::CaptureStderr();
    int status = RunSession(state);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << c.name << "\n" << said;
    EXPECT_EQ(gScript.steps, c.steps) << c.name;
    rmdir(menus.c_str());
  }
}

// The sweep of the menu directory comes at most once in two seconds.
TEST(Sweep, ComesAtMostOnceInTwoSeconds) {
  struct Case {
    long last, now;
    bool due;
  } cases[] = {{0, 5, true}, {100, 100, false}, {100, 101, false}, {100, 102, true}, {100, 500, true}};
  for (const Case& c : cases) {
    struct timespec last = {c.last, 0}, now = {c.now, 0};
    EXPECT_EQ(SweepDue(last, now), c.due) << c.last << " " << c.now;
  }
  gScript = Script{};
  LauncherState state;
  state.hooks.sweep = FakeSweep;
  SweepWhenDue(state);
  SweepWhenDue(state);
  EXPECT_EQ(gScript.steps, "s") << "the second right after the first does not sweep";
}

}  // namespace
