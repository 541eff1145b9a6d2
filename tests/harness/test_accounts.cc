#include "tests/harness/test_accounts.h"

#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {

const char kPrefix[] = "qxt";
const std::string kProgramsStem = "/tmp/qxprograms.";

// Names of earlier versions of the tests, fixed or a stem and a process id;
// removed as stale like the others.
const char* const kOldFixedNames[] = {"qxshare", "qxshare1", "qxshare2", "qxshare3", "qxshare9"};
const char* const kOldStems[] = {"qxssh", "qxuser", "qxattack"};

std::mutex gLock;
std::vector<std::string> gAccounts, gGroups;
std::string gPrograms;
bool gStaleRemoved = false;

// What the signal handler removes: the names, ready before any signal.
constexpr int kMaxNames = 32;
constexpr int kNameSize = 64;
char gHandlerAccounts[kMaxNames][kNameSize];
char gHandlerGroups[kMaxNames][kNameSize];
volatile sig_atomic_t gHandlerAccountCount = 0, gHandlerGroupCount = 0;
char gHandlerPrograms[kNameSize];

bool Run(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a program with one name argument and waits for it; for the signal
// handler, so fork, execv and waitpid only.
void RunFromHandler(const char* program, const char* option, const char* name) {
  if (!name[0]) return;
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    if (option) execl(program, program, option, name, static_cast<char*>(nullptr));
    else execl(program, program, name, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid > 0) waitpid(pid, nullptr, 0);
}

void RemoveOnSignal(int sig) {
  for (int i = 0; i < gHandlerAccountCount; i++) RunFromHandler("/usr/sbin/userdel", "-f", gHandlerAccounts[i]);
  for (int i = 0; i < gHandlerGroupCount; i++) RunFromHandler("/usr/sbin/groupdel", nullptr, gHandlerGroups[i]);
  RunFromHandler("/bin/rm", "-rf", gHandlerPrograms);
  signal(sig, SIG_DFL);
  raise(sig);
}

void CatchSignals() {
  static bool caught = false;
  if (caught) return;
  caught = true;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction a = {};
    a.sa_handler = RemoveOnSignal;
    sigemptyset(&a.sa_mask);
    sigaction(sig, &a, nullptr);
  }
}

void Remember(char (*names)[kNameSize], volatile sig_atomic_t* count, const std::string& name) {
  if (*count >= kMaxNames || name.size() >= kNameSize) return;
  strcpy(names[*count], name.c_str());
  *count = *count + 1;
}

// True while a test process of that id runs.
bool TestProcessRuns(long pid) {
  if (pid <= 0) return false;
  if (pid == getpid()) return true;
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name.rfind("e2e_tests", 0) == 0;
}

// The process id in a name of stem and digits ("qxt1234share1" of "qxt"),
// -1 when the name is not of that form.
long ProcessOf(const std::string& name, const std::string& stem) {
  if (name.compare(0, stem.size(), stem) != 0) return -1;
  size_t end = stem.size();
  while (end < name.size() && isdigit(static_cast<unsigned char>(name[end]))) end++;
  if (end == stem.size() || end - stem.size() > 9) return -1;
  return std::stol(name.substr(stem.size(), end - stem.size()));
}

// True for an account or group of a test process that is gone.
bool Stale(const std::string& name) {
  long pid = ProcessOf(name, kPrefix);
  if (pid > 0) return !TestProcessRuns(pid);
  for (const char* fixed : kOldFixedNames)
    if (name == fixed) return true;
  for (const char* stem : kOldStems) {
    pid = ProcessOf(name, stem);
    if (pid > 0 && name.size() == strlen(stem) + std::to_string(pid).size()) return !TestProcessRuns(pid);
  }
  return false;
}

// Removes an account, waiting up to 5 s for its processes to end (userdel
// refuses an account that still runs one), then by force.
void RemoveAccount(const std::string& name) {
  if (!getpwnam(name.c_str())) return;
  for (int i = 0; i < 50; i++) {
    if (Run("userdel " + name)) return;
    usleep(100000);
  }
  Run("userdel -f " + name);
}

void RemoveGroup(const std::string& name) {
  if (getgrnam(name.c_str())) Run("groupdel " + name);
}

