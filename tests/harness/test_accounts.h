// The accounts and groups that end-to-end tests make as root, and the copy
// of the programs those accounts run.
//
// Every name holds the test process's id ("qxt1234share1"), so that test
// processes side by side never share one. A process removes what it made
// when it ends, failed tests or not, and also on SIGINT, SIGTERM or SIGHUP;
// the first account a process makes first removes those of test processes
// that are gone (a run killed outright). The tests that make accounts match
// the pattern 'SharedDir|Ssh|Hostile|Attacks', run under the machine-wide
// lock.
#pragma once

#include <string>

// The name of an account or group of this process: "qxt", the process id, STEM.
std::string TestAccountName(const std::string& stem);

// Makes a group of this process's (a name from TestAccountName); false when
// groupadd failed.
bool MakeTestGroup(const std::string& name);

// Makes an account of this process's with useradd's OPTIONS added ("-g
// GROUP", "-s SHELL", "-d HOME"); false when useradd failed.
bool MakeTestAccount(const std::string& name, const std::string& options);

// Removes an account of this process's before the process ends, waiting up
// to 5 s for its processes to end.
void RemoveTestAccount(const std::string& name);

// The directory, open to every account, that holds copies of the build's
// menu and MENUQX: a build under a private home (root's 0700 /root) is out
// of the accounts' reach. Made at the first call; removed when the process
// ends.
const std::string& ReachableBuild();

// Removes this process's accounts and groups, and the copy of the programs.
void RemoveTestAccounts();

// Removes the accounts, groups and copies of the programs of test processes
// that are gone.
void RemoveStaleTestAccounts();
