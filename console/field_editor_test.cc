/*
 * Plays scripted keys into EditField on a headless screen and checks the text, the outputs, the
 * beeps, the cursor and the drawn cells. Keys are queued before the call, because EditField reads
 * on until an exit key comes, so a script has to end with one. The keystroke rules sit in one
 * table of EditCase rows that RunEdit plays; drawing, mouse input, scrolling and effects that last
 * from one edit to the next have tests of their own. Results are read from gScreen and gTerminal
 * after the call, while the insert mode lives on between calls.
 */
#include "console/field_editor.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/keys.h"
#include "tests/harness/headless.h"

namespace {

// Key codes as literals, so that tables can hold them.
constexpr int L = 330, R = 332, UP = 327, DOWN = 335, DEL = 338, INS = 337, BS = 8, ESC = 27, ENTER = 13, CTRL_Y = 25,
              HOME = 326, END = 334, TAB = 9, BTAB = 270;

// Column 10 is text position 1, so a cursor in column 14 stands on position 5 of an unscrolled
// text. The attribute must differ from 7, which the drawing test expects in the cell just past the
// field.
constexpr int kRow = 5, kColumn = 10, kAttr = 30;

// Rows are filled by position, so a member added or moved here has to be added or moved in the
// rows of the table too.
struct EditCase {
  // Ends up in the test's name, so it must be unique and hold only letters, digits and
  // underscores, as GoogleTest demands.
  const char* name;
  int maxLength;
  // At least maxLength in every row, so no text scrolls and the cursor's column gives its text
  // position directly.
  int width;
  // A letter passes in either case and is stored as typed: with "OFN" the keys o and f give "of".
  // A refused character beeps and leaves the text alone.
  std::string allowed;
  std::string exitKeys;
  // The literal 2 in the first rows is EDIT_PAST_END. With 0 the cursor stays on the last
  // character of a full text: over "abcde", x gives "abcdx" silently, and a further y beeps but
  // still replaces it, giving "abcdy".
  int options;
  // Editing opens just after the last character that is not blank: "AB   " opens on 3 and four
  // blanks open on 1. The trailing blanks stay in the result.
  std::string text;
  // Extended keys are 255 plus the scan code, so DOWN is 335 = 255 + 80; ordinary keys are their
  // character codes.
  std::vector<int> keys;
  std::string wantText;
  // Cutting a too long initial text does not count as a change: "ABCDEFGH" comes back as "ABCDE"
  // with false.
  bool wantChanged;
  int wantExitKey;
  // Backspace and Left on position 1 beep, while Backtab there and Delete past the text are
  // silent.
  int wantBeeps;
  int wantPos;  // cursor position in the text when editing ended; 0: not checked
};

// The headless fixture already brings GoogleTest's Test base, so only the parameter interface is
// added; TestWithParam would bring that base in a second time.
class EditFieldCases : public HeadlessTest, public ::testing::WithParamInterface<EditCase> {};

// Runs EditField over scripted keys; returns the cursor position in the text.
int RunEdit(const EditCase& c, std::string& text, bool& changed, int& exitKey) {
  for (int key : c.keys) HeadlessPushKey(key);
  // EditField works on the string in place, so it gets a copy and the row stays as written.
  text = c.text;
  EditField(c.maxLength, c.width, c.allowed, kRow, kColumn, kAttr, c.exitKeys, c.options, text, changed, exitKey);
  // The position outlives the hiding of the cursor, so it can be read after the call. Column 10
  // gives 1, and column 24 gives 15, the place past a full text of 14.
  return gScreen.cursor.column - kColumn + 1;
}

TEST_P(EditFieldCases, TextChangedExitKeyBeepsAndCursor) {
  const EditCase& c = GetParam();
  std::string text;
  bool changed;
  int exitKey;
  int pos = RunEdit(c, text, changed, exitKey);
  EXPECT_EQ(text, c.wantText);
  EXPECT_EQ(changed, c.wantChanged);
  EXPECT_EQ(exitKey, c.wantExitKey);
  EXPECT_EQ(gTerminal.beeps, c.wantBeeps);
  // Positions count from 1, so 0 cannot be a real one and is free to mean "not checked".
  if (c.wantPos) {
    EXPECT_EQ(pos, c.wantPos);
  }
  EXPECT_FALSE(CursorShown()) << "the cursor is hidden on the way out";
}

const std::string kEnter = "\r";
// Four characters: Enter, Esc, NUL and the scan code 80, which is also the letter P. The row
// letter_p_is_not_down types a P to show that this last byte is not matched by itself.
const std::string kEnterEscDown = "\r\x1b" + ExtendedKey(KEY_SCAN_DOWN);

// Spells out long typing as key codes and adds the closing keys: Typed("ab", {ENTER}) gives 97,
// 98, 13. Meant for ASCII, since a char from 128 up may turn into a negative int.
std::vector<int> Typed(const std::string& s, std::vector<int> tail) {
  std::vector<int> keys(s.begin(), s.end());
  keys.insert(keys.end(), tail.begin(), tail.end());
  return keys;
}

// The first character typed replaces the old text unless a cursor key came before it: A over
// "HELLO" gives "A", but Home and A give "AHELLO". A key that only beeps does not end this state.
// Inserting into a full text is refused with a beep, unless its last character is a blank, which
// then drops out: "abcd " becomes "Xabcd". Tab goes five positions on but stops just after the
// text, so from 1 it reaches 6 in a long text and 4 in "abc"; as an exit key it does not move.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditFieldCases,
    ::testing::Values(
        EditCase{"long_initial_text_is_cut", 5, 10, "", kEnter, 2, "ABCDEFGH", {ENTER}, "ABCDE", false, 13, 0, 0},
        EditCase{"opens_after_two_letters", 10, 10, "", kEnter, 2, "AB   ", {ENTER}, "AB   ", false, 13, 0, 3},
        EditCase{"opens_empty_on_one", 10, 10, "", kEnter, 2, "", {ENTER}, "", false, 13, 0, 1},
        EditCase{"opens_blank_on_one", 10, 10, "", kEnter, 2, "    ", {ENTER}, "    ", false, 13, 0, 1},
        EditCase{"past_end_fifteenth_beeps", 14, 15, "", kEnter, EDIT_PAST_END, "", Typed("aaaaaaaaaaaaaab", {ENTER}),
                 "aaaaaaaaaaaaaa", true, 13, 1, 15},
        EditCase{"overwrite_last_x_silent",
                 5,
                 5,
                 "",
                 kEnter,
                 0,
                 "abcde",
                 {INS, HOME, R, R, R, R, 'x', ENTER},
                 "abcdx",
                 true,
                 13,
                 0,
                 5},
        EditCase{"overwrite_last_y_beeps",
                 5,
                 5,
                 "",
                 kEnter,
                 0,
                 "abcde",
                 {INS, HOME, R, R, R, R, 'x', 'y', ENTER},
                 "abcdy",
                 true,
                 13,
                 1,
                 5},
        EditCase{"keep_text_full_beeps_first",
                 5,
                 5,
                 "",
                 kEnter,
                 EDIT_KEEP_TEXT,
                 "abcde",
                 {'X', ENTER},
                 "abcdX",
                 true,
                 13,
                 1,
                 5},
        EditCase{"insert_full_refuses",
                 5,
                 6,
                 "",
                 kEnter,
                 EDIT_PAST_END,
                 "abcde",
                 {HOME, 'X', ENTER},
                 "abcde",
                 false,
                 13,
                 1,
                 1},
        EditCase{"insert_full_with_blank_loses_it",
                 5,
                 6,
                 "",
                 kEnter,
                 EDIT_PAST_END,
                 "abcd ",
                 {HOME, 'X', ENTER},
                 "Xabcd",
                 true,
                 13,
                 0,
                 2},
        EditCase{"first_key_replaces", 10, 10, "", kEnter, EDIT_PAST_END, "HELLO", {'A', ENTER}, "A", true, 13, 0, 2},
        EditCase{"home_keeps_text",
                 10,
                 10,
                 "",
                 kEnter,
                 EDIT_PAST_END,
                 "HELLO",
                 {HOME, 'A', ENTER},
                 "AHELLO",
                 true,
                 13,
                 0,
                 2},
        EditCase{"beep_keeps_fresh", 10, 10, "", kEnter, EDIT_PAST_END, "HELLO", {UP, 'A', ENTER}, "A", true, 13, 1, 2},
        EditCase{
            "filter_on_off", 3, 3, "OoFfNn", kEnter, EDIT_PAST_END, "", {'o', 'N', 'x', ENTER}, "oN", true, 13, 1, 3},
        EditCase{"filter_twin_case", 3, 3, "OFN", kEnter, EDIT_PAST_END, "", {'o', 'f', ENTER}, "of", true, 13, 0, 3},
        EditCase{"filter_digits",
                 4,
                 4,
                 "0123456789",
                 kEnter,
                 EDIT_PAST_END,
                 "",
                 {'1', 'a', '2', ENTER},
                 "12",
                 true,
                 13,
                 1,
                 3},
        EditCase{
            "letter_p_is_not_down", 10, 10, "", kEnterEscDown, EDIT_PAST_END, "", {'P', DOWN}, "P", true, 335, 0, 2},
        EditCase{"esc_in_the_list", 10, 10, "", kEnterEscDown, EDIT_PAST_END, "ab", {ESC}, "ab", false, 27, 0, 3},
        EditCase{
            "esc_not_in_the_list_beeps", 10, 10, "", kEnter, EDIT_PAST_END, "ab", {ESC, ENTER}, "ab", false, 13, 1, 3},
        EditCase{"tab_exit_does_not_move",
                 10,
                 10,
                 "",
                 "\r\t",
                 EDIT_PAST_END,
                 "abcdefgh",
                 {HOME, TAB},
                 "abcdefgh",
                 false,
                 9,
                 0,
                 1},
        EditCase{"tab_moves_five",
                 20,
                 20,
                 "",
                 kEnter,
                 EDIT_PAST_END,
                 "abcdefghij",
                 {HOME, TAB, 'X', ENTER},
                 "abcdeXfghij",
                 true,
                 13,
                 0,
                 7},
        EditCase{"tab_stops_after_text",
                 20,
                 20,
                 "",
                 kEnter,
                 EDIT_PAST_END,
                 "abc",
                 {HOME, TAB, ENTER},
                 "abc",
                 false,
                 13,
                 0,
                 4},
        EditCase{"backtab_moves_five",
                 20,
                 20,
                 "",
                 kEnter,
                 EDIT_PAST_END,
                 "abcdefghij",
                 {BTAB, BTAB, BTAB, ENTER},
                 "abcdefghij",
                 false,
                 13,
                 0,
                 1},
        EditCase{"backspace_at_one_beeps", 10, 10, "", kEnter, EDIT_PAST_END, "", {BS, ENTER}, "", false, 13, 1, 1},
        EditCase{"backtab_at_one_is_silent", 10, 10, "", kEnter, EDIT_PAST_END, "", {BTAB, ENTER}, "", false, 13, 0, 1},
        EditCase{"left_at_one_beeps", 10, 10, "", kEnter, EDIT_PAST_END, "", {L, ENTER}, "", false, 13, 1, 1},
        EditCase{"right_past_text_beeps", 10, 10, "", kEnter, EDIT_PAST_END, "ab", {R, ENTER}, "ab", false, 13, 1, 3},
        EditCase{"backspace_and_delete",
                 10,
                 10,
                 "",
                 kEnter,
                 EDIT_PAST_END,
                 "abcd",
                 {BS, L, L, DEL, ENTER},
                 "ac",
                 true,
                 13,
                 0,
                 2},
        EditCase{"delete_past_end_does_nothing",
                 10,
                 10,
                 "",
                 kEnter,
                 EDIT_PAST_END,
                 "ab",
                 {DEL, ENTER},
                 "ab",
                 false,
                 13,
                 0,
                 3},
        EditCase{
            "ctrl_y_empties", 10, 10, "", kEnter, EDIT_PAST_END, "hello", {CTRL_Y, 'z', ENTER}, "z", true, 13, 0, 2},
        EditCase{
            "end_after_home", 10, 10, "", kEnter, EDIT_PAST_END, "ab", {HOME, END, 'c', ENTER}, "abc", true, 13, 0, 4},
        EditCase{"function_key_beeps",
                 10,
                 10,
                 "",
                 kEnter,
                 EDIT_PAST_END,
                 "ab",
                 {255 + KEY_SCAN_F1, ENTER},
                 "ab",
                 false,
                 13,
                 1,
                 3}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// For tests that look at cells, send raw bytes or edit twice, which an EditCase row cannot
// express. Tests that do not press INS count on starting in insert mode.
class EditFieldTest : public HeadlessTest {};

// The characters of the field's row as a text.
std::string FieldCells(int width) {
  std::string s;
  for (int column = kColumn; column < kColumn + width; column++) s += static_cast<char>(CellAt(kRow, column).ch);
  return s;
}

TEST_F(EditFieldTest, DrawsTheFieldInItsAttribute) {
  HeadlessPushKey(ENTER);
  std::string text = "HELLO";
  bool changed;
  int exitKey;
  EditField(10, 8, "", kRow, kColumn, kAttr, kEnter, EDIT_PAST_END, text, changed, exitKey);
  EXPECT_EQ(FieldCells(8), "HELLO   ");
  // The attribute covers the full width, including the three blanks after the five letters.
  for (int column = kColumn; column < kColumn + 8; column++) EXPECT_EQ(CellAt(kRow, column).attr, kAttr);
  EXPECT_EQ(CellAt(kRow, kColumn + 8).attr, 7) << "nothing past the width";
}

TEST_F(EditFieldTest, AClickInTheFieldChangesNothingAndDoesNotBeep) {
  StartMouse();
  // Raw bytes, since a mouse report has no key code to push. Button 0 with M is a left press, with
  // m its release, and 65 is a wheel notch towards the user. The a before and the b after show
  // that the typing goes on as if nothing had come between.
  HeadlessPushBytes("a\x1b[<0;12;10M\x1b[<0;12;10m\x1b[<65;12;10Mb\r");
  std::string text;
  bool changed;
  int exitKey;
  EditField(10, 8, "", kRow, kColumn, kAttr, kEnter, EDIT_PAST_END, text, changed, exitKey);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(gTerminal.beeps, 0);
  EXPECT_EQ(exitKey, 13);
}

TEST_F(EditFieldTest, LongTextScrollsToKeepTheCursorInsideAndHomeShowsItsStart) {
  std::string text = "abcdefghij";
  bool changed;
  int exitKey;
  HeadlessPushKey(ENTER);
  // Ten characters put the cursor on position 11, so a field of 5 has to show positions 7 to 11:
  // "ghij" and a blank.
  EditField(20, 5, "", kRow, kColumn, kAttr, kEnter, EDIT_PAST_END, text, changed, exitKey);
  EXPECT_EQ(FieldCells(5), "ghij ") << "the cursor stands past the text, in the field";
  EXPECT_EQ(gScreen.cursor.column, kColumn + 4);
  // The second edit opens at the end of the text again, so Home has to scroll back from there.
  HeadlessPushKey(HOME);
  HeadlessPushKey(ENTER);
  EditField(20, 5, "", kRow, kColumn, kAttr, kEnter, EDIT_PAST_END, text, changed, exitKey);
  EXPECT_EQ(FieldCells(5), "abcde");
  EXPECT_EQ(gScreen.cursor.column, kColumn);
}

TEST_F(EditFieldTest, OverwriteChosenInOneFieldHoldsInTheNext) {
  std::string text = "abc";
  bool changed;
  int exitKey;
  HeadlessPushKey(INS);
  HeadlessPushKey(ENTER);
  EditField(10, 10, "", kRow, kColumn, kAttr, kEnter, EDIT_PAST_END, text, changed, exitKey);
  EXPECT_EQ(gScreen.hardware.startLine, 0) << "a block cursor in overwrite mode";
  text = "abc";
  // Without Home the X would replace the whole text and prove nothing. After it, "Xbc" means
  // overwrite and "Xabc" would mean insert; no INS is pressed in this second edit, so the mode
  // must come from the first.
  HeadlessPushKey(HOME);
  HeadlessPushKey('X');
  HeadlessPushKey(ENTER);
  EditField(10, 10, "", kRow, kColumn, kAttr, kEnter, EDIT_PAST_END, text, changed, exitKey);
  EXPECT_EQ(text, "Xbc");
}

TEST_F(EditFieldTest, CursorIsAnUnderlineInInsertModeByVideoMode) {
  std::string text;
  bool changed;
  int exitKey;
  HeadlessPushKey(ENTER);
  EditField(10, 10, "", kRow, kColumn, kAttr, kEnter, EDIT_PAST_END, text, changed, exitKey);
  EXPECT_EQ(gScreen.hardware.startLine, 6);
  EXPECT_EQ(gScreen.hardware.endLine, 7);
  StartConsole(false);
  HeadlessPushKey(ENTER);
  EditField(10, 10, "", kRow, kColumn, kAttr, kEnter, EDIT_PAST_END, text, changed, exitKey);
  EXPECT_EQ(gScreen.hardware.startLine, 12);
  EXPECT_EQ(gScreen.hardware.endLine, 13);
}

}  // namespace
