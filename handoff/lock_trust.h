// Whether the locks of a menu directory's file system reach every host
// that may share it: told by the kind of file system and its mount options.
#pragma once

#include <string>

// What the mount options of a file system of the given type say of its
// locks: "" when they reach every host that mounts it (or it is local to
// this host anyway), else the option (or file system) that keeps them on
// this host.
std::string MountLockProblem(const std::string& type, const std::string& options);

// The same for the file system that holds directory, as a warning for the
// user ("" when its locks can be trusted, or nothing tells).
std::string LockTrustWarning(const std::string& directory);
