// The manual pages name every exit status that the programs can end with:
// the statuses are read from the programs' own lists and from runs of the
// programs, the names from the EXIT STATUS sections of the pages as built.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tests/harness/temp_dir.h"

namespace {

const std::string kBuild = QX_BUILD_DIR;
const std::string kSource = QX_SOURCE_DIR;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The EXIT STATUS section of a manual page, with the troff requests left in.
std::string ExitStatusSection(const std::string& page) {
  std::string text = ReadText(kBuild + "/man/" + page);
  size_t start = text.find(".SH EXIT STATUS");
  if (start == std::string::npos) return "";
  size_t end = text.find("\n.SH", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The values of the constants of a header whose names start with prefix.
std::set<int> ConstantsOf(const std::string& header, const std::string& prefix) {
  std::set<int> values;
  std::string text = ReadText(kSource + "/" + header);
  std::regex constant("constexpr int " + prefix + "[A-Z_]* = ([0-9]+);");
  for (auto m = std::sregex_iterator(text.begin(), text.end(), constant); m != std::sregex_iterator(); ++m)
    values.insert(std::stoi((*m)[1]));
  return values;
}

// The exit status of a command run without a terminal.
int StatusOf(const std::string& command) {
  int status = system(("setsid -w sh -c '" + command + "' < /dev/null > /dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The statuses that the section does not name (as a number of its own).
std::string Unnamed(const std::string& section, const std::set<int>& statuses) {
  std::string missing;
  for (int status : statuses) {
    std::regex word("(^|[^0-9])" + std::to_string(status) + "([^0-9]|$)");
    if (!std::regex_search(section, word)) missing += " " + std::to_string(status);
  }
  return missing;
}

class ManualPages : public ScratchDirTest {};

TEST_F(ManualPages, NameEveryExitStatusOfThePrograms) {
  std::set<int> menuqx = ConstantsOf("handoff/exit_status.h", "EXIT_");
  ASSERT_GE(menuqx.size(), 10u) << "the list of MENUQX's statuses was not read";
  menuqx.insert(StatusOf(kBuild + "/MENUQX --version"));
  menuqx.insert(StatusOf(kBuild + "/MENUQX x"));

  std::set<int> menu = ConstantsOf("launcher/launcher.h", "LAUNCHER_");
  ASSERT_GE(menu.size(), 5u) << "the list of the launcher's statuses was not read";
  Write("good.mnu", "%Main\nA\n  ls\n");
  Write("bad.mnu", "Stray\n%Main\nA\n  ls\n");
  for (const char* script : {"good", "bad", "missing"})
    menu.insert(StatusOf("cd " + dir + " && " + kBuild + "/menu --check " + script));
  menu.insert(StatusOf(kBuild + "/menu --help"));
  menu.insert(StatusOf(kBuild + "/menu --bogus"));
  EXPECT_EQ(menu.count(2), 1u) << "an unreadable script gives --check status 2";

  std::set<int> menusup;
  for (const char* args : {"--help", "--version", "--bogus", ""})
    menusup.insert(StatusOf("cd " + dir + " && " + kBuild + "/menusup " + args));
  EXPECT_EQ(menusup, (std::set<int>{0, 1, 64})) << "help, usage, and no terminal";

  EXPECT_EQ(Unnamed(ExitStatusSection("MENUQX.1"), menuqx), "") << "MENUQX(1) does not name these";
  EXPECT_EQ(Unnamed(ExitStatusSection("menu.1"), menu), "") << "menu(1) does not name these";
  EXPECT_EQ(Unnamed(ExitStatusSection("menusup.8"), menusup), "") << "menusup(8) does not name these";
}

}  // namespace