// Removes what the process made when the tests are over.
class TestAccounts : public ::testing::Environment {
 public:
  void TearDown() override { RemoveTestAccounts(); }
};

[[maybe_unused]] ::testing::Environment* const gEnvironment = ::testing::AddGlobalTestEnvironment(new TestAccounts);

void RemoveStaleOnce() {
  if (gStaleRemoved) return;
  gStaleRemoved = true;
  RemoveStaleTestAccounts();
}

}  // namespace

std::string TestAccountName(const std::string& stem) { return kPrefix + std::to_string(getpid()) + stem; }

bool MakeTestGroup(const std::string& name) {
  std::lock_guard<std::mutex> hold(gLock);
  RemoveStaleOnce();
  if (getgrnam(name.c_str())) return true;
  CatchSignals();
  if (!Run("groupadd " + name) && !getgrnam(name.c_str())) return false;
  gGroups.push_back(name);
  Remember(gHandlerGroups, &gHandlerGroupCount, name);
  return true;
}

bool MakeTestAccount(const std::string& name, const std::string& options) {
  std::lock_guard<std::mutex> hold(gLock);
  RemoveStaleOnce();
  if (getpwnam(name.c_str())) return true;
  CatchSignals();
  // The account is remembered first: a signal during useradd still removes it.
  Remember(gHandlerAccounts, &gHandlerAccountCount, name);
  gAccounts.push_back(name);
  return Run("useradd " + options + " " + name) || getpwnam(name.c_str());
}

const std::string& ReachableBuild() {
  std::lock_guard<std::mutex> hold(gLock);
  if (!gPrograms.empty()) return gPrograms;
  // The process id in the name tells a stale copy.
  std::string pattern = kProgramsStem + std::to_string(getpid()) + ".XXXXXX";
  if (!mkdtemp(pattern.data())) return gPrograms;
  std::string dir = pattern;
  CatchSignals();
  bool copied = chmod(dir.c_str(), 0755) == 0;
  for (const char* program : {"menu", "MENUQX"})
    copied = copied && Run("cp '" + std::string(QX_BUILD_DIR) + "/" + program + "' '" + dir + "/'") &&
             chmod((dir + "/" + program).c_str(), 0755) == 0;
  if (!copied) {
    Run("rm -rf '" + dir + "'");
    return gPrograms;
  }
  gPrograms = dir;
  if (dir.size() < kNameSize) strcpy(gHandlerPrograms, dir.c_str());
  return gPrograms;
}

void RemoveTestAccount(const std::string& name) {
  std::lock_guard<std::mutex> hold(gLock);
  RemoveAccount(name);
  for (size_t i = 0; i < gAccounts.size(); i++)
    if (gAccounts[i] == name && !getpwnam(name.c_str())) gAccounts.erase(gAccounts.begin() + static_cast<long>(i));
}

void RemoveTestAccounts() {
  std::lock_guard<std::mutex> hold(gLock);
  for (const std::string& name : gAccounts) RemoveAccount(name);
  for (const std::string& name : gGroups) RemoveGroup(name);
  gAccounts.clear();
  gGroups.clear();
  gHandlerAccountCount = 0;
  gHandlerGroupCount = 0;
  if (!gPrograms.empty()) Run("rm -rf '" + gPrograms + "'");
  gPrograms.clear();
  gHandlerPrograms[0] = '\0';
}

void RemoveStaleTestAccounts() {
  std::vector<std::string> accounts, groups;
  setpwent();
  while (struct passwd* pw = getpwent())
    if (Stale(pw->pw_name)) accounts.push_back(pw->pw_name);
  endpwent();
  setgrent();
  while (struct group* gr = getgrent())
    if (Stale(gr->gr_name)) groups.push_back(gr->gr_name);
  endgrent();
  for (const std::string& name : accounts) Run("userdel -f " + name);
  for (const std::string& name : groups) RemoveGroup(name);
  if (DIR* tmp = opendir("/tmp")) {
    while (struct dirent* e = readdir(tmp)) {
      std::string path = "/tmp/" + std::string(e->d_name);
      long pid = ProcessOf(path, kProgramsStem);
      if (pid > 0 && !TestProcessRuns(pid)) Run("rm -rf '" + path + "'");
    }
    closedir(tmp);
  }
}
