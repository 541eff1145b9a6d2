// The hand-off batch files.
#include "menu/handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "batch/batch.h"
#include "common/codepage.h"
#include "common/file_io.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "handoff/dir_wait.h"
#include "handoff/handoff_files.h"
#include "handoff/held_channel.h"
#include "menu/audit.h"
#include "menu/errors.h"
#include "menu/exit.h"
#include "menu/menu_prep.h"
#include "menu/palette.h"
#include "menu/screen/prompts.h"
#include "menu/screen/window.h"
#include "menu/startup.h"
#include "names/dos_files.h"
#include "script/prompt_marker.h"
#include "script/script.h"

HandOffState gHandOff;

namespace {

const char kCrLf[] = "\r\n";

// The channel to the launcher that started this run (-1: none), read once.
int Channel() {
  static int channel = HeldChannelFromEnvironment();
  return channel;
}

// Creates a file of the current directory exclusively and held, private to
// its owner, and hands it on to the launcher; -1 when it exists already
// (errno EEXIST) or cannot be made.
int CreateExclusive(const std::string& name, const char* role, std::string* path) {
  if (!ResolveDosName(name, false, path)) {
    errno = ENOENT;
    return -1;
  }
  HeldFile held;
  if (!CreateHeld(*path, &held)) return -1;
  SendHeld(Channel(), role, held);
  return held.fd;
}

// The notes about other sessions' files go to the launcher, which shows
// them when the menu is back.
void PassOnNotes() {
  for (const std::string& note : TakeNotes()) SendNote(Channel(), note);
}

// Tells that the batch could not be written and ends the run; nothing of
// it is left to run.
[[noreturn]] void HandOffFailed(const std::string& what, int error) {
  if (!gHandOff.batchPath.empty()) unlink(gHandOff.batchPath.c_str());
  gHandOff.batchPath.clear();
  std::string lines[9];
  lines[0] = "                   ----- Error Reported -----";
  lines[3] = "  The commands of this option could not be written to " + what + ":";
  lines[5] = std::string(14, ' ') + strerror(error);
  lines[7] = "  Nothing was run. Press a key to leave the menu.";
  ShowMessageBox(lines);
  SetColours(7, 0);
  ClearScreen();
  EndMenuProgram(EXIT_HANDOFF_FAILED);
}

// Creates the temporary batch under a free name; a name taken meanwhile
// by someone else gives the next free one.
int CreateTemporaryBatch() {
  for (int attempt = 0; attempt < 100; attempt++) {
    gHandOff.batchName = UniqueBatchName("");
    int fd = CreateExclusive(gHandOff.batchName, kRoleBatch, &gHandOff.batchPath);
    if (fd >= 0) return fd;
    if (errno != EEXIST) HandOffFailed(gHandOff.batchName, errno);
  }
  HandOffFailed("a temporary batch file", EEXIST);
}

// Writes the text; the file stays open, and held, until the run ends. A
// failure ends the run. The batch files are read back on this machine
// within moments and then removed, so they are not synced to disk: a full
// disk or a file-size limit fails the write itself, and a sync cost more
// than the rest of the hand-off together.
void Finish(int fd, const std::string& text) {
  bool ok = WriteAll(fd, text);
  if (!ok) HandOffFailed(gHandOff.batchName, errno);
}

// True when NAME is this user's regular file and holds TEXT: the copy made
// it, not another session whose file stood there.
bool HoldsOurBatch(const std::string& name, const std::string& text) {
  std::string path, bytes;
  struct stat st;
  if (!ResolveDosName(name, true, &path) || lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  return ReadWholeFile(path, &bytes, text.size() + 1) && bytes == text;
}

// Turns the mouse reports off before anything is handed on: the commands
// that run next get no reports.
void StopReports() {
  StopMouse();
  FlushScreen();
}

// True when a file of the current directory of that name (in any case) is
// there and is not this user's.
bool AnotherAccountsFile(const std::string& name) {
  std::string path;
  struct stat st;
  return ResolveDosName(name, true, &path) && lstat(path.c_str(), &st) == 0 && st.st_uid != geteuid();
}

// The "!" path: the batch becomes MENXXXX.BAT and the run ends for good.
[[noreturn]] void HandOffFinal(int fd, const std::string& text) {
  StopReports();
  Finish(fd, text);
  BatchState copy;
  copy.echoOn = false;
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Another account's MENXXXX.BAT (in a sticky directory it stays) cannot be
  // replaced: the launcher runs the batch it holds, and the copy, which
  // would only fail with a message, is not tried.
  if (Channel() < 0 || !AnotherAccountsFile("MENXXXX.BAT"))
    DoCopy(copy, {"copy", gHandOff.batchName, "MENXXXX.BAT"}, null);
  PassOnNotes();
  if (null >= 0) close(null);
  unlink(gHandOff.batchPath.c_str());
  gHandOff.batchPath.clear();
  // The launcher runs the batch it holds; MENXXXX.BAT is the only way
  // only for a menu program started without one. Another account's
  // MENXXXX.BAT in a sticky directory cannot be replaced, and may go the
  // moment after, which is no failure of this hand-off.
  if (Channel() < 0 && !HoldsOurBatch("MENXXXX.BAT", text)) HandOffFailed("MENXXXX.BAT", EACCES);
  SetColours(gPalette.fgWhite, gPalette.bgBlue);
  ClearScreen();
  EndMenuProgram(EXIT_HANDOFF_BANG, true);
}

// The row a note covers where the terminal shows no row 25: the bottom
// row then holds windows, and it comes back at the next key.
struct NoteCover {
  bool covering = false;
  int row = 0;
  std::string characters, attributes;
};
NoteCover gNoteCover;

// Shows a one-line message (code page 437) on the bottom row: row 25,
// which holds only the background, or a shown bottom row until the next key.
void ShowNote(const std::string& note) {
  std::string text = note.size() > 80 ? note.substr(0, 77) + "..." : note;
  if (ShownRows() < kScreenRows && !gNoteCover.covering) {
    gNoteCover.covering = true;
    gNoteCover.row = ShownRows();
    SaveBlock(gNoteCover.row, 1, 1, 80, gNoteCover.characters, gNoteCover.attributes);
  }
  PutText(ShownRows(), 1, text + std::string(80 - text.size(), ' '), Attr(gPalette.fgBlue, gPalette.bgWhite));
}

}  // namespace

std::string MenuPath() {
  return gStartup.menuDirectory == "\\" ? gStartup.menuDrive : gStartup.menuDrive + gStartup.menuDirectory;
}

void BuildHistory() {
  TopLevel().savedSelected = std::to_string(gWindow.selectedOption);
  gHandOff.history.clear();
  for (int level = 1; level <= gStack.depth; level++)
    gHandOff.history += gStack.levels[static_cast<size_t>(level)].savedSelected + ";";
}

std::string FixedLines(const std::string& menuPath, const std::string& batchName, const std::string& history,
                       const std::string& menuDrive, const std::string& menuDirectory) {
  std::string delbat = menuPath + "\\delbat.bat";
  return std::string("@echo off") + kCrLf + ":repeat" + kCrLf + "if exist " + delbat + " goto repeat" + kCrLf +
         "echo @echo off > " + delbat + kCrLf + "echo del " + menuPath + "\\" + batchName + " >> " + delbat + kCrLf +
         "cls" + kCrLf + "set HT=" + history + kCrLf + menuDrive + kCrLf + "cd " + menuDirectory + kCrLf + "delbat" +
         kCrLf;
}

std::string UniqueBatchName(const std::string& prefix) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  std::mt19937 random(static_cast<unsigned>(tv.tv_sec * 1000003u + tv.tv_usec) ^ static_cast<unsigned>(getpid()));
  return UniqueBatchName(prefix, static_cast<char>('A' + random() % 26));
}

