// The start gate between the launcher and a run of the menu program.
#include "handoff/start_gate.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The first byte of an opened gate's message: the changes follow, each
// ended by a NUL, and an empty one ends the message.
constexpr char kGo = 'G';
// The first byte of the run's word at its end: its status follows.
constexpr char kEnded = 'E';

// The run's end of its gate, kept for its last word; -1 without a gate.
int gGate = -1;

bool SendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL: a peer that is gone gives EPIPE, not a SIGPIPE.
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// True when MESSAGE holds a whole opening message.
bool Whole(const std::string& message) {
  size_t n = message.size();
  return n >= 2 && message[n - 1] == '\0' && (n == 2 || message[n - 2] == '\0');
}

}  // namespace

bool OpenStartGate(int* ownEnd, int* childEnd) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  *ownEnd = ends[0];
  *childEnd = ends[1];
  return true;
}

bool PassStartGate(int ownEnd, const std::vector<std::string>& changes) {
  std::string message(1, kGo);
  for (const std::string& change : changes) message += change + '\0';
  message += '\0';
  return SendAll(ownEnd, message);
}

GateWord ReadGateWord(int ownEnd, int* status) {
  char word[32];
  ssize_t n;
  do {
    n = recv(ownEnd, word, sizeof word - 1, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return GATE_NOTHING;
  if (n <= 1 || word[0] != kEnded) return GATE_CLOSED;
  word[n] = '\0';
  *status = atoi(word + 1);
  return GATE_ENDED;
}

bool WaitAtStartGate() {
  const char* value = getenv(kStartGateVariable);
  if (!value) return true;
  char* end = nullptr;
  long fd = strtol(value, &end, 10);
  bool named = *value && *end == '\0' && fd >= 3 && fd <= 65535;
  unsetenv(kStartGateVariable);
  if (!named) return true;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return true;
  std::string message;
  char buffer[4096];
  while (!Whole(message)) {
    ssize_t n = read(static_cast<int>(fd), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    message.append(buffer, static_cast<size_t>(n));
  }
  if (!Whole(message) || message[0] != kGo) {
    close(static_cast<int>(fd));
    return false;
  }
  gGate = static_cast<int>(fd);
  size_t at = 1;
  while (at + 1 < message.size()) {
    size_t stop = message.find('\0', at);
    std::string change = message.substr(at, stop - at);
    size_t equals = change.find('=');
    if (equals == std::string::npos) {
      unsetenv(change.c_str());
    } else if (equals > 0) {
      setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
    }
    at = stop + 1;
  }
  return true;
}

bool SayRunEnded(int status) {
  if (gGate < 0) return false;
  SendAll(gGate, kEnded + std::to_string(status));
  close(gGate);
  gGate = -1;
  return true;
}
