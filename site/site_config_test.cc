/*
 * Checks the parsing of the settings text and the choice of the idle limit, without touching the
 * site's real file. Each row of a table gives a text and the complete settings expected from it,
 * so a row also shows that the settings it does not name keep their defaults. The parser is given
 * "site.conf" as the path, which is why the messages start with it.
 */
#include "site/site_config.h"

#include <gtest/gtest.h>

namespace {

struct ConfigCase {
  const char* name;
  const char* text;
  bool auditChoices;
  long idleLogout;
  bool mouse;
  const char* logSocket;
  const char* problem;  // the start of the one message, "" for none
};

const ConfigCase kConfigCases[] = {
    {"Empty", "", true, 0, true, "/dev/log", ""},
    {"Comments", "# a comment\n\n   # another\n", true, 0, true, "/dev/log", ""},
    {"Everything", "audit_choices = off\nidle_logout=600\n mouse\t= no \nlog_socket = /run/x.sock\n", false, 600, false,
     "/run/x.sock", ""},
    {"CrLfAndByteOrderMark", "\xEF\xBB\xBFidle_logout = 30\r\n", true, 30, true, "/dev/log", ""},
    {"UnknownKey", "colour = red\n", true, 0, true, "/dev/log", "site.conf:1: unknown setting \"colour\""},
    {"NoEquals", "\nidle_logout 30\n", true, 0, true, "/dev/log", "site.conf:2: not a \"key = value\" line"},
    {"BadNumber", "idle_logout = -5\n", true, 0, true, "/dev/log", "site.conf:1: \"-5\" is not a value"},
    {"BadSwitch", "mouse = maybe\n", true, 0, true, "/dev/log", "site.conf:1: \"maybe\" is not a value"},
    {"RelativeSocket", "log_socket = dev/log\n", true, 0, true, "/dev/log", "site.conf:1:"},
    {"BadLineKeepsTheRest", "idle_logout = x\naudit_choices = off\n", false, 0, true, "/dev/log", "site.conf:1:"},
};

class Config : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(Config, ReadsValuesAndNamesBadLines) {
  const ConfigCase& c = GetParam();
  SiteConfig config = ParseSiteConfig(c.text, "site.conf");
  EXPECT_EQ(config.auditChoices, c.auditChoices);
  EXPECT_EQ(config.idleLogout, c.idleLogout);
  EXPECT_EQ(config.mouse, c.mouse);
  EXPECT_EQ(config.logSocket, c.logSocket);
  // The text after << is evaluated only when the check fails, and then there is a first message to
  // show.
  if (*c.problem == '\0') {
    EXPECT_TRUE(config.problems.empty()) << config.problems[0];
  } else {
    // ASSERT ends the test here on a wrong count, so the next line can rely on problems[0].
    ASSERT_EQ(config.problems.size(), 1u);
    // Only the start is compared: a row may give the whole message or just "site.conf:1:".
    EXPECT_EQ(config.problems[0].rfind(c.problem, 0), 0u) << config.problems[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, Config, ::testing::ValuesIn(kConfigCases),
                         [](const ::testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(IdleLimit, TheSmallerOfTmoutAndTheSiteCounts) {
  EXPECT_EQ(IdleLimit(nullptr, 0), 0);
  EXPECT_EQ(IdleLimit("300", 0), 300);
  EXPECT_EQ(IdleLimit(nullptr, 600), 600);
  EXPECT_EQ(IdleLimit("300", 600), 300);
  EXPECT_EQ(IdleLimit("900", 600), 600);
  // What bash ignores is ignored.
  EXPECT_EQ(IdleLimit("0", 600), 600);
  // A value that is not a number counts as not set, so with no site limit either the result is 0.
  EXPECT_EQ(IdleLimit("abc", 0), 0);
  EXPECT_EQ(IdleLimit("-10", 0), 0);
  EXPECT_EQ(IdleLimit("", 0), 0);
}

}  // namespace
