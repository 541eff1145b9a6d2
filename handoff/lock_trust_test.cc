#include "handoff/lock_trust.h"

#include <gtest/gtest.h>

namespace {

// The mounts whose locks stay on one host, and those whose locks a lock
// manager (or the one host itself) serves.
TEST(MountLockProblem, NamesWhatKeepsLocksOnThisHost) {
  struct Case {
    const char* type;
    const char* options;
    const char* problem;
  } cases[] = {
      {"nfs4", "rw,relatime,vers=4.2,rsize=1048576,local_lock=none,addr=10.0.0.1", ""},
      {"nfs", "rw,vers=3,nolock,proto=tcp", "nolock"},
      {"nfs", "rw,vers=3,local_lock=all", "local_lock=all"},
      {"nfs4", "rw,vers=4.1,local_lock=posix", "local_lock=posix"},
      {"nfs4", "rw,vers=4.1,local_lock=flock", ""},  // flock is not what the hand-off locks with
      {"cifs", "rw,vers=3.1.1,nobrl,cache=strict", "nobrl"},
      {"cifs", "rw,vers=3.1.1,cache=strict", ""},
      {"fuse.sshfs", "rw,user_id=0,group_id=0", "sshfs"},
      {"fuse.bindfs", "rw,user_id=0,group_id=0", ""},
      {"ext4", "rw,relatime,nolock", ""},  // a local disk: one host's locks are all there are
  };
  for (const Case& c : cases) EXPECT_EQ(MountLockProblem(c.type, c.options), c.problem) << c.type << " " << c.options;
}

TEST(LockTrustWarning, NothingForALocalDirectory) { EXPECT_EQ(LockTrustWarning("/tmp"), ""); }

}  // namespace
