// The start gate: a run waits at it until the launcher opens it with the
// changes of its environment, and gives up when the launcher closes it.
#include "handoff/start_gate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What a run saw at the gate.
struct GateCase {
  const char* what;
  bool open;                         // the launcher opens the gate (else it closes it)
  std::vector<std::string> changes;  // what the launcher passes
  bool goesOn;
  const char* ht;                    // HT afterwards, nullptr for unset
  const char* note;                  // the note afterwards, nullptr for unset
};

TEST(StartGate, TheRunGoesOnWithTheChangesOrNotAtAll) {
  const GateCase cases[] = {
      {"opened, nothing changed", true, {}, true, "1", nullptr},
      {"opened with a new HT and a note", true, {"HT=1,2", std::string(kNoteVariable) + "=look"}, true, "1,2",
       "look"},
      {"opened with HT removed", true, {"HT"}, true, nullptr, nullptr},
      {"a value holding = and blanks", true, {"HT=a = b"}, true, "a = b", nullptr},
      {"closed: the launcher went away", false, {}, false, "1", nullptr},
  };
  for (const GateCase& c : cases) {
    setenv("HT", "1", 1);
    unsetenv(kNoteVariable);
    int own = -1, child = -1;
    ASSERT_TRUE(OpenStartGate(&own, &child));
    setenv(kStartGateVariable, std::to_string(child).c_str(), 1);
    // The message waits in the socket; the run reads it to the end.
    if (c.open) {
      EXPECT_TRUE(PassStartGate(own, c.changes)) << c.what;
    } else {
      close(own);
    }
    EXPECT_EQ(WaitAtStartGate(), c.goesOn) << c.what;
    EXPECT_EQ(getenv(kStartGateVariable), nullptr) << c.what;
    const char* ht = getenv("HT");
    const char* note = getenv(kNoteVariable);
    EXPECT_EQ(ht ? std::string(ht) : "(unset)", c.ht ? std::string(c.ht) : "(unset)") << c.what;
    EXPECT_EQ(note ? std::string(note) : "(unset)", c.note ? std::string(c.note) : "(unset)") << c.what;
    // An opened gate stays for the run's last word; a closed one is gone.
    EXPECT_EQ(fcntl(child, F_GETFD) >= 0, c.open) << c.what;
    int status = -1;
    if (c.open) {
      EXPECT_EQ(ReadGateWord(own, &status), GATE_NOTHING) << c.what;
      EXPECT_TRUE(SayRunEnded(10)) << c.what;
      EXPECT_EQ(ReadGateWord(own, &status), GATE_ENDED) << c.what;
      EXPECT_EQ(status, 10) << c.what;
      EXPECT_EQ(fcntl(child, F_GETFD), -1) << c.what << ": closed after the word";
      close(own);
    }
    EXPECT_FALSE(SayRunEnded(0)) << c.what << ": no gate any more";
  }
  unsetenv("HT");
  unsetenv(kNoteVariable);
}

TEST(StartGate, NoGateOrAStrayVariableDoesNotWait) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);  // a descriptor that is not a gate
  for (std::string value : {std::string(), std::string("x"), std::string("2"), std::to_string(ends[0])}) {
    if (value.empty()) {
      unsetenv(kStartGateVariable);
    } else {
      setenv(kStartGateVariable, value.c_str(), 1);
    }
    EXPECT_TRUE(WaitAtStartGate()) << "'" << value << "'";
    EXPECT_EQ(getenv(kStartGateVariable), nullptr) << "'" << value << "'";
  }
  close(ends[0]);
  close(ends[1]);
}

TEST(StartGate, ARunThatIsGoneFailsThePassAndIsHeardClosed) {
  int own = -1, child = -1;
  ASSERT_TRUE(OpenStartGate(&own, &child));
  close(child);
  EXPECT_FALSE(PassStartGate(own, {"HT=1"}));  // EPIPE, and no SIGPIPE ends the test
  int status = -1;
  EXPECT_EQ(ReadGateWord(own, &status), GATE_CLOSED);
  close(own);
}

}  // namespace
