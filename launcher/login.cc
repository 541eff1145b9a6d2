// The default script and menu directory of a session, and where the
// session starts.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher.h"
#include "names/dos_files.h"
#include "names/resolve.h"
#include "site/site_config.h"

namespace {

// True when the user belongs to a group.
bool InGroup(gid_t gid) {
  if (getegid() == gid) return true;
  gid_t groups[256];
  int n = getgroups(256, groups);
  for (int i = 0; i < n; i++)
    if (groups[i] == gid) return true;
  return false;
}

}  // namespace

std::string SystemScript() { return SiteDirectory() + "/menu.mnu"; }

bool PersonalScriptsAllowed(const std::string& systemScript) {
  std::string setting = systemScript.substr(0, systemScript.rfind('/') + 1) + kPersonalScripts;
  struct stat st;
  return lstat(setting.c_str(), &st) == 0 && S_ISREG(st.st_mode) && OnlyRootWrites(setting);
}

bool DefaultScript(std::string* script, std::string* directory, std::string* error, int* status, bool* confined) {
  *status = LAUNCHER_NO_SCRIPT;
  const char* home = getenv("HOME");
  const char* fromEnvironment = getenv("QXMENU_SCRIPT");
  std::string personal = home && *home ? std::string(home) + "/.config/qxmenu/menu.mnu" : "";
  std::vector<std::string> candidates;
  if (fromEnvironment && *fromEnvironment) {
    candidates.push_back(fromEnvironment);
  } else {
    // The system script, where it is installed, wins over a file in the
    // home directory unless the site allows personal scripts: anyone who
    // can write one file there would otherwise give the user commands.
    std::string system = SystemScript();
    bool allowed = access(system.c_str(), F_OK) != 0 || PersonalScriptsAllowed(system);
    if (!personal.empty() && allowed) candidates.push_back(personal);
    candidates.push_back(system);
  }
  script->clear();
  std::string refusals;
  for (const std::string& c : candidates) {
    // Any script but the user's personal one confines the session: then
    // none of the user's own files may supply it, nor any part of its path.
    SetConfined(c != personal);
    std::string why;
    if (!PathMayDecide(c, NAME_SOURCE, false, &why) || access(c.c_str(), R_OK) != 0) {
      if (why.empty()) why = c + ": " + strerror(errno);
      refusals += (refusals.empty() ? "" : "; ") + why;
      continue;
    }
    *script = c;
    *confined = c != personal;
    break;
  }
  SetConfined(false);
  if (script->empty()) {
    if (fromEnvironment && *fromEnvironment) {
      *error = "menu: no menu script: QXMENU_SCRIPT names " + refusals;
    } else {
      *error = "menu: no menu script: set QXMENU_SCRIPT, or put one in ~/.config/qxmenu/menu.mnu or " + SystemScript() +
               (refusals.empty() ? "" : " (" + refusals + ")");
    }
    return false;
  }
  if (script->at(0) != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) *script = std::string(cwd) + "/" + *script;
  }
  const char* dirFromEnvironment = getenv("QXMENU_DIR");
  if (dirFromEnvironment && *dirFromEnvironment) {
    *directory = dirFromEnvironment;
  } else if (home && *home) {
    *directory = std::string(home) + "/.qxmenu";
  } else {
    *error = "menu: no menu directory: set QXMENU_DIR or HOME";
    return false;
  }
  // The menu directory holds this user's batch files: it must be theirs.
  *status = LAUNCHER_BAD_DIRECTORY;
  if (mkdir(directory->c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "menu: cannot make the menu directory " + *directory + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  // Or a shared one that root set up: sticky (1777), or setgid to a group
  // of the user's that others cannot write (2770).
  bool shared = lstat(directory->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
                ((st.st_mode & S_ISVTX) || ((st.st_mode & S_ISGID) && !(st.st_mode & S_IWOTH) && InGroup(st.st_gid)));
  if (!shared && (lstat(directory->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())) {
    *error = "menu: the menu directory " + *directory +
             " is not a directory of your own, nor a shared one of root's (sticky, or setgid to your group)";
    return false;
  }
  return true;
}

bool PrepareSession(const LauncherArguments& arguments, LauncherState* state, std::string* error, int* status) {
  state->menuArgs = arguments.words;
  if (arguments.defaultScript) {
    // A login shell, or no script given: the default script, in a menu
    // directory of the user's own. MENUQX gets the script in DOS form.
    std::string script, directory;
    bool confined = false;
    if (!DefaultScript(&script, &directory, error, status, &confined)) return false;
    // A confined session's programs are told so, and can only be made
    // stricter by the variable.
    if (confined) {
      SetConfined(true);
      setenv("QXMENU_CONFINED", "1", 1);
    }
    std::string dos;
    *status = LAUNCHER_NO_SCRIPT;
    if (!DosFormOfPath(script, &dos) || dos.find(' ') != std::string::npos) {
      *error = "menu: the script " + script + " cannot be named in DOS form (a blank, or no drive holds it)";
      return false;
    }
    if (chdir(directory.c_str()) != 0) {
      *error = "menu: cannot enter " + directory;
      return false;
    }
    state->menuArgs.insert(state->menuArgs.begin(), dos);
  }
  *status = LAUNCHER_USAGE;
  for (size_t i = arguments.defaultScript ? 1 : 0; i < state->menuArgs.size(); i++) {
    std::string why = BadCommandWord(state->menuArgs[i], i == 0);
    if (!why.empty()) {
      *error = "menu: " + why;
      return false;
    }
  }
  char cwd[PATH_MAX];
  *status = LAUNCHER_NO_MENUQX;
  if (!getcwd(cwd, sizeof cwd)) {
    *error = "menu: cannot read the current directory";
    return false;
  }
  state->menuDirectory = cwd;
  return true;
}
