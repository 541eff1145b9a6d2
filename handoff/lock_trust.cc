// The mount of a directory, from /proc/self/mountinfo, and what its
// options say of its locks.
#include "handoff/lock_trust.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The options of a comma-separated list.
std::vector<std::string> Options(const std::string& list) {
  std::vector<std::string> options;
  std::stringstream in(list);
  for (std::string option; std::getline(in, option, ',');) options.push_back(option);
  return options;
}

bool Has(const std::vector<std::string>& options, const std::string& option) {
  for (const std::string& o : options)
    if (o == option) return true;
  return false;
}

}  // namespace

std::string MountLockProblem(const std::string& type, const std::string& options) {
  std::vector<std::string> list = Options(options);
  if (type == "nfs" || type == "nfs4") {
    if (Has(list, "nolock")) return "nolock";
    if (Has(list, "local_lock=posix")) return "local_lock=posix";
    if (Has(list, "local_lock=all")) return "local_lock=all";
  } else if (type == "cifs" || type == "smb3") {
    if (Has(list, "nobrl")) return "nobrl";
  } else if (type == "fuse" || type.rfind("fuse.", 0) == 0) {
    // A FUSE file system forwards locks only where it says it takes them
    // (bindfs with --enable-lock-forwarding), which no option shows.
    if (type == "fuse.sshfs") return "sshfs";
  }
  return "";
}

std::string LockTrustWarning(const std::string& directory) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) return "";
  std::ifstream in("/proc/self/mountinfo");
  std::string device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  // "36 35 0:42 / /srv/menus rw,relatime shared:1 - nfs4 server:/menus rw,vers=4.2,local_lock=none"
  for (std::string line; std::getline(in, line);) {
    std::stringstream fields(line);
    std::string id, parent, numbers, root, point, options, field;
    if (!(fields >> id >> parent >> numbers >> root >> point >> options) || numbers != device) continue;
    while (fields >> field && field != "-") {
    }
    std::string type, source, superOptions;
    fields >> type >> source >> superOptions;
    std::string problem = MountLockProblem(type, options + "," + superOptions);
    if (problem.empty()) return "";
    return "menu directory on " + type + " (" + problem + "): its locks stay on this host; share it with no other";
  }
  return "";
}
