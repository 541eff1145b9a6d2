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

// The statuses in the first column of the README's table of menusup's
// statuses ("| 129, 143 | ..." names two).
std::set<int> ReadmeMenusupStatuses(const std::string& readme) {
  std::set<int> statuses;
  size_t at = readme.find("`menusup` exit statuses");
  if (at == std::string::npos) return statuses;
  std::regex row("^\\| ([0-9, ]+) \\|");
  std::istringstream lines(readme.substr(at));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && (line.empty() || line[0] == '|')) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    std::istringstream numbers(m[1].str());
    std::string number;
    while (std::getline(numbers, number, ','))
      if (number.find_first_of("0123456789") != std::string::npos) statuses.insert(std::stoi(number));
  }
  return statuses;
}

TEST_F(ManualPages, ReadmeAndMenusupPageSayHowASiteKeepsItsSettingsAndNameEveryStatus) {
  std::set<int> statuses = ConstantsOf("supervisor/exit_status.h", "SUP_");
  ASSERT_GE(statuses.size(), 5u) << "the list of menusup's statuses was not read";
  statuses.insert({129, 143});  // a hang-up, SIGTERM or SIGINT
  const std::string readme = ReadText(kSource + "/README.md");
  EXPECT_EQ(ReadmeMenusupStatuses(readme), statuses) << "the README's table of menusup's statuses";
  EXPECT_EQ(Unnamed(ExitStatusSection("menusup.8"), statuses), "") << "menusup(8) does not name these";

  // Both say how the settings are kept: export, import, the package's
  // upgrade, and every keyword that an export writes.
  const std::string page = SectionOf(ReadText(kBuild + "/man/menusup.8"), ".SH KEEPING THE SETTINGS", ".SH");
  const std::string section = SectionOf(readme, "### Keeping a site's settings", "## ");
  ASSERT_NE(page, "") << "menusup(8) has no KEEPING THE SETTINGS section";
  ASSERT_NE(section, "") << "the README has no section on keeping a site's settings";
  ASSERT_EQ(system(("cp '" + kBuild + "/MENUQX' '" + dir + "/MENUQX'").c_str()), 0);
  ASSERT_EQ(StatusOf("cd " + dir + " && " + kBuild + "/menusup --export site.txt"), 0);
  std::set<std::string> keywords;
  std::istringstream exported(Read("site.txt"));
  for (std::string line; std::getline(exported, line);)
    if (!line.empty() && line[0] != '#') keywords.insert(line.substr(0, line.find(' ')));
  keywords.insert("EXITPASSWORD");  // the exit password in clear, which an import takes
  ASSERT_GE(keywords.size(), 10u);
  const std::pair<const char*, const std::string*> documents[] = {{"menusup(8)", &page}, {"the README", &section}};
  for (const auto& [name, text] : documents) {
    const std::string& document = *text;
    std::string plain = std::regex_replace(document, std::regex("\\\\-"), "-");  // troff's \- as -
    for (const char* says : {"--export", "--import", "upgrade"})
      EXPECT_NE(plain.find(says), std::string::npos) << name << " does not say " << says;
    for (const std::string& keyword : keywords)
      EXPECT_TRUE(std::regex_search(document, std::regex("(^|[^A-Z])" + keyword + "([^A-Z]|$)")))
          << name << " does not name the setting " << keyword;
  }
}

}  // namespace
