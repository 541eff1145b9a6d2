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

  std::set<int> menusup = ConstantsOf("supervisor/exit_status.h", "SUP_");
  ASSERT_GE(menusup.size(), 3u) << "the list of menusup's statuses was not read";
  std::set<int> ran;
  for (const char* args : {"--help", "--version", "--bogus", ""})
    ran.insert(StatusOf("cd " + dir + " && " + kBuild + "/menusup " + args));
  EXPECT_EQ(ran, (std::set<int>{0, 4, 64})) << "help, usage, and no terminal";
  menusup.insert(ran.begin(), ran.end());

  EXPECT_EQ(Unnamed(ExitStatusSection("MENUQX.1"), menuqx), "") << "MENUQX(1) does not name these";
  EXPECT_EQ(Unnamed(ExitStatusSection("menu.1"), menu), "") << "menu(1) does not name these";
  EXPECT_EQ(Unnamed(ExitStatusSection("menusup.8"), menusup), "") << "menusup(8) does not name these";
}

// The text of a file from a heading to the next heading of the same level
// (a line starting with the same marker), "" when the heading is missing.
std::string SectionOf(const std::string& text, const std::string& heading, const std::string& marker) {
  size_t start = text.find("\n" + heading);
  if (start == std::string::npos) return "";
  size_t end = text.find("\n" + marker, start + 1 + heading.size());
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST_F(ManualPages, MenusupPageSaysHowASiteKeepsItsSettings) {
  // It says how the settings are kept: export, import, the package's
  // upgrade, and every keyword that an export writes.
  const std::string page = SectionOf(ReadText(kBuild + "/man/menusup.8"), ".SH KEEPING THE SETTINGS", ".SH");
  ASSERT_NE(page, "") << "menusup(8) has no KEEPING THE SETTINGS section";
  ASSERT_EQ(system(("cp '" + kBuild + "/MENUQX' '" + dir + "/MENUQX'").c_str()), 0);
  ASSERT_EQ(StatusOf("cd " + dir + " && " + kBuild + "/menusup --export site.txt"), 0);
  std::set<std::string> keywords;
  std::istringstream exported(Read("site.txt"));
  for (std::string line; std::getline(exported, line);)
    if (!line.empty() && line[0] != '#') keywords.insert(line.substr(0, line.find(' ')));
  keywords.insert("EXITPASSWORD");  // the exit password in clear, which an import takes
  ASSERT_GE(keywords.size(), 10u);
  std::string plain = std::regex_replace(page, std::regex("\\\\-"), "-");  // troff's \- as -
  for (const char* says : {"--export", "--import", "upgrade"})
    EXPECT_NE(plain.find(says), std::string::npos) << "menusup(8) does not say " << says;
  for (const std::string& keyword : keywords)
    EXPECT_TRUE(std::regex_search(page, std::regex("(^|[^A-Z])" + keyword + "([^A-Z]|$)")))
        << "menusup(8) does not name the setting " << keyword;
}

// What a command writes on its standard output.
std::string OutputOf(const std::string& command) {
  std::string text;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
  pclose(p);
  return text;
}

// The columns a line of UTF-8 text takes (every character of the pages and
// the help texts is one column wide).
size_t Columns(const std::string& line) {
  size_t columns = 0;
  for (unsigned char c : line)
    if ((c & 0xC0) != 0x80) columns++;
  return columns;
}

// The lines of a text wider than 80 columns.
std::string WideLines(const std::string& text) {
  std::string wide;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (Columns(line) > 80) wide += line + "\n";
  return wide;
}

const char* const kPages[] = {"menu.1", "MENUQX.1", "qxmenu-script.5", "qxmenu.conf.5", "menusup.8"};

// A page as man shows it on a terminal of 80 columns.
std::string Rendered(const std::string& page) {
  return OutputOf("LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -l '" + kBuild + "/man/" + page + "' 2>&1");
}

// Every page renders within 80 columns, and the EXIT STATUS section of each
// program's page gives every status a line of its own: the status, then
// what it means, never glued to the text around it.
TEST_F(ManualPages, EveryPageRendersAt80ColumnsWithALineForEachStatus) {
  ASSERT_EQ(system("command -v man > /dev/null"), 0) << "man is missing (make test installs man-db)";
  for (const char* page : kPages) {
    std::string text = Rendered(page);
    EXPECT_NE(text.find("NAME"), std::string::npos) << page << " did not render:\n" << text;
    EXPECT_EQ(WideLines(text), "") << page << " has lines wider than 80 columns";
  }
  std::set<int> menuqx = ConstantsOf("handoff/exit_status.h", "EXIT_");
  std::set<int> menu = ConstantsOf("launcher/launcher.h", "LAUNCHER_");
  menu.insert({0, 1, 2});  // the exit password; --check's findings and an unreadable script
  std::set<int> menusup = ConstantsOf("supervisor/exit_status.h", "SUP_");
  menusup.insert({129, 143});  // a hang-up; SIGTERM or SIGINT
  const std::pair<const char*, std::set<int>*> programs[] = {
      {"MENUQX.1", &menuqx}, {"menu.1", &menu}, {"menusup.8", &menusup}};
  for (const auto& [page, statuses] : programs) {
    ASSERT_GE(statuses->size(), 5u) << page << ": the list of statuses was not read";
    std::string text = Rendered(page);
    size_t start = text.find("\nEXIT STATUS\n");
    ASSERT_NE(start, std::string::npos) << page << " has no EXIT STATUS section";
    size_t end = text.find("\n\n", text.find("\n       ", start + 13) + 1);
    std::string section = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (int status : *statuses) {
      std::regex line("\n {7}" + std::to_string(status) + " {2,}[a-zA-Z\"-]");
      EXPECT_TRUE(std::regex_search(section, line)) << page << ": no line of its own for status " << status << "\n"
                                                    << section;
    }
  }
}

// Each page's date is one that mandoc reads, and mandoc's lint finds nothing
// (when mandoc is there).
TEST_F(ManualPages, EveryPageHasADateThatParsesAndPassesLint) {
  for (const char* page : kPages) {
    std::string text = ReadText(kBuild + "/man/" + page);
    EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)\\.TH [^ ]+ [0-9] [0-9]{4}-[01][0-9]-[0-3][0-9] ")))
        << page << ": the .TH date is not YYYY-MM-DD";
  }
  if (system("command -v mandoc > /dev/null") != 0) GTEST_SKIP() << "mandoc is missing (make test installs it)";
  for (const char* page : kPages)
    EXPECT_EQ(OutputOf("mandoc -Tlint -W warning '" + kBuild + "/man/" + page + "' 2>&1"), "") << page;
}

// Each program's --help fits a terminal of 80 columns.
TEST_F(ManualPages, EveryHelpFits80Columns) {
  for (const char* program : {"menu", "MENUQX", "menusup"}) {
    std::string help = OutputOf("'" + kBuild + "/" + program + "' --help < /dev/null 2>&1");
    EXPECT_NE(help.find("Usage"), std::string::npos) << program << " --help:\n" << help;
    EXPECT_EQ(WideLines(help), "") << program << " --help has lines wider than 80 columns";
  }
}

}  // namespace
