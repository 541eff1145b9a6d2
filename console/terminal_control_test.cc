// Terminal control on a pseudo-terminal of the test's own.
#include "console/terminal_control.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "tests/harness/pty_pair.h"

namespace {

TEST(ClearTerminal, SendsTheTypesClearWithItsPaddingHonoured) {
  const struct {
    const char* term;
    std::string sent;
    bool padded;  // pad bytes (NUL) may follow
  } cases[] = {
      {"vt100", "\x1b[H\x1b[J", true},  // clear=\E[H\E[J$<50>
      {"vt220", "\x1b[H\x1b[J", false}, {"xterm-256color", "\x1b[H\x1b[2J", false},
      {"linux", "\x1b[H\x1b[J", false}, {"no-such-terminal", "\x1b[H\x1b[2J", false},
  };
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  for (const auto& c : cases) {
    setenv("TERM", c.term, 1);
    ClearTerminal(pty.slave);
    std::string sent = pty.Sent();
    // How many pad bytes follow depends on the terminal's speed, so trailing NULs are cut before
    // the comparison. If nothing but NULs came, find_last_not_of gives npos, npos + 1 wraps to 0
    // and the string becomes empty.
    if (c.padded) sent.erase(sent.find_last_not_of('\0') + 1);
    EXPECT_EQ(sent, c.sent) << c.term;
  }
  int pipeFds[2];
  // Non-blocking, so that reading the empty pipe gives -1 at once instead of waiting for a byte
  // that is not to come.
  ASSERT_EQ(pipe2(pipeFds, O_NONBLOCK), 0);
  ClearTerminal(pipeFds[1]);
  char byte;
  EXPECT_EQ(read(pipeFds[0], &byte, 1), -1) << "nothing for what is no terminal";
  close(pipeFds[0]);
  close(pipeFds[1]);
}

// After a killed menu program: the mouse reports go off where it may have
// turned them on.
TEST(RepairTerminal, TurnsTheMouseReportsOffWhereTheTerminalHasThem) {
  const struct {
    const char* term;
    bool mouseOff;
  } cases[] = {{"xterm-256color", true}, {"screen", true}, {"vt220", false}, {"linux", false}};
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  for (const auto& c : cases) {
    setenv("TERM", c.term, 1);
    RepairTerminal(SaveTerminal(pty.slave), pty.slave, false);
    std::string sent = pty.Sent();
    EXPECT_EQ(sent.find("\x1b[?1000l") != std::string::npos, c.mouseOff) << c.term;
  }
}

TEST(ReadLineWithoutEcho, TheLineIsEditedButNotShownAndEchoComesBack) {
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  struct termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  std::string line;
  std::thread reader([&] { line = ReadLineWithoutEcho(pty.slave); });
  struct termios now;
  // The reader thread needs a moment to turn echo off, so the settings are polled up to 200 times,
  // a millisecond apart; bytes typed before that would be echoed and fail the check on what was
  // sent.
  for (int i = 0; i < 200 && tcgetattr(pty.slave, &now) == 0 && (now.c_lflag & ECHO); i++) usleep(1000);
  EXPECT_FALSE(now.c_lflag & ECHO);
  EXPECT_TRUE(now.c_lflag & ICANON);
  // DEL rubs out the x, so the line reads "secret". The literal is split because the e and c after
  // \x7f would otherwise be taken as more hex digits of the escape.
  pty.Type(
      "sx\x7f"
      "ecret\n");
  reader.join();
  EXPECT_EQ(line, "secret");
  EXPECT_EQ(pty.Sent(20).find("ecret"), std::string::npos);
  ASSERT_EQ(tcgetattr(pty.slave, &now), 0);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
}

}  // namespace