std::string UniqueBatchName(const std::string& prefix, char letter) {
  std::string candidate;
  for (int n = 1; n <= 9999; n++) {
    char number[8];
    snprintf(number, sizeof number, "%03d", n);
    candidate = prefix + "MEN" + letter + number + ".bat";
    // Any entry takes the name: a directory or link of that name as well.
    std::string path;
    if (!ResolveDosName(candidate, true, &path)) break;
  }
  return candidate;
}

bool WaitForRunmen() {
  static const char kPhases[] = "|/-\\";
  int phase = 1;
  int attr = Attr(gPalette.fgBlue, gPalette.bgWhite);
  // The bar turns in the bottom-left corner: row 25, or row 24 on a
  // terminal of 24 rows, where the cell it covers comes back afterwards.
  int barRow = ShownRows();
  Cell corner = CellAt(barRow, 1);
  // The watch is in place before the first look: the moment the other
  // session's batch deletes the file, the wait ends.
  DirWatch watch;
  WatchDirectory(&watch, ".");
  SetWakeDescriptor(watch.fd);
  bool waiting = true;
  std::string madeBy;  // whose session, on which host, made the file
  double turn = NowSeconds();
  double started = turn, stoppedSince = -1, heldSince = -1;
  ino_t heldInode = 0;
  std::string shown;        // the text beside the bar
  std::vector<Cell> under;  // what it covers
  for (;;) {
    std::string path;
    if (!ResolveDosName("RUNMEN.BAT", true, &path)) break;
    Judgement judgement = JudgeProtocolFile(path);
    if (judgement == FILE_PASSED_OVER || judgement == FILE_UNTOLD) {
      gHandOff.runmenPassedOver = true;
      break;
    }
    if (judgement != FILE_LIVE) continue;
    if (madeBy.empty()) madeBy = HolderOf(path);
    double now = NowSeconds();
    // Whose session holds the file, and whether it is stopped: one stopped
    // for a few seconds no longer holds this choice up. It keeps its file,
    // and runs it when it goes on; this run hands its launcher a RUNMEN.BAT
    // of its own that has no name.
    Holder holder = DescribeHolder(path);
    if (!holder.stopped) stoppedSince = -1;
    if (holder.stopped && stoppedSince < 0) stoppedSince = now;
    if (holder.stopped && now - stoppedSince >= kStoppedHolderSeconds) {
      gHandOff.runmenPassedOver = true;
      AddNote("went on past RUNMEN.BAT of " + holder.user + "'s session, which is stopped");
      break;
    }
    // One RUNMEN.BAT kept held for long (another account's process holding
    // it on purpose, a hung session) holds this choice up no longer either.
    struct stat held;
    if (lstat(path.c_str(), &held) == 0 && (held.st_ino != heldInode || heldSince < 0)) {
      heldInode = held.st_ino;
      heldSince = now;
    }
    if (heldSince >= 0 && now - heldSince >= kHeldTooLongSeconds) {
      gHandOff.runmenPassedOver = true;
      AddNote("went on past RUNMEN.BAT of " + holder.user + "'s session, which kept it for " +
              std::to_string(static_cast<int>(kHeldTooLongSeconds)) + " s");
      break;
    }
    // A wait of more than a moment says what it waits for, beside the bar.
    if (now - started >= 1) {
      // user@host from the file's attribute, where it is the owner's.
      std::string madeAt = madeBy.substr(0, madeBy.find_first_of(" ,"));
      bool owners = madeAt.rfind(holder.user + "@", 0) == 0;
      std::string who = (owners ? madeAt : holder.user) + "'s session";
      std::string text = holder.stopped ? "RUNMEN.BAT of " + who + ", which is stopped: going on without it soon"
                         : holder.known ? "waiting for RUNMEN.BAT of " + who + " - Esc leaves the wait"
                                        : "RUNMEN.BAT of " + who + ", not seen on this host - Esc leaves the wait";
      if (text.size() > 77) text = text.substr(0, 77);
      text = " " + text + std::string(77 - text.size(), ' ');
      if (shown.empty() || ShownRows() != barRow) {
        under.clear();
        for (int column = 2; column <= 80; column++) under.push_back(CellAt(ShownRows(), column));
      }
      if (text != shown || ShownRows() != barRow) PutText(ShownRows(), 2, text, attr);
      shown = text;
    }
    if (now >= turn) {
      if (ShownRows() != barRow) {  // the terminal was resized
        PutText(barRow, 1, std::string(1, static_cast<char>(corner.ch)), corner.attr);
        barRow = ShownRows();
        corner = CellAt(barRow, 1);
      }
      if (phase > 4) phase = 1;
      PutText(barRow, 1, std::string(1, kPhases[phase - 1]), attr);
      phase++;
      turn = now + 0.2;
    }
    if (WaitForKeyOrTime(turn)) {
      std::string key = ReadKey();
      if (key == "\x1b" || key == "\x03" || key == "\x1c") {
        waiting = false;
        break;
      }
    }
    WaitForChange(&watch, 0, -1);
  }
  SetWakeDescriptor(-1);
  CloseWatch(&watch);
  if (barRow != kScreenRows) PutText(barRow, 1, std::string(1, static_cast<char>(corner.ch)), corner.attr);
  for (size_t i = 0; i < under.size(); i++)
    PutText(barRow, static_cast<int>(i) + 2, std::string(1, static_cast<char>(under[i].ch)), under[i].attr);
  if (!waiting) ShowNote("stopped waiting for RUNMEN.BAT of another session: nothing was run");
  return waiting;
}

