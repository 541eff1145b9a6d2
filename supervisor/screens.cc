// The settings screens.
#include "supervisor/screens.h"

#include <string>

#include "common/settings_block.h"
#include "common/text.h"
#include "console/field_editor.h"
#include "console/keys.h"
#include "console/screen.h"
#include "supervisor/settings_file.h"
#include "supervisor/ui.h"

namespace {

// These strings are built from one another and are initialised in the order they stand here, so a
// string must come after the ones it uses.
const std::string kEnterEsc = "\r\x1b";
const std::string kEnterEscDown = kEnterEsc + ExtendedKey(KEY_SCAN_DOWN);
const std::string kEnterEscUp = kEnterEsc + ExtendedKey(KEY_SCAN_UP);
const std::string kEnterEscUpDown = kEnterEscUp + ExtendedKey(KEY_SCAN_DOWN);

// Edits a field with the supervisor's attribute and options.
int Edit(int row, int column, int maxLength, int width, const std::string& allowed, const std::string& exitKeys,
         std::string& text) {
  InitKeyCodes();
  bool changed;
  int exitKey;
  // Callers pass a width one larger than the maximum length, such as 14 and 15. The changed flag
  // is not handed on, since Write compares the texts itself.
  EditField(maxLength, width, allowed, row, column, 48, exitKeys, EDIT_PAST_END, text, changed, exitKey);
  return exitKey;
}

// Cuts a text to a width and fills it with blanks.
std::string Fit(const std::string& text, size_t width) {
  // The result has exactly the field's width, so a shorter new text also blanks out the end of a
  // longer old one.
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Reads the file as it is now, as every screen does when it opens; a
// failure ends the utility.
void Reload() {
  int error;
  // Writes left over from an earlier screen must not be saved together with this one's.
  gFile.pending.clear();
  if (!ReloadSettings(&error)) ShowErrorScreen(error, error == ERR_BAD_FILE ? AT_FIND_BLOCK : AT_READ);
}

// Takes a field for the save when it differs from what the screen read when
// it opened: a save changes only what the administrator changed, and keeps
// what another administrator saved meanwhile in the other fields.
void Write(size_t offset, const std::string& text, const std::string& old) {
  if (text == old) return;
  int error;
  // This only collects the change; it lasts once Confirm has called FinishWrites, so a screen
  // makes its writes first and calls Confirm last.
  if (!WriteSetting(offset, text, &error)) ShowErrorScreen(error, AT_WRITE);
}

// Says in row 23 that the save waits for another administrator's.
void SayWaiting(const std::string&) {
  SetColours(3, 0);
  WriteAt(23, 3, "Waiting for another save of the settings to finish...");
}

// Makes the screen's writes last, shows its message and waits for a key.
void Confirm(int column, const std::string& message) {
  int error;
  gFile.onLockWait = SayWaiting;
  bool saved = FinishWrites(&error);
  // The hook is taken away before the result is looked at, so it is gone on both outcomes.
  gFile.onLockWait = nullptr;
  // The success message below relies on the error screen not returning.
  if (!saved) ShowErrorScreen(error, AT_REPLACE);
  SetColours(3, 0);
  // Wipes the waiting message, which may still stand in row 23.
  WriteAt(23, 2, std::string(78, ' '));
  SetColours(3, 0);
  WriteAt(22, column, message);
  WaitForKey();
}

// Clears the screen in the colours in force.
void Clear() { ClearScreen(); }

}  // namespace

void ExitPasswordScreen() {
  Reload();
  Clear();
  DrawFrame();
  DrawTitle(26, " Change Menu Exit Password ");
  DrawNotice(" To change the Menu exit password, you will first   ",
             " have to enter a new password, and then re-type the ",
             " password for confirmation before it is saved.      ");
  SetColours(11, 0);
  DrawBox(18, 24, 31, {" Enter New Password : ________ "}, 3);
  SetColours(3, 0);
  MaskedEntry first = ReadMaskedEntry(19, 47, 1500, 2500);
  // Esc at either entry returns before anything is written, so the old password stays in force.
  if (first.escaped) return;
  // An empty first entry leaves this false and goes straight to the refusal, without asking for a
  // second.
  bool same = false;
  if (!first.text.empty()) {
    SetColours(11, 0);
    DrawBox(18, 24, 32, {" Retype New Password : ________ "}, 3);
    SetColours(3, 0);
    // The label "Retype" is one letter longer than "Enter", so the entry starts at column 48
    // instead of 47.
    MaskedEntry second = ReadMaskedEntry(19, 48, 1500, 2500);
    if (second.escaped) return;
    same = first.text == second.text;
  }
  // A function or cursor key gives two characters (NUL and its scan code):
  // an entry that holds one is stored when it fits the 8 bytes of the field;
  // one that does not fit is refused like a mistyped one.
  if (!same || first.text.size() > 8) {
    SetColours(3, 0);
    WriteAt(22, 22, "Incorrect Entry. Password not changed.");
    WaitForKey();
    return;
  }
  std::string filled = first.text;
  // The stored field is 8 bytes long, and a shorter password is filled up before scrambling: "abc"
  // becomes "abc#####".
  filled.resize(8, '#');
  std::string stored;
  if (!ScramblePassword(filled, &stored)) ShowErrorScreen(ERR_ILLEGAL, AT_PASSWORD);
  int error;
  // Written without the comparison in Write, so a password that equals the old one is saved again
  // too.
  if (!WriteSetting(kExitPasswordOffset, stored, &error)) ShowErrorScreen(error, AT_WRITE);
  Confirm(28, "Password has been updated.");
  Clear();
}

void TechSupportScreen() {
  Reload();
  std::string old = ReadSetting(kTechSupportOffset, kTechSupportWidth);
  DrawFrame();
  DrawTitle(26, " Change Tech Support Number ");
  DrawNotice(std::string(52, ' '), " Enter or change the Technical Support Telephone No ", std::string(52, ' '));
  SetColours(11, 0);
  DrawBox(17, 18, 45,
          {"    Old Tech Support Number : ______________ ", " Change Tech Support Number :                "}, 3);
  SetColours(3, 0);
  WriteAt(18, 48, old);
  // Editing starts from the stored number, and old stays untouched for the comparison in Write.
  std::string text = old;
  if (Edit(19, 48, 14, 15, "", kEnterEsc, text) == KEY_ESCAPE) {
    Clear();
    return;
  }
  Write(kTechSupportOffset, Fit(text, kTechSupportWidth), old);
  Confirm(28, "Tech Support Number Updated.");
}

void UserPrinterScreen() {
  Reload();
  // The old values are kept apart from the edited copies; Write needs both to see which field
  // changed.
  const std::string oldUser = ReadSetting(kUserOffset, kUserWidth);
  const std::string oldPrinter = ReadSetting(kPrinterOffset, kPrinterWidth);
  std::string user = oldUser;
  std::string printer = oldPrinter;
  DrawFrame();
  DrawTitle(25, " Change User/Printer Defaults ");
  DrawNotice(" Enter or change the default settings for the USER/ ",
             " COMPANY Name which appears in the middle of the    ",
             " Menu and the PRINTER which is on the right side.   ");
  SetColours(11, 0);
  DrawBox(15, 11, 60,
          {"    Old User/Company Name : _______________________________ ",
           " Change User/Company Name :                                 ",
           "         Old Printer Name : ___________________             ",
           "      Change Printer Name :                                 "});
  SetColours(3, 0);
  WriteAt(16, 39, user);
  WriteAt(18, 39, printer);
  int field = 0;
  for (;;) {
    int key =
        field == 0 ? Edit(17, 39, 31, 32, "", kEnterEscDown, user) : Edit(19, 39, 20, 21, "", kEnterEscUp, printer);
    if (key == KEY_ESCAPE) return;
    // The user field is left by Enter or Down, and both lead to the printer. From there Up goes
    // back and Enter ends the loop to save, so Enter in the first field does not save yet.
    if (field == 0) {
      field = 1;
    } else if (key == KEY_UP) {
      field = 0;
    } else {
      break;
    }
  }
  // With only the printer changed, the user name is not written, and one saved meanwhile by
  // another administrator survives.
  Write(kUserOffset, Fit(user, kUserWidth), oldUser);
  Write(kPrinterOffset, Fit(printer, kPrinterWidth), oldPrinter);
  Confirm(16, "Default Company/User And Printer Details Updated.");
}

void OtherDefaultsScreen() {
  Reload();
  std::string background = ReadSetting(kBackgroundOffset, 1);
  std::string saver = ReadSetting(kScreenSaverOnOffset, 1);
  std::string delay = ReadSetting(kScreenSaverDelayOffset, kScreenSaverDelayWidth);
  // This setting is stored the other way round: "0" means that wrapping is on. The table below and
  // the save at the end both turn it over.
  std::string wrap = ReadSetting(kMenuWrapOffOffset, 1);
  std::string bulletin = ReadSetting(kBulletinOffset, 1);
  // The values are held as the administrator types them. The background is stored as one character
  // and shown as its code; the cast to unsigned char keeps codes above 127 from coming out
  // negative.
  std::string values[5] = {
      background.empty() ? "0" : std::to_string(static_cast<unsigned char>(background[0])),
      saver == "0" ? "OFF" : "ON",
      delay,
      wrap == "0" ? "ON" : "OFF",
      bulletin == "0" ? "OFF" : "ON",
  };
  DrawFrame();
  DrawTitle(28, " Change Other Defaults ");
  DrawNotice(" Enter or change the default settings for the       ",
             " options below.                                     ", std::string(52, ' '));
  SetColours(11, 0);
  DrawBox(15, 11, 60,
          {"  Tiled Background Character (ASCII) : ___ _  [___ _]       ",
           "                 Screen Saver ON/OFF : ___    [___]         ",
           "        Screen Saver Delay (MINUTES) : ____   [____]        ",
           "                    Menu Wrap ON/OFF : ___    [___]         ",
           "              Bulletin Board ON/OFF  : ___    [___]         "});
  SetColours(3, 0);
  WriteAt(16, 59, values[0]);
  WriteAt(16, 63, background.empty() ? " " : background);
  // The stored values stay in the brackets at column 59 while the edits run at column 51, so old
  // and new can be compared.
  for (int i = 1; i < 5; i++) WriteAt(16 + i, 59, values[i]);
  // The letters of ON and OFF in both cases. The filter still lets through texts such as "NO", so
  // the whole word is checked after the edit.
  const std::string onOff = "OoFfNn";
  int field = 0;
  for (;;) {
    int row = 16 + field;
    int key;
    if (field == 0) {
      key = Edit(row, 51, 3, 4, "0123456789", kEnterEscDown, values[0]);
      int code = NumberValue(values[0]);
      // Codes 32 to 254 are accepted. The test stands before the exit key is looked at, so the
      // field is asked again whichever key ended the edit.
      if (code < 32 || code > 254) {
        values[0].clear();
        WriteAt(16, 51, "___ _");
        continue;
      }
      // Five blanks clear the number, the gap and the sample character before the new ones are
      // drawn, so a shorter number leaves no old digit behind.
      WriteAt(16, 51, "     ");
      WriteAt(16, 51, values[0]);
      WriteAt(16, 55, std::string(1, static_cast<char>(code)));
    } else if (field == 2) {
      key = Edit(row, 51, 4, 5, "0123456789", kEnterEscUpDown, values[2]);
      // Keeps the last four digits behind leading zeros: "5" becomes "00005" and then "0005", and
      // an empty entry becomes "0000".
      values[2] = ("0000" + values[2]).substr(("0000" + values[2]).size() - 4);
      WriteAt(18, 51, "     ");
      WriteAt(18, 51, values[2]);
    } else {
      key = Edit(row, 51, 3, 4, onOff, field == 4 ? kEnterEscUp : kEnterEscUpDown, values[field]);
      std::string upper = UpperCase(values[field]);
      if (upper != "ON" && upper != "OFF") continue;
      // Kept in capitals because the save compares with "ON" exactly.
      values[field] = upper;
      // Without the blanks, changing OFF to ON would leave an "F" on the screen.
      WriteAt(row, 51, "    ");
      WriteAt(row, 51, upper);
    }
    if (key == KEY_ESCAPE) return;
    // Up is not among the exit keys of field 0, so the index cannot fall below 0.
    if (key == KEY_UP) {
      field--;
    } else if (field < 4) {
      field++;
    } else {
      break;
    }
  }
  Write(kBackgroundOffset, std::string(1, static_cast<char>(NumberValue(values[0]))), background);
  // The words are turned back into the stored form before Write compares them: a stored "1" was
  // shown as ON, becomes "1" again and is not written.
  Write(kScreenSaverOnOffset, values[1] == "ON" ? "1" : "0", saver);
  Write(kScreenSaverDelayOffset, values[2], delay);
  Write(kMenuWrapOffOffset, values[3] == "ON" ? "0" : "1", wrap);
  Write(kBulletinOffset, values[4] == "ON" ? "1" : "0", bulletin);
  Confirm(26, "Other Default Details Updated.");
}
