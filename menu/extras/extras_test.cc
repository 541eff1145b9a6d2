/*
 * Runs the menu extras on a headless screen, with keys, mouse reports and the passing of time
 * supplied by the tests. Input is queued before the extra is called, because the extra waits for
 * it inside the call. Afterwards the tests look at three things: the cells of the global screen,
 * the keys still queued, and the settings. An empty queue shows that a key was taken, and one left
 * over shows that it would reach the menu. The settings, the saver and the screen are global, so
 * each test sets up what it depends on.
 */
#include "menu/extras/extras.h"

#include <gtest/gtest.h>

#include "common/settings_block.h"
#include "console/keys.h"
#include "tests/harness/menu_fixture.h"
#include "tests/harness/temp_dir.h"

namespace {

const char kScript[] = "%Main\nAlpha\n  a\nBeta\n  %Sub\n%Sub\nOne\n  x\n";

class ExtrasTest : public MenuTest {
 protected:
  // Stores an exit password as the supervisor would.
  void StorePassword(const std::string& plain) {
    // Fills to eight with '#', as AskExitPassword fills what is typed: "secret" is stored as
    // "secret##". A longer password would be cut to eight.
    std::string filled = plain;
    filled.resize(8, '#');
    ASSERT_TRUE(ScramblePassword(filled, &gSettings.exitPassword));
  }
  // A copy of the whole screen.
  std::vector<Cell> Screen() { return std::vector<Cell>(std::begin(gScreen.cells), std::end(gScreen.cells)); }
  // Compares character and attribute, so a cell put back in the wrong colour counts as a
  // difference.
  bool Same(const std::vector<Cell>& a) {
    for (int i = 0; i < kScreenCells; i++)
      if (a[static_cast<size_t>(i)].ch != gScreen.cells[i].ch ||
          a[static_cast<size_t>(i)].attr != gScreen.cells[i].attr)
        return false;
    return true;
  }
};

struct PasswordCase {
  const char* name;
  std::string stored;     // the password as set
  // Integers rather than characters, since a key such as the arrow, 330, does not fit in a byte.
  std::vector<int> keys;  // as typed
  bool matches;
};

class ExitPasswordCases : public ExtrasTest, public ::testing::WithParamInterface<PasswordCase> {};

// Types the keys at the exit prompt; the program ends when they match.
void TypeAtPrompt(const std::vector<int>& keys) {
  for (int key : keys) HeadlessPushKey(key);
  AskExitPassword();
}

TEST_P(ExitPasswordCases, MatchesOrReturns) {
  const PasswordCase& c = GetParam();
  gSettings.BULLETIN = 0;
  StartMenu(kScript);
  StorePassword(c.stored);
  if (c.matches) {
    // The matching case ends the program, so it runs in a child process; the test itself lives on
    // and sees only the exit status.
    EXPECT_EXIT(TypeAtPrompt(c.keys), ::testing::ExitedWithCode(0), "");
  } else {
    TypeAtPrompt(c.keys);
    // Code 186 is the double vertical line of code page 437, here the left edge of the box.
    EXPECT_EQ(CellAt(11, 27).ch, 186) << "the box is there, and the program goes on";
  }
}

// The loop reads unsigned characters so that code page letters stay positive: \x84 becomes 132,
// not a negative key. Without enter the list suits entries of eight keys, which end by themselves.
std::vector<int> Typed(const std::string& text, bool enter = true) {
  std::vector<int> keys;
  for (unsigned char c : text) keys.push_back(c);
  if (enter) keys.push_back(13);
  return keys;
}

// Enter alone matches an empty password because both sides become eight '#'. For the same reason
// "abc##" matches "abc". Backspace and the arrow do not edit: they are added to the entry like
// letters, which makes it differ.
INSTANTIATE_TEST_SUITE_P(
    Entries, ExitPasswordCases,
    ::testing::Values(PasswordCase{"right", "secret", Typed("secret"), true},
                      PasswordCase{"any_case", "SECRET", Typed("sEcReT"), true},
                      PasswordCase{"code_page_letters", "\x8e\x99\x9a\x90\xa5\x8f\x80",
                                   Typed("\x84\x94\x81\x82\xa4\x86\x87"), true},
                      PasswordCase{"empty_is_enter_alone", "", {13}, true},
                      PasswordCase{"wrong", "secret", Typed("secreX"), false},
                      PasswordCase{"eighth_key_ends", "abcdefgh", Typed("abcdefgh", false), true},
                      PasswordCase{"typed_hashes", "abc", Typed("abc##"), true},
                      PasswordCase{"backspace_is_input", "abc", {'a', 'b', 'x', 8, 'c', 13}, false},
                      PasswordCase{"arrow_is_input", "ab", {'a', 330, 'b', 13}, false}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

TEST_F(ExtrasTest, PasswordBoxAndOneAsteriskPerKey) {
  StartMenu(kScript);
  StorePassword("secret");
  for (int key : Typed("ab")) HeadlessPushKey(key);
  AskExitPassword();
  // Enter shows an asterisk too; the box stands over the repainted background.
  EXPECT_EQ(ScreenText(9, 26, 5, 25),
            "░░░░░░░░░░░░░░░░░░░░░░░░░\n"
            "░╔═════════════════════╗░\n"
            "░║ Password : ***_____ ║░\n"
            "░╚═════════════════════╝░\n"
            "░░░░░░░░░░░░░░░░░░░░░░░░░\n");
  EXPECT_EQ(CellAt(11, 30).attr, 0x1E);
  EXPECT_EQ(CellAt(5, 1).ch, 176) << "the whole background repainted";
}

// A click types nothing into the password; the bulletin and the about box
// take it as a key, and it does not reach the menu.
const char kClick[] = "\x1b[<0;30;11M\x1b[<0;30;11m";

TEST_F(ExtrasTest, AClickTypesNoPasswordCharacter) {
  StartMenu(kScript);
  StorePassword("secret");
  StartMouse();
  // Each click is a press and a release report. If either counted as a key, there would be more
  // than three asterisks for a, b and Enter.
  HeadlessPushBytes(std::string("a") + kClick + "b" + kClick + "\r");
  AskExitPassword();
  EXPECT_EQ(Text(11, 27, 23), "\xba Password : ***_____ \xba");
}

TEST_F(ExtrasTest, AClickClosesTheAboutBoxAndGoesNoFurther) {
  StartMenu(kScript);
  StartMouse();
  std::vector<Cell> before = Screen();
  HeadlessPushBytes("\x1b[<0;30;11M");
  ShowAbout();
  EXPECT_TRUE(Same(before));
  EXPECT_TRUE(gHeadless.scriptedKeys.empty());
}

TEST_F(ExtrasTest, AClickOrTheWheelWakesTheScreenSaver) {
  StartMenu(kScript);
  StartMouse();
  gSettings.SCREENSAVERON = 1;
  gSettings.SCREENSAVERDELAY = 60;
  // Forgets any idle time left by another test; the tick that follows then starts the count from
  // now.
  gSaver.idleSet = false;
  ScreenSaverTick("");
  std::vector<Cell> before = Screen();
  HeadlessAdvance(61);
  // In this kind of mouse report 65 is the wheel turned down, at column 30 and row 11. It is
  // queued before the tick, which returns only once something has woken the saver.
  HeadlessPushBytes("\x1b[<65;30;11M");
  ScreenSaverTick("");
  EXPECT_TRUE(Same(before));
  EXPECT_TRUE(gHeadless.scriptedKeys.empty()) << "the notch woke it and went no further";
}

TEST_F(ExtrasTest, AFurtherKeyAfterTheEighthReachesTheMenu) {
  StartMenu(kScript);
  StorePassword("secret");
  for (int key : Typed("12345678", false)) HeadlessPushKey(key);
  HeadlessPushKey('B');
  AskExitPassword();
  // Nine keys went in and the prompt took eight, so the 'B' is left. The entry is wrong, which is
  // why the call returns at all.
  EXPECT_EQ(gHeadless.scriptedKeys.size(), 1u);
}

TEST(ScreenSaverFigure, TheHeadStaysInColumns1To79AndRows1To23) {
  SaverState saver;
  // A fixed seed gives the same motions in each run, so a failure can be repeated.
  saver.random.seed(12345);
  StartHeadless(true);
  ResetScreen();
  StartFigure(saver);
  int chooses = 0;
  for (int step = 0; step < 200000; step++) {
    if (StepFigure(saver)) {
      chooses++;
      // A motion of 0 and 0 would leave the figure standing still until its steps ran out.
      ASSERT_FALSE(saver.dx == 0 && saver.dy == 0);
      ASSERT_GE(saver.stepsLeft, 10);
      ASSERT_LE(saver.stepsLeft, 78);
    }
    ASSERT_GE(saver.segX[1], 1);
    ASSERT_LE(saver.segX[1], 79);
    ASSERT_GE(saver.segY[1], 1);
    ASSERT_LE(saver.segY[1], 23);
  }
  // With at most 78 steps to a motion, 200000 passes should hold about 2500 choices or more. The
  // lower bound shows that the checks inside the if really ran.
  EXPECT_GT(chooses, 1000);
  for (int column = 1; column <= 80; column++) {
    EXPECT_NE(CellAt(24, column).ch, 'O');
    EXPECT_NE(CellAt(25, column).ch, 'O');
  }
  for (int row = 1; row <= 25; row++) EXPECT_NE(CellAt(row, 80).ch, 0x94);
}

TEST_F(ExtrasTest, SaverStartsAfterTheDelayAndPutsTheScreenBack) {
  StartMenu(kScript);
  gSettings.SCREENSAVERON = 1;
  gSettings.SCREENSAVERDELAY = 60;
  gSaver.idleSet = false;
  ScreenSaverTick("");
  std::vector<Cell> before = Screen();
  HeadlessAdvance(59);
  ScreenSaverTick("");
  EXPECT_TRUE(Same(before)) << "not yet";
  // Without this restart the idle time at the next tick would be 59 + 30 = 89 seconds, past the
  // delay of 60.
  ScreenSaverTick("x");  // a key restarts the idle time
  HeadlessAdvance(30);
  ScreenSaverTick("");
  EXPECT_TRUE(Same(before));
  // 30 + 31 = 61 seconds since the key, so the next tick starts the saver.
  HeadlessAdvance(31);
  HeadlessPushKey(27);  // wakes it, and is dropped
  ScreenSaverTick("");
  EXPECT_TRUE(Same(before)) << "the screen is back, cell for cell";
  EXPECT_TRUE(gHeadless.scriptedKeys.empty()) << "the waking key does not reach the menu";
}

TEST_F(ExtrasTest, AboutBoxClosesOnAnyKeyAndPutsTheScreenBack) {
  StartMenu(kScript);
  std::vector<Cell> before = Screen();
  HeadlessPushKey(27);
  ShowAbout();
  EXPECT_TRUE(Same(before));
  EXPECT_TRUE(gHeadless.scriptedKeys.empty());
  // The box itself, seen through a key that ends the wait only after a look.
  HeadlessPushKey(255 + KEY_SCAN_F1);
  Keys("");
  ActOnKey(ExtendedKey(KEY_SCAN_F1));
  EXPECT_TRUE(Same(before)) << "F1 at the menu: box, key, menu as before";
}

class BulletinTest : public TempDirTest {
 protected:
  // Starts the headless screen with the bulletin on or off and one key queued.
  void Show(bool bulletin = true) {
    driver.Begin();
    gSettings.BULLETIN = bulletin ? 1 : 0;
    HeadlessPushKey(' ');
  }
  // BulletinTest takes its directory from TempDirTest, so the menu's set-up is borrowed through a
  // member object of the other fixture.
  struct Driver : public MenuTest {
    // The test body is pure virtual in the test framework; without this empty one the driver could
    // not be created.
    void TestBody() override {}
    void Begin() {
      // The framework calls SetUp only for the fixture of the running test, so the driver's must
      // be called by hand.
      SetUp();
      ReadSettings();
      ChoosePalette(false);
    }
  } driver;
};

TEST_F(BulletinTest, ShownOnceThenOffAndTheScreenPutBack) {
  // The mixed case of the name matters: ShowBulletin asks for "BULLETIN.TXT" and must find this
  // file.
  Write("bulletin.TXT", "Line one\r\n");
  Show();
  Cell before[kScreenCells];
  std::copy(std::begin(gScreen.cells), std::end(gScreen.cells), before);
  ShowBulletin();
  EXPECT_EQ(gSettings.BULLETIN, 0) << "shown, then switched off for the run";
  EXPECT_TRUE(gHeadless.scriptedKeys.empty()) << "the key was taken";
  for (int i = 0; i < kScreenCells; i++) ASSERT_EQ(gScreen.cells[i].ch, before[i].ch) << "put back";
}

TEST_F(BulletinTest, MissingHiddenOrADirectoryShowsNothingAndStaysOn) {
  Write(".BULLETIN.TXT", "hidden");
  // The name matches apart from its case, but a directory must not count as a bulletin.
  mkdir((dir + "/Bulletin.txt").c_str(), 0755);
  Show();
  ShowBulletin();
  // ShowBulletin returns before it clears the setting, so a bulletin that appears later in the run
  // can still be shown.
  EXPECT_EQ(gSettings.BULLETIN, 1);
  EXPECT_EQ(gHeadless.scriptedKeys.size(), 1u) << "no box waited for a key";
}

// Anyone who may write in the menu directory may put a bulletin there: a
// huge sparse one is read only as far as the box shows, and a FIFO is not
// waited on.
TEST_F(BulletinTest, AHugeFileOrAFifoIsShownWithoutReadingItAll) {
  Write("BULLETIN.TXT", "News\r\n");
  // Growing the file by truncate leaves a hole of 64 GiB that takes hardly any disk space.
  // BulletinLines asks for 65536 bytes at most. The LL is needed, as 64 << 30 does not fit in an
  // int.
  ASSERT_EQ(truncate((dir + "/BULLETIN.TXT").c_str(), 64LL << 30), 0);
  Show();
  ShowBulletin();
  EXPECT_EQ(gSettings.BULLETIN, 0) << "shown";
  EXPECT_TRUE(gHeadless.scriptedKeys.empty());
  // The name must be free first, since mkfifo fails on one that exists.
  unlink((dir + "/BULLETIN.TXT").c_str());
  ASSERT_EQ(mkfifo((dir + "/BULLETIN.TXT").c_str(), 0644), 0);
  // Sets BULLETIN to 1 again, which the first showing had cleared; otherwise the last check could
  // not tell a skipped bulletin from a shown one.
  Show();
  ShowBulletin();  // returns: nothing waits on the FIFO
  EXPECT_EQ(gSettings.BULLETIN, 1) << "not a file: nothing shown";
}

}  // namespace
