// The site's settings file.
#include "site/site_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "common/file_io.h"
#include "common/text.h"

#ifndef QX_SITE_DIRECTORY
// Used when the build does not define a directory itself.
#define QX_SITE_DIRECTORY "/etc/qxmenu"
#endif
#ifndef QX_INSTALL_PREFIX
#define QX_INSTALL_PREFIX "/usr/local"
#endif

namespace {

constexpr size_t kMaxConfig = 64 * 1024;

// "on"/"off" and their usual spellings; false when the value is neither.
bool ReadSwitch(const std::string& value, bool* on) {
  std::string v = UpperCase(value);
  // The caller's switch is set only for a known spelling, so a bad value leaves the setting as it
  // was.
  if (v == "ON" || v == "YES" || v == "TRUE" || v == "1") *on = true;
  else if (v == "OFF" || v == "NO" || v == "FALSE" || v == "0") *on = false;
  else return false;
  return true;
}

// A whole number of seconds from 0 up; false for anything else.
bool ReadSeconds(const std::string& value, long* seconds) {
  // Nine digits reach 999999999 at most, which fits even a 32-bit long, so atol cannot overflow.
  if (value.empty() || value.size() > 9) return false;
  for (char c : value)
    if (c < '0' || c > '9') return false;
  *seconds = std::atol(value.c_str());
  return true;
}

// Blanks and tabs off both ends.
std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

}  // namespace

std::string SiteDirectory() {
  std::string configured = QX_SITE_DIRECTORY;
  char self[PATH_MAX];
  // readlink adds no NUL; one byte is held back for the one set below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return configured;
  self[n] = '\0';
  std::string dir(self);
  // For "/opt/qx/bin/menu" this gives "/opt/qx/bin", then the prefix "/opt/qx" and the result
  // "/opt/qx/etc/qxmenu".
  dir = dir.substr(0, dir.rfind('/'));
  // A program outside any bin (the build tree) keeps the configured place.
  if (dir.size() < 4 || dir.substr(dir.size() - 4) != "/bin") return configured;
  std::string prefix = dir.substr(0, dir.size() - 4);
  if (prefix == QX_INSTALL_PREFIX) return configured;
  // The prefix is empty for a program in "/bin"; that and "/usr" share the system's /etc.
  return prefix == "/usr" || prefix.empty() ? "/etc/qxmenu" : prefix + "/etc/qxmenu";
}

// A line that is not taken adds one message and changes no setting, and the lines after it are
// still read. When a key comes twice, the later valid line wins.
SiteConfig ParseSiteConfig(const std::string& text, const std::string& path) {
  SiteConfig config;
  int number = 0;
  ForEachLine(text, [&](const std::string& raw) {
    // Counted before blank lines and comments are skipped, so the number in a message is the
    // line's place in the file.
    number++;
    std::string line = Trim(raw);
    // The byte order mark hides blanks behind it from the first Trim, hence the second one.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line = Trim(line.substr(3));
    if (line.empty() || line[0] == '#') return;
    std::string where = path + ":" + std::to_string(number) + ": ";
    // The first "=" divides the line, so a value may itself contain one.
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      config.problems.push_back(where + "not a \"key = value\" line");
      return;
    }
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    bool ok = true;
    if (key == "audit_choices") ok = ReadSwitch(value, &config.auditChoices);
    else if (key == "mouse") ok = ReadSwitch(value, &config.mouse);
    else if (key == "idle_logout") ok = ReadSeconds(value, &config.idleLogout);
    else if (key == "log_socket") ok = !value.empty() && value[0] == '/' && value.size() < 108;
    else {
      config.problems.push_back(where + "unknown setting \"" + key + "\"");
      return;
    }
    if (!ok) {
      config.problems.push_back(where + "\"" + value + "\" is not a value for " + key);
      return;
    }
    if (key == "log_socket") config.logSocket = value;
  });
  return config;
}

// Walks from the path up to "/", for example /etc/qxmenu/qxmenu.conf, /etc/qxmenu, /etc and "/",
// and stops with false at the first step that fails. A relative path gives false because it never
// arrives at "/".
bool OnlyRootWrites(const std::string& path) {
  std::string at = path;
  for (bool leaf = true;; leaf = false) {
    struct stat st;
    // lstat judges a symbolic link itself and not its target. Linux shows a link's mode as
    // writable by everyone, so a link on the path gives false.
    if (lstat(at.c_str(), &st) != 0 || st.st_uid != 0) return false;
    // The sticky bit excuses a directory above but not the path itself: /tmp with mode 1777 passes
    // as a parent and fails as the leaf.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && (leaf || !(st.st_mode & S_ISVTX))) return false;
    if (at == "/" || at.empty()) return true;
    size_t cut = at.rfind('/');
    if (cut == std::string::npos) return false;
    at = cut == 0 ? "/" : at.substr(0, cut);
  }
}

const SiteConfig& Site() {
  // The function-local static runs this once, at the first call; a later change to the file is
  // seen by the next process.
  static const SiteConfig site = [] {
    std::string path = SiteDirectory() + "/qxmenu.conf";
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return SiteConfig{};
    if (!S_ISREG(st.st_mode) || !OnlyRootWrites(path)) {
      SiteConfig config;
      config.problems.push_back(path + ": not read: it or a directory above it is not root's alone");
      return config;
    }
    std::string text;
    // Asking for one byte beyond the limit tells a file of exactly 65536 bytes, which is taken,
    // from a longer one.
    if (!ReadWholeFile(path, &text, kMaxConfig + 1) || text.size() > kMaxConfig) {
      SiteConfig config;
      config.problems.push_back(path + ": not read: unreadable or larger than 64 KiB");
      return config;
    }
    return ParseSiteConfig(text, path);
  }();
  return site;
}

long IdleLimit(const char* tmout, long siteLimit) {
  long fromEnvironment = 0;
  // bash takes TMOUT only when it is a whole number above 0.
  if (tmout && *tmout && !ReadSeconds(tmout, &fromEnvironment)) fromEnvironment = 0;
  // Zero stands for "not set" on both sides, so a site limit of 0 must not win the comparison as
  // the smaller number.
  if (fromEnvironment > 0 && (siteLimit <= 0 || fromEnvironment < siteLimit)) return fromEnvironment;
  return siteLimit > 0 ? siteLimit : 0;
}
