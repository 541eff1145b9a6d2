// A real sshd of a test's own on a free loopback port, and the menu-only
// accounts' block of sshd_config as docs/security.md gives it to sites.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness/vterm_harness.h"

inline const char kSshd[] = "/usr/sbin/sshd";
inline const char kSsh[] = "/usr/bin/ssh";
inline const char kKeygen[] = "/usr/bin/ssh-keygen";

// A port nobody listens on just now.
inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// True once something accepts connections on the port.
inline bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The first fenced block under "## SSH" in docs/security.md: the Match
// block for menu-only accounts, so that the tests run what sites copy.
inline std::string MenuOnlyBlock() {
  std::ifstream in(std::string(QX_SOURCE_DIR) + "/docs/security.md");
  std::stringstream text;
  text << in.rdbuf();
  std::string doc = text.str();
  size_t section = doc.find("\n## SSH\n");
  if (section == std::string::npos) return "";
  size_t open = doc.find("```\n", section);
  if (open == std::string::npos) return "";
  open += 4;
  size_t close = doc.find("```\n", open);
  return close == std::string::npos ? "" : doc.substr(open, close - open);
}

// Starts sshd -D in dir with dir/sshd_config holding config plus the port
// and host key lines; its log goes to dir/sshd.log. The sshd's process id,
// or -1 when it did not come up within 15 seconds (a port taken, say).
inline pid_t StartSshd(const std::string& dir, const std::string& config, int* port) {
  *port = FreePort();
  std::ofstream(dir + "/sshd_config") << "Port " << *port << "\nListenAddress 127.0.0.1\nHostKey " << dir
                                      << "/host_key\nPidFile " << dir << "/sshd.pid\n"
                                      << config;
  mkdir("/run/sshd", 0755);  // sshd's privilege separation directory
  pid_t pid = fork();
  if (pid == 0) {
    std::string log = dir + "/sshd.log";
    if (!freopen(log.c_str(), "w", stderr)) _exit(127);
    std::string file = dir + "/sshd_config";
    execl(kSshd, kSshd, "-D", "-e", "-f", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  for (long start = MonotonicMs(); MonotonicMs() - start < 15000; usleep(20000)) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    if (Listening(*port)) return pid;
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return -1;
}

// Ends a test's sshd.
inline void StopSshd(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}