void WriteHandOff() {
  gHandOff.runmenPassedOver = false;
  if (FileExists("RUNMEN.BAT") && !WaitForRunmen()) return;
  int fd = CreateTemporaryBatch();
  SetPendingBatch(gHandOff.batchPath);
  std::string menuPath = MenuPath();
  std::string text = "@del " + menuPath + "\\runmen.bat > nul" + kCrLf;
  const MenuOption* option = OptionAt(gMenu.currentMenu, gWindow.selectedOption);
  int count = option ? CommandCount(*option) : 0;
  std::vector<std::string> handedOff;
  for (int c = 1; c <= count; c++) {
    std::string command(CommandAt(*option, c));
    if (!command.empty() && command[0] == '!') {
      handedOff.push_back(command.substr(1));
      RecordChoice(handedOff, true);
      HandOffFinal(fd, text + command.substr(1));
    }
    if (command.empty()) break;
    handedOff.push_back(AsksForValues(command) ? ExpandPrompts(command) : command);
    text += handedOff.back() + kCrLf;
  }
  text += FixedLines(menuPath, gHandOff.batchName, gHandOff.history, gStartup.menuDrive, gStartup.menuDirectory);
  Finish(fd, text);
  // RUNMEN.BAT is one file for the whole directory: created exclusively,
  // and waited for again if another session's appeared meanwhile. One that
  // an ended session left and this user may not remove is passed over: the
  // launcher gets a RUNMEN.BAT of this run that has no name.
  std::string runmenPath;
  int runmen;
  for (;;) {
    if (gHandOff.runmenPassedOver && Channel() >= 0 && ResolveDosName("runmen.bat", false, &runmenPath)) {
      HeldFile standIn;
      if (!CreateUnnamed(runmenPath, &standIn)) HandOffFailed("runmen.bat", errno);
      SendHeld(Channel(), kRoleRunmen, standIn);
      runmen = standIn.fd;
      break;
    }
    runmen = CreateExclusive("runmen.bat", kRoleRunmen, &runmenPath);
    if (runmen >= 0) break;
    if (errno != EEXIST) HandOffFailed("runmen.bat", errno);
    if (!WaitForRunmen()) {
      // The user gave up waiting: nothing of this choice is left.
      unlink(gHandOff.batchPath.c_str());
      gHandOff.batchPath.clear();
      SetPendingBatch("");
      close(fd);
      return;
    }
    if (gHandOff.runmenPassedOver && Channel() < 0) HandOffFailed("runmen.bat", EEXIST);
  }
  StopReports();
  bool ok = WriteAll(runmen, std::string("@echo off") + kCrLf + menuPath + "\\" + gHandOff.batchName);
  if (!ok) {
    int error = errno;
    unlink(runmenPath.c_str());
    HandOffFailed("runmen.bat", error);
  }
  PassOnNotes();
  gHandOff.batchPath.clear();
  SetPendingBatch("");
  RecordChoice(handedOff, false);
  SetColours(gPalette.fgWhite, gPalette.bgBlue);
  EndMenuProgram(EXIT_HANDOFF);
}

void TakeDownNote() {
  if (!gNoteCover.covering) return;
  gNoteCover.covering = false;
  RestoreBlock(gNoteCover.row, 1, 1, 80, gNoteCover.characters, gNoteCover.attributes);
}

void ShowLauncherNote() {
  // A lookup of this run (the script, the bulletin) that found rivals.
  std::vector<std::string> lookups = TakeLookupNotes();
  if (!lookups.empty()) ShowNote(FileTextToCp437(lookups.back()));
  const char* note = getenv(kNoteVariable);
  if (!note || !*note) return;
  ShowNote(FileTextToCp437(note));
  unsetenv(kNoteVariable);
}
