// The interpreter against the DOS command interpreter: each case is a tree
// of files, a batch file run in it, and the tree and terminal text after.
// The same table runs through DOSBox when it is installed, all cases in one
// start, and the trees it leaves must be the ones given (or, where this
// interpreter departs from DOS on purpose, the DOS tree given beside, or
// where DOSBox's shell departs from MS-DOS, DOSBox's tree). Only the trees
// are compared there: DOSBox's screen cannot be read, and its shell puts
// the screen back after the first redirection of a "command /c" whose
// output is redirected.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "common/text.h"
#include "tests/harness/temp_dir.h"

namespace {

// A tree of files: a path below the root ("SUB/A.TXT") and its bytes; a
// path ending in "/" is a directory.
using Tree = std::map<std::string, std::string>;

struct DosCase {
  const char* name;
  Tree before;
  const char* batch;     // RUN.BAT, lines ended with CR LF
  Tree after;            // the whole tree afterwards, RUN.BAT left out
  const char* terminal;  // what the terminal shows (both outputs); nullptr: not checked
  // Where this interpreter departs from DOS on purpose (see qxmenu-script(5),
  // DIFFERENCES FROM DOS), the tree DOS leaves; DOSBox must leave it too.
  const Tree* dosAfter = nullptr;
  // Where DOSBox's own shell departs from MS-DOS, the tree DOSBox leaves
  // (the row's comment says how MS-DOS differs).
  const Tree* dosBoxAfter = nullptr;
};

const Tree kNothing = {};
const Tree kSelfDeleteInDos = {};
// DOSBox 0.74 runs only the first command of a pipe, with the last
// redirection of the whole line.
const Tree kPipesInDosBox = {{"A.TXT", "a"}, {"S.TXT", "hi\r\n"}, {"T.TXT", "x\r\n"}};
// DOSBox writes its message for a missing program into the redirection.
const Tree kMissingProgramInDosBox = {{"HELLO", "#!/bin/sh\necho hello\n"}, {"H.TXT", "Illegal command: hello.\r\n"}};
const Tree kNoProgramsInDosBox = {{"BIN/", ""},
                                  {"BIN/hello", "#!/bin/sh\necho hello\n"},
                                  {"H1.TXT", "Illegal command: HELLO.\r\n"},
                                  {"H2.TXT", "Illegal command: Hello.Exe.\r\n"}};
// DOSBox 0.74 copies into a file named as the missing directory.
const Tree kDosBoxMakesAFile = {{"A.TXT", "A\r\n"}, {"NODIR", "A\r\n"}, {"SUB/", ""}, {"SUB/A.TXT", "A\r\n"}};

const std::vector<DosCase>& Cases() {
  static const std::vector<DosCase> cases = {
      // MS-DOS keeps the blank before ">" ("first \r\n"); DOSBox and this
      // interpreter drop it (qxmenu-script(5)'s differences), here and below.
      {"echo_redirection",
       {},
       "@echo off\r\necho first > OUT.TXT\r\necho second >> OUT.TXT\r\necho.>>OUT.TXT\r\n",
       {{"OUT.TXT", "first\r\nsecond\r\n\r\n"}},
       ""},
      {"if_exist_goto_set",
       {{"FLAG", "x"}},
       "@echo off\r\nif exist FLAG goto found\r\necho wrong > RESULT\r\ngoto end\r\n:found\r\n"
       "if not exist NOTHERE echo right > RESULT\r\nset QXTEST=3;2;\r\necho %QXTEST% > VALUE\r\nset QXTEST=\r\n"
       "echo [%QXTEST%] >> VALUE\r\n:END\r\n",
       {{"FLAG", "x"}, {"RESULT", "right\r\n"}, {"VALUE", "3;2;\r\n[]\r\n"}},
       ""},
      // DOSBox says "Label NOWHERE not found.", MS-DOS "Label not found".
      {"missing_label_stops",
       {},
       "@echo off\r\ngoto nowhere\r\necho after > RESULT\r\n",
       {},
       "Label not found - NOWHERE\r\n"},
      {"del_wildcards_copy_cd",
       {{"MENA001.BAT", "a"}, {"MENA002.BAT", "b"}, {"KEEP.TXT", "k"}, {"SUB/", ""}},
       "@echo off\r\ndel MENA*.BAT\r\ncopy KEEP.TXT SUB > nul\r\ncd SUB\r\ncopy KEEP.TXT AGAIN.TXT > nul\r\n"
       "copy \\KEEP.TXT THIRD.TXT > nul\r\n",
       {{"KEEP.TXT", "k"}, {"SUB/", ""}, {"SUB/KEEP.TXT", "k"}, {"SUB/AGAIN.TXT", "k"}, {"SUB/THIRD.TXT", "k"}},
       ""},
      {"call_returns_chain_does_not",
       {{"SUB.BAT", "@echo in sub >> LOG\r\n"}, {"OTHER.BAT", "@echo in other >> LOG\r\n"}},
       "@echo off\r\ncall SUB\r\necho back >> LOG\r\nOTHER\r\necho never >> LOG\r\n",
       {{"SUB.BAT", "@echo in sub >> LOG\r\n"},
        {"OTHER.BAT", "@echo in other >> LOG\r\n"},
        {"LOG", "in sub\r\nback\r\nin other\r\n"}},
       ""},
      {"percent_signs",
       {},
       "@echo off\r\necho 100% done > P1.TXT\r\necho a%1b > P2.TXT\r\necho 50%% > P3.TXT\r\n"
       "echo %NOSUCHVARIABLE%x > P4.TXT\r\n",
       {{"P1.TXT", "100 done\r\n"}, {"P2.TXT", "ab\r\n"}, {"P3.TXT", "50%\r\n"}, {"P4.TXT", "x\r\n"}},
       ""},
      // "echo on > F" and "echo off > F" switch echo and leave F empty; a
      // bare echo tells the state. MS-DOS shows an empty line before each
      // line it echoes; DOSBox and this interpreter do not.
      {"echo_switches_and_bare_echo",
       {},
       "echo on > E1.TXT\r\n@echo off > E2.TXT\r\necho > E3.TXT\r\necho\r\n",
       {{"E1.TXT", ""}, {"E2.TXT", ""}, {"E3.TXT", "ECHO is off.\r\n"}},
       "C:\\>echo on > E1.TXT\r\nECHO is off.\r\n"},
      // The redirection of a remark, of a false condition, of set and of
      // goto is made all the same.
      {"redirections_made_when_nothing_runs",
       {},
       "@echo off\r\nrem note > R1.TXT\r\nif exist NONE.TXT echo y > R2.TXT\r\nif not exist NONE.TXT echo n > R3.TXT\r\n"
       "set QXTEST=a > R4.TXT\r\necho [%QXTEST%] > R5.TXT\r\ngoto end > R6.TXT\r\n:end\r\nset QXTEST=\r\n",
       {{"R1.TXT", ""}, {"R2.TXT", ""}, {"R3.TXT", "n\r\n"}, {"R4.TXT", ""}, {"R5.TXT", "[a]\r\n"}, {"R6.TXT", ""}},
       ""},
      {"if_exist_null_device",
       {{"SUB/", ""}},
       "@echo off\r\nif exist nul echo a > N1.TXT\r\nif exist SUB\\nul echo b > N2.TXT\r\n"
       "if exist NOSUB\\nul echo c > N3.TXT\r\nif not exist NOSUB\\NUL echo d > N4.TXT\r\n",
       {{"SUB/", ""}, {"N1.TXT", "a\r\n"}, {"N2.TXT", "b\r\n"}, {"N3.TXT", ""}, {"N4.TXT", "d\r\n"}},
       ""},
      // "nul" with any extension, in any directory, is the null device: a
      // file of that name is neither written, copied onto nor deleted, and
      // del refuses the device as DOS does.
      {"nul_with_an_extension",
       {{"NUL.TXT", "kept"}, {"SUB/", ""}, {"SUB/NUL.EXT", "kept"}, {"A.TXT", "a"}},
       "@echo off\r\necho y > nul.txt\r\necho y >> SUB\\nul.ext\r\ncopy A.TXT Nul.Txt > nul\r\n"
       "del nul\r\ndel nul.txt\r\ndel SUB\\NUL.EXT\r\n",
       {{"NUL.TXT", "kept"}, {"SUB/", ""}, {"SUB/NUL.EXT", "kept"}, {"A.TXT", "a"}},
       "Access denied - nul\r\nAccess denied - nul.txt\r\nAccess denied - SUB\\NUL.EXT\r\n"},
      // The caller's echo state comes back after a call that turned it on.
      {"echo_state_back_after_call",
       {{"CHILD.BAT", "@echo on\r\n"}},
       "@echo off\r\ncall CHILD\r\necho > E.TXT\r\n",
       {{"CHILD.BAT", "@echo on\r\n"}, {"E.TXT", "ECHO is off.\r\n"}},
       ""},
      // A called batch starts with the caller's state, and the redirection
      // of the call is made but takes nothing of the called batch's output.
      {"echo_state_in_a_call",
       {{"CHILD.BAT", "@echo > CHILD1.TXT\r\n@echo on\r\n@echo > CHILD2.TXT\r\n@echo in child\r\n"}},
       "@echo off\r\ncall CHILD > CALL.TXT\r\necho > E.TXT\r\nif exist CHILD2.TXT echo on > ON.TXT\r\n"
       "@echo > E2.TXT\r\n",
       {{"CHILD.BAT", "@echo > CHILD1.TXT\r\n@echo on\r\n@echo > CHILD2.TXT\r\n@echo in child\r\n"},
        {"CHILD1.TXT", "ECHO is off.\r\n"},
        {"CHILD2.TXT", "ECHO is on.\r\n"},
        {"CALL.TXT", ""},
        {"E.TXT", "ECHO is off.\r\n"},
        {"ON.TXT", ""},
        {"E2.TXT", "ECHO is on.\r\n"}},
       "in child\r\n"},
      // MS-DOS joins the files of a "+" as text and ends the result with a
      // Ctrl+Z (C.TXT and D.TXT); DOSBox and this interpreter join them byte
      // for byte.
      {"copy_wildcards_and_plus",
       {{"A.TXT", "A\r\n"}, {"B.TXT", "B\r\n"}, {"SUB/", ""}},
       "@echo off\r\ncopy A.TXT+B.TXT C.TXT > nul\r\ncopy *.TXT SUB > nul\r\ncopy B.TXT+A.TXT SUB\\D.TXT > nul\r\n",
       {{"A.TXT", "A\r\n"},
        {"B.TXT", "B\r\n"},
        {"C.TXT", "A\r\nB\r\n"},
        {"SUB/", ""},
        {"SUB/A.TXT", "A\r\n"},
        {"SUB/B.TXT", "B\r\n"},
        {"SUB/C.TXT", "A\r\nB\r\n"},
        {"SUB/D.TXT", "B\r\nA\r\n"}},
       ""},
      // A TAB separates words as a blank does.
      {"tabs_separate_words",
       {{"A.TXT", "A\r\n"}},
       "@echo off\r\ncopy\tA.TXT\tB.TXT > nul\r\nif\texist B.TXT\techo yes>C.TXT\r\n",
       {{"A.TXT", "A\r\n"}, {"B.TXT", "A\r\n"}, {"C.TXT", "yes\r\n"}},
       ""},
      // A switch may follow COPY without a blank.
      {"copy_with_a_switch_attached",
       {{"A.TXT", "A\r\n"}, {"B.TXT", "B\r\n"}},
       "@echo off\r\ncopy/b A.TXT+B.TXT C.TXT > nul\r\nCOPY/Y A.TXT D.TXT > nul\r\n",
       {{"A.TXT", "A\r\n"}, {"B.TXT", "B\r\n"}, {"C.TXT", "A\r\nB\r\n"}, {"D.TXT", "A\r\n"}},
       ""},
      // A target ending in a backslash names a directory: one that is
      // missing is refused ("Path not found"), as cmd.exe refuses it.
      // DOSBox's shell makes a file of that name instead.
      {"copy_into_a_missing_directory",
       {{"A.TXT", "A\r\n"}, {"SUB/", ""}},
       "@echo off\r\ncopy A.TXT NODIR\\ > nul\r\ncopy A.TXT SUB\\ > nul\r\n",
       {{"A.TXT", "A\r\n"}, {"SUB/", ""}, {"SUB/A.TXT", "A\r\n"}},
       nullptr,
       nullptr,
       &kDosBoxMakesAFile},
      {"a_directory_per_drive",
       {{"D/", ""}, {"D/X/", ""}},
       "@echo off\r\ncd D:\\X\r\ncd D:\r\necho here > HERE.TXT\r\nD:\r\necho there > THERE.TXT\r\nC:\r\n"
       "echo back > BACK.TXT\r\necho far > D:FAR.TXT\r\n",
       {{"D/", ""},
        {"D/X/", ""},
        {"HERE.TXT", "here\r\n"},
        {"D/X/THERE.TXT", "there\r\n"},
        {"BACK.TXT", "back\r\n"},
        {"D/X/FAR.TXT", "far\r\n"}},
       "D:\\X\r\n"},
      // The empty entry of PATH is not the current directory. MS-DOS shows
      // "Bad command or file name" on the screen and leaves H.TXT empty;
      // DOSBox writes its message into H.TXT.
      {"an_empty_path_entry_names_nothing",
       {{"HELLO", "#!/bin/sh\necho hello\n"}},
       "@echo off\r\nset PATH=:/usr/bin:/bin\r\nhello > H.TXT\r\ndel NOSUCH.TXT\r\n",
       {{"HELLO", "#!/bin/sh\necho hello\n"}, {"H.TXT", ""}},
       "Bad command or file name - hello\r\nFile not found - NOSUCH.TXT\r\n",
       nullptr,
       &kMissingProgramInDosBox},
      {"cd_forms_and_parameters",
       {{"SUB/", ""}, {"P.BAT", "@echo %0 %1 %2 [%3] > \\ARGS.TXT\r\n"}},
       "@echo off\r\ncd SUB\r\ncd..\r\necho a > A.TXT\r\ncd SUB\r\ncd\\\r\necho b > B.TXT\r\ncall P x y\r\n",
       {{"SUB/", ""},
        {"P.BAT", "@echo %0 %1 %2 [%3] > \\ARGS.TXT\r\n"},
        {"A.TXT", "a\r\n"},
        {"B.TXT", "b\r\n"},
        {"ARGS.TXT", "P x y []\r\n"}},
       ""},
      // A program on PATH is found whatever the case of its name, and a
      // DOS name with .EXE finds it without. DOS finds no program here:
      // MS-DOS shows "Bad command or file name" and leaves the files empty,
      // DOSBox writes its message into them.
      {"path_lookup_in_any_case",
       {{"BIN/", ""}, {"BIN/hello", "#!/bin/sh\necho hello\n"}},
       "@echo off\r\nset PATH=BIN\r\nHELLO > H1.TXT\r\nHello.Exe > H2.TXT\r\n",
       {{"BIN/", ""}, {"BIN/hello", "#!/bin/sh\necho hello\n"}, {"H1.TXT", "hello\n"}, {"H2.TXT", "hello\n"}},
       "",
       nullptr,
       &kNoProgramsInDosBox},
      // The interpreter's own commands in pipes, as MS-DOS runs them: del
      // deletes, and the output of a command redirected inside a pipe goes
      // to its file. DOSBox has no pipes (see kPipesInDosBox).
      {"built_ins_in_pipes",
       {{"A.TXT", "a"}},
       "@echo off\r\necho hi | sort > S.TXT\r\necho y | del A.TXT\r\necho x > T.TXT | sort\r\n",
       {{"S.TXT", "hi\r\n"}, {"T.TXT", "x\r\n"}},
       "",
       nullptr,
       &kPipesInDosBox},
      // Kept on purpose: quotes group a redirection's name (only the
      // administrator's line can hold a quote). DOS creates nothing.
      {"quoted_redirection_target",
       {},
       "@echo off\r\necho x > \"OUT 1.TXT\"\r\n",
       {{"OUT 1.TXT", "x\r\n"}},
       nullptr,
       &kNothing},
      // The end of a hand-off's temporary batch as the menu program writes
      // it (less its cls and set): wait for delbat.bat, write it, go back,
      // pass control to it, and it deletes the temporary batch.
      {"hand_off_tail",
       {{"MENA001.BAT", "x"}, {"SUB/", ""}},
       "@echo off\r\ncd SUB\r\necho option > OPTION.TXT\r\n:repeat\r\nif exist C:\\delbat.bat goto repeat\r\n"
       "echo @echo off > C:\\delbat.bat\r\necho del C:\\MENA001.BAT >> C:\\delbat.bat\r\nC:\r\n"
       "cd \\\r\ndelbat\r\necho never > NEVER.TXT\r\n",
       {{"SUB/", ""}, {"SUB/OPTION.TXT", "option\r\n"}, {"delbat.bat", "@echo off\r\ndel C:\\MENA001.BAT\r\n"}},
       ""},
      // DOS reads the batch file line by line and stops when it is gone.
      {"the_whole_file_is_read_first",
       {},
       "@echo off\r\ndel RUN.BAT\r\necho still here > RESULT\r\n",
       {{"RESULT", "still here\r\n"}},
       nullptr,
       &kSelfDeleteInDos},
  };
  return cases;
}

// Reads a tree from a directory, RUN.BAT left out.
void ReadTree(const std::string& root, const std::string& below, Tree* tree) {
  DIR* d = opendir((root + "/" + below).c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == ".." || (below.empty() && UpperCase(name) == "RUN.BAT")) continue;
    std::string path = below + name;
    struct stat st;
    if (stat((root + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      (*tree)[path + "/"] = "";
      ReadTree(root, path + "/", tree);
    } else {
      std::ifstream in(root + "/" + path, std::ios::binary);
      std::stringstream s;
      s << in.rdbuf();
      (*tree)[path] = s.str();
    }
  }
  closedir(d);
}

// The same tree with every name in capitals, as DOS names compare.
Tree Capitals(const Tree& tree) {
  Tree out;
  for (const auto& [path, bytes] : tree) out[UpperCase(path)] = bytes;
  return out;
}

// Writes a tree into a directory; a script ("#!") may be run.
void WriteTree(const std::string& root, const Tree& tree) {
  for (const auto& [path, bytes] : tree) {
    if (path.back() == '/') {
      mkdir((root + "/" + path).c_str(), 0755);
    } else {
      std::ofstream(root + "/" + path, std::ios::binary) << bytes;
      if (bytes.compare(0, 2, "#!") == 0) chmod((root + "/" + path).c_str(), 0755);
    }
  }
}

// Writes a whole tree as text, for a failure message.
std::string Show(const Tree& tree) {
  std::string text;
  for (const auto& [path, bytes] : tree) text += "  " + path + " = \"" + bytes + "\"\n";
  return text;
}

class DosCases : public TempDirTest, public ::testing::WithParamInterface<DosCase> {};

TEST_P(DosCases, TreeAndTerminal) {
  const DosCase& c = GetParam();
  WriteTree(dir, c.before);
  Write("RUN.BAT", c.batch);
  std::string path = getenv("PATH");
  setenv("QXDRIVES", ("C:" + dir + ";D:" + dir + "/D").c_str(), 1);
  // Both outputs go to one file, as both reach the terminal.
  std::string captured = dir + "/../" + dir.substr(dir.rfind('/') + 1) + ".terminal";
  fflush(stdout);
  int savedOut = dup(1), savedErr = dup(2);
  int fd = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  dup2(fd, 2);
  close(fd);
  BatchState state;
  RunBatchFile(state, "RUN.BAT");
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);
  std::ifstream in(captured, std::ios::binary);
  std::stringstream terminal;
  terminal << in.rdbuf();
  unlink(captured.c_str());
  unsetenv("QXDRIVES");
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  Tree after;
  ReadTree(dir, "", &after);
  EXPECT_EQ(after, c.after) << "the tree left:\n" << Show(after);
  if (c.terminal) {
    EXPECT_EQ(terminal.str(), c.terminal);
  }
}

INSTANTIATE_TEST_SUITE_P(Batch, DosCases, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<DosCase>& info) { return std::string(info.param.name); });

