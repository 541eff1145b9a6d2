// Descriptors of held files passed from the menu program to its launcher.
#include "handoff/held_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

// SOCK_SEQPACKET keeps message boundaries, so one receive yields one whole file or note with its
// descriptor. Both ends start close-on-exec.
bool OpenHeldChannel(int* ownEnd, int* childEnd) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  *ownEnd = ends[0];
  *childEnd = ends[1];
  return true;
}

int HeldChannelFromEnvironment() {
  const char* value = getenv(kHeldChannelVariable);
  if (!value || !*value) return -1;
  char* end = nullptr;
  long fd = strtol(value, &end, 10);
  // The whole value must be a number: "7x" stops at the x and gives -1. 0 to 2 are the standard
  // streams.
  if (*end != '\0' || fd < 3 || fd > 65535) return -1;
  int type = 0;
  socklen_t length = sizeof type;
  // An inherited number may name some unrelated descriptor, so it must also be a socket of the
  // channel's type.
  if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET) return -1;
  // The descriptor came in open across exec; from here on, programs this process starts do not
  // inherit it.
  fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return static_cast<int>(fd);
}

bool EndWithLauncher(int channel) {
  if (channel < 0) return true;
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The launcher may have gone before the request: then its end is closed.
  struct pollfd p = {channel, 0, 0};
  // With no events asked for, poll still reports a hang-up or error, and the zero timeout keeps it
  // from waiting.
  return poll(&p, 1, 0) <= 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0;
}

bool SendHeld(int channel, const std::string& role, const HeldFile& held) {
  if (channel < 0 || held.fd < 0) return false;
  // The receiver cuts at the first newline, so a role must not contain one.
  std::string text = role + '\n' + held.path;
  struct iovec io = {text.data(), text.size()};
  char control[CMSG_SPACE(sizeof(int))];
  memset(control, 0, sizeof control);
  struct msghdr message = {};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  struct cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  // The kernel gives the receiver its own descriptor for the same open file, so the sender may end
  // afterwards.
  memcpy(CMSG_DATA(c), &held.fd, sizeof(int));
  ssize_t sent;
  do {
    sent = sendmsg(channel, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(text.size());
}

bool SendNote(int channel, const std::string& note) {
  if (channel < 0) return false;
  std::string text = std::string(kRoleNote) + '\n' + note;
  ssize_t sent;
  do {
    sent = send(channel, text.data(), text.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(text.size());
}

std::vector<ReceivedFile> ReceiveAllHeld(int channel) {
  std::vector<ReceivedFile> files;
  for (;;) {
    char text[8192];
    struct iovec io = {text, sizeof text};
    char control[CMSG_SPACE(sizeof(int))];
    struct msghdr message = {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // An empty queue fails with EAGAIN, which ends the loop below instead of blocking.
    ssize_t n = recvmsg(channel, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    int fd = -1;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) memcpy(&fd, CMSG_DATA(c), sizeof(int));
    std::string body(text, static_cast<size_t>(n));
    size_t cut = body.find('\n');
    if (cut == std::string::npos) {
      // A received descriptor already belongs to this process and would leak if the malformed
      // message were just skipped.
      if (fd >= 0) close(fd);
      continue;
    }
    std::string role = body.substr(0, cut);
    if (fd < 0) {
      // Without a descriptor only a note is kept; a file's role alone is dropped.
      if (role == kRoleNote) files.push_back({role, HeldFile{}, body.substr(cut + 1)});
      continue;
    }
    // For "runmen\n/m/RUNMEN.BAT" cut is 6, so the path starts at 7. The caller must release the
    // file.
    files.push_back({role, AdoptHeld(body.substr(cut + 1), fd), ""});
  }
  return files;
}
