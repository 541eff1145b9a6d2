#include "console/mouse_report.h"

#include <gtest/gtest.h>

#include "console/keys.h"

namespace {

class MouseReportTest : public ::testing::Test {
 protected:
  void SetUp() override { InitKeyTable(table, true); }
  DecodeResult Decode(const std::string& bytes, bool final = false) {
    return DecodeKey(table, bytes.data(), bytes.size(), final);
  }
  KeyTable table;
};

const std::string kMouseKey = std::string(1, '\0') + static_cast<char>(KEY_SCAN_MOUSE);

TEST_F(MouseReportTest, ReportsAsATerminalSendsThem) {
  const struct {
    const char* bytes;
    MouseButton button;
    bool released;
    int row;
    int column;
  } cases[] = {
      {"\x1b[<0;10;12M", MOUSE_LEFT, false, 12, 10},    {"\x1b[<0;10;12m", MOUSE_LEFT, true, 12, 10},
      {"\x1b[<2;1;1M", MOUSE_RIGHT, false, 1, 1},       {"\x1b[<2;80;25m", MOUSE_RIGHT, true, 25, 80},
      {"\x1b[<64;40;9M", MOUSE_WHEEL_UP, false, 9, 40}, {"\x1b[<65;40;9M", MOUSE_WHEEL_DOWN, false, 9, 40},
      {"\x1b[<16;3;4M", MOUSE_LEFT, false, 4, 3},   // with Ctrl
      {"\x1b[<10;3;4M", MOUSE_RIGHT, false, 4, 3},  // with Meta
      {"\x1b[<0;0007;0008M", MOUSE_LEFT, false, 8, 7},
  };
  for (const auto& c : cases) {
    DecodeResult r = Decode(c.bytes);
    ASSERT_EQ(r.status, DECODE_KEY) << c.bytes + 1;
    EXPECT_EQ(r.key, kMouseKey);
    EXPECT_EQ(r.length, strlen(c.bytes)) << c.bytes + 1;
    EXPECT_EQ(r.mouse.button, c.button) << c.bytes + 1;
    EXPECT_EQ(r.mouse.released, c.released) << c.bytes + 1;
    EXPECT_EQ(r.mouse.row, c.row) << c.bytes + 1;
    EXPECT_EQ(r.mouse.column, c.column) << c.bytes + 1;
  }
}

// Reports that make no event are dropped whole: none of their bytes is typed.
TEST_F(MouseReportTest, ReportsThatMakeNoEventAreDroppedWhole) {
  const char* cases[] = {
      "\x1b[<1;10;12M",                            // the middle button
      "\x1b[<32;10;12M",                           // motion with the left button held
      "\x1b[<35;10;12M",                           // motion without a button
      "\x1b[<66;10;12M",                           // a sideways wheel
      "\x1b[<128;10;12M",                          // button 8
      "\x1b[<64;10;12m",                           // a wheel "released"
      "\x1b[<0;0;12M",                             // off the screen: column 0
      "\x1b[<0;81;12M",                            // column 81
      "\x1b[<0;10;0M",                             // row 0
      "\x1b[<0;10;26M",                            // row 26
      "\x1b[<0;10;99999M",                         // more digits than any screen has
      "\x1b[<0;10M",                               // two numbers
      "\x1b[<0;10;12;1M",                          // four
      "\x1b[<0;10;12;M",                           // a trailing separator
      "\x1b[<;10;12M",                             // an empty number
      "\x1b[<M",                                   // none
      "\x1b[<0;10;1200000000000000000000000000M",  // over-long
  };
  for (const char* bytes : cases) {
    std::string input = std::string(bytes) + "x";
    DecodeResult r = Decode(input);
    EXPECT_EQ(r.status, DECODE_IGNORED) << bytes + 1;
    EXPECT_EQ(r.length, strlen(bytes)) << bytes + 1;
    DecodeResult next = Decode(input.substr(r.length));
    EXPECT_EQ(next.key, "x") << "the key after it is read as itself: " << bytes + 1;
  }
}

TEST_F(MouseReportTest, AReportSplitAcrossReadsWaitsForTheRest) {
  const std::string report = "\x1b[<0;10;12M";
  for (size_t n = 1; n < report.size(); n++) {
    EXPECT_EQ(Decode(report.substr(0, n)).status, DECODE_NEED_MORE) << n;
    if (n >= 3) {
      // Still incomplete after the delay: dropped, not typed as "[<0;1".
      DecodeResult r = Decode(report.substr(0, n), true);
      EXPECT_EQ(r.status, DECODE_IGNORED) << n;
      EXPECT_EQ(r.length, n) << n;
    }
  }
  EXPECT_EQ(Decode(report).status, DECODE_KEY);
}

TEST_F(MouseReportTest, BrokenAndEndlessReportsEnd) {
  // A byte that no report holds ends it; Enter after it is still Enter.
  DecodeResult r = Decode("\x1b[<0;10\r");
  EXPECT_EQ(r.status, DECODE_IGNORED);
  EXPECT_EQ(r.length, 7u);
  // A final byte of another kind ends it with that byte.
  r = Decode("\x1b[<0;10Ax");
  EXPECT_EQ(r.status, DECODE_IGNORED);
  EXPECT_EQ(r.length, 8u);
  // Digits without end are not waited for past the longest report.
  std::string endless = "\x1b[<" + std::string(40, '1');
  r = Decode(endless);
  EXPECT_EQ(r.status, DECODE_IGNORED);
  EXPECT_EQ(r.length, endless.size());
}

TEST_F(MouseReportTest, KeysKeepTheirFormsBesideReports) {
  std::string input = "\x1b[<0;10;12M\x1b[B\x1b[<0;10;12mq";
  std::vector<std::string> keys;
  size_t at = 0;
  while (at < input.size()) {
    DecodeResult r = Decode(input.substr(at));
    ASSERT_NE(r.status, DECODE_NEED_MORE);
    keys.push_back(r.key);
    at += r.length;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{kMouseKey, ExtendedKey(KEY_SCAN_DOWN), kMouseKey, "q"}));
}

// Esc just before a report (rxvt's form of Alt with a key) is an Esc of its
// own, and the report keeps its event.
TEST_F(MouseReportTest, EscBeforeAReportIsAnEscOfItsOwn) {
  std::string input = "\x1b\x1b[<0;10;12M";
  DecodeResult esc = Decode(input, true);
  EXPECT_EQ(esc.key, "\x1b");
  ASSERT_EQ(esc.length, 1u);
  DecodeResult report = Decode(input.substr(1));
  EXPECT_EQ(report.key, kMouseKey);
  EXPECT_EQ(report.mouse.row, 12);
  EXPECT_EQ(report.mouse.column, 10);
}

}  // namespace