// Runs a command with a time limit; its exit status, or -1.
int RunWithLimit(const std::string& command, int seconds) {
  std::string line = "timeout -k 5 " + std::to_string(seconds) + " " + command + " > /dev/null 2>&1";
  int status = system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DosBox : public ScratchDirTest {};

TEST_F(DosBox, SameTreesAsDos) {
  if (system("command -v dosbox > /dev/null 2>&1") != 0) GTEST_SKIP() << "dosbox is not installed";
  // Each case in a directory of its own, mounted as C: (and its D as D:)
  // in turn by one DOSBox start.
  // A first file tells that DOSBox came up at all.
  mkdir((dir + "/up").c_str(), 0755);
  std::string autoexec = "mount c \"" + dir + "/up\"\r\necho up > C:\\UP.TXT\r\n";
  std::vector<const DosCase*> run;
  for (const DosCase& c : Cases()) {
    std::string root = dir + "/" + c.name;
    mkdir(root.c_str(), 0755);
    mkdir((root + "/D").c_str(), 0755);
    WriteTree(root, c.before);
    std::ofstream(root + "/RUN.BAT", std::ios::binary) << c.batch;
    // A case may set PATH; DOSBox's own programs (mount) are on Z:.
    autoexec += "set PATH=Z:\\\r\nmount -u c\r\nmount -u d\r\nmount c \"" + root + "\"\r\nmount d \"" + root +
                "/D\"\r\nc:\r\ncd \\\r\n" + "call RUN.BAT\r\n";
    run.push_back(&c);
  }
  std::ofstream(dir + "/dosbox.conf") << "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n[cpu]\ncycles=max\n"
                                      << "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n"
                                      << "[sblaster]\nsbtype=none\n[gus]\ngus=false\n[autoexec]\n"
                                      << autoexec << "set PATH=Z:\\\r\nmount -u c\r\nmount c \"" << dir
                                      << "/up\"\r\necho done > C:\\DONE.TXT\r\nexit\r\n";
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // Its own settings go into the scratch directory, not the user's home.
  int status = RunWithLimit("env HOME='" + dir + "' dosbox -conf '" + dir + "/dosbox.conf' -exit", 60);
  if (access((dir + "/up/UP.TXT").c_str(), F_OK) != 0) GTEST_SKIP() << "dosbox is installed but could not start here";
  ASSERT_EQ(status, 0) << "dosbox did not run to its end";
  ASSERT_EQ(access((dir + "/up/DONE.TXT").c_str(), F_OK), 0) << "a case ended DOSBox's own batch";
  for (const DosCase* c : run) {
    std::string root = dir + "/" + c->name;
    Tree after;
    ReadTree(root, "", &after);
    Tree expected = c->dosBoxAfter ? *c->dosBoxAfter : c->dosAfter ? *c->dosAfter : c->after;
    // The D drive's directory is made for every case.
    expected["D/"] = "";
    EXPECT_EQ(Capitals(after), Capitals(expected)) << c->name << ": the tree DOS left:\n" << Show(after);
  }
}

}  // namespace
