// The audit log.
#include "site/audit.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/codepage.h"
#include "site/site_config.h"

namespace {

// A syslog priority is the facility times 8 plus the level, so the low three bits are free for an
// AuditLevel: 80 + 6 = 86 for AUDIT_INFO.
constexpr int kAuthPriv = 10 << 3;
// rsyslog's default limit for one message; journald takes more.
constexpr size_t kMaxText = 8000;

// Sends one datagram without waiting; false when it did not go.
bool SendTo(const std::string& socketPath, const std::string& datagram) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its NUL, which the copy below takes along.
  if (socketPath.size() >= sizeof address.sun_path) return false;
  memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // The datagram type is tried first. Connecting it to a stream socket fails with EPROTOTYPE, the
  // one error that leads on to the second type.
  for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
    int fd = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    bool sent = false;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      // A stream socket takes records ended by NUL, as syslog(3) sends them.
      std::string bytes = type == SOCK_STREAM ? datagram + '\0' : datagram;
      // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
      // program. A partial send counts as not sent.
      sent = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Saved before close, which may change errno.
    int error = errno;
    close(fd);
    if (sent) return true;
    if (error != EPROTOTYPE) return false;
  }
  return false;
}

// Line separators, bidirectional and zero-width controls: characters that
// would make a record read differently from what it holds.
bool InvisibleControl(char32_t ch) {
  return (ch >= 0x200B && ch <= 0x200F) || (ch >= 0x2028 && ch <= 0x202E) || (ch >= 0x2060 && ch <= 0x206F) ||
         ch == 0xFEFF;
}

}  // namespace

std::string AuditValue(const std::string& value) {
  // An empty value is not plain: it is written as "" in quotes, so the field still shows a value.
  bool plain = !value.empty();
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    char32_t ch;
    size_t length = 1;
    // Starting at 0xA0 leaves out the C1 controls U+0080 to U+009F. A character refused here falls
    // through to the escapes one byte at a time, so C2 9B comes out as \xC2\x9B.
    if (c >= 0x80 && DecodeUtf8(value.data() + i, value.size() - i, &ch, &length) == UTF8_OK && ch >= 0xA0 &&
        !InvisibleControl(ch)) {
      out.append(value, i, length);
      i += length;
      plain = false;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[5];
      // Four characters and the NUL fill the buffer exactly.
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
    // A blank or "=" is copied unescaped but forces the quotes, which keep it from being read as
    // the start of another field.
    if (c <= ' ' || c == '"' || c == '\\' || c == '=' || c >= 0x7f) plain = false;
    i++;
  }
  return plain ? out : "\"" + out + "\"";
}

std::string AuditText(const std::string& event, const std::vector<AuditField>& fields) {
  std::string text = "event=" + AuditValue(event);
  for (const AuditField& f : fields) {
    // The key goes in as it stands, without AuditValue, so callers must give plain words as keys.
    std::string part = " " + f.key + "=" + AuditValue(f.value);
    // The length is tested before the field is added, so a field goes in whole or not at all, and
    // the fields after the first that does not fit are dropped too. The limit does not count the
    // 14 characters of the truncation mark.
    if (text.size() + part.size() > kMaxText) {
      text += " truncated=yes";
      break;
    }
    text += part;
  }
  return text;
}

std::string AuditDatagram(AuditLevel level, const std::string& tag, long pid, long when, const std::string& text) {
  // Fixed English names keep the stamp independent of the locale.
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(when);
  struct tm local {};
  localtime_r(&t, &local);
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour,
           local.tm_min, local.tm_sec);
  return "<" + std::to_string(kAuthPriv + level) + ">" + stamp + " " + tag + "[" + std::to_string(pid) + "]: " + text;
}

void Audit(AuditLevel level, const char* tag, const std::string& event, const std::vector<AuditField>& fields) {
  std::string datagram = AuditDatagram(level, tag, getpid(), time(nullptr), AuditText(event, fields));
  // The result is dropped on purpose: a record that cannot be sent must not disturb the caller.
  SendTo(Site().logSocket, datagram);
}

std::vector<AuditField> SessionFields(long session) {
  std::vector<AuditField> fields;
  // The effective user counts; without an entry in the password database its number is logged
  // instead.
  struct passwd* pw = getpwuid(geteuid());
  fields.push_back({"user", pw ? pw->pw_name : std::to_string(geteuid())});
  const char* tty = ttyname(0);
  fields.push_back({"tty", tty ? tty : "none"});
  const char* ssh = getenv("SSH_CONNECTION");
  if (ssh && *ssh) {
    std::string client(ssh);
    // SSH_CONNECTION starts with the client's address, followed by a blank and the port; only the
    // address is kept.
    fields.push_back({"client", client.substr(0, client.find(' '))});
  }
  fields.push_back({"session", std::to_string(session)});
  return fields;
}
