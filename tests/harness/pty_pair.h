// A pseudo-terminal pair inside the test process, for code that works on a
// terminal's file descriptor: the test reads what was sent to the terminal
// on the master side and types on it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

struct PtyPair {
  int master = -1;
  int slave = -1;

  // Opens the pair; false when the system has no pseudo-terminals.
  bool Open() {
    struct winsize ws = {25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
    fcntl(master, F_SETFL, O_NONBLOCK);
    return true;
  }

  // Everything sent to the terminal so far (waiting up to waitMs for the first byte).
  std::string Sent(int waitMs = 100) {
    std::string bytes;
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
  }

  // Types bytes on the terminal.
  void Type(const std::string& bytes) {
    ssize_t ignored = write(master, bytes.data(), bytes.size());
    (void)ignored;
  }

  ~PtyPair() {
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
  }
};
