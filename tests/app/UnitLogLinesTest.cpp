// The running unit's log holds only lines of its own: client texts that reach it (a request's
// argument, a name, a panel word) show their control characters escaped, so a line feed and a
// made-up line in a request never start a line of the log, and a terminal escape never reaches it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/app/HostUnit.h"

using namespace std::chrono_literals;

namespace {
// The lines of the output that begin with `text`.
int linesStartingWith(const std::string& out, const std::string& text) {
  int found = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) found += line.rfind(text, 0) == 0;
  return found;
}
}  // namespace

TEST(UnitLogLines, ClientTextsNeverStartALineOfTheLog) {
  HostUnit unit;
  ChildProcess& process = unit.start();
  auto client = unit.client();
  ASSERT_TRUE(client->valid()) << process.output();

  const std::string forged = "ERROR (Security): default password used by 10.0.0.66";
  struct Case {
    const char* where;
    std::string request;
    // What the log shows of it, escaped; empty where the request leaves no line.
    std::string logged;
  } const cases[] = {
      {"after supd", "supd 12\n" + forged + " (supd)", "I (Update): start: 12\\n" + forged + " (supd)\n"},
      {"after supd, behind a CR", "supd 7\r" + forged + " (CR)", "I (Update): start: 7\\r" + forged + " (CR)\n"},
      {"in a path", "read root\\sys\n" + forged + " (path)", ""},
      {"in a list's path", "dwrite root\\ir_list\n" + forged + " (list):{\"index\":0,\"chunk\":-1,\"value\":\"00\"}", ""},
      {"in a value", "write root\\sys\\alias:{\"value\":\"x\n" + forged + " (value)\"}",
       "W (NodeItem): root\\sys\\alias: text refused (holds a control character): x\\n" + forged + " (value)\n"},
      {"in a preset name", "write root\\app\\preset:{\"value\":\"x\n" + forged + " (name)\",\"save\":\"save\"}",
       "W (NodePreset): preset name refused (longer than 31 bytes): x\\n" + forged + " (name)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    client->request(c.request);
    if (!c.logged.empty()) {
      EXPECT_TRUE(process.waitForOutput(c.logged, 20s)) << process.output();
    }
  }
  // A panel word with terminal escapes and a carriage return before a made-up line.
  ASSERT_TRUE(unit.panel("tap \x1b[2J\x1b]0;owned\x07\r" + forged + " (panel)"));
  EXPECT_TRUE(process.waitForOutput(
      "W (Panel): not understood, ignored: tap \\x1b[2J\\x1b]0;owned\\x07\\r" + forged + " (panel)\n", 20s))
      << process.output();
  // The unit still answers, and nothing anyone sent begins a line.
  EXPECT_EQ(client->request("write root\\sys\\alias:{\"value\":\"after\"}"),
            "root\\sys\\alias:{\"value\":\"after\"}\r\n");
  const std::string out = process.output();
  EXPECT_EQ(linesStartingWith(out, "ERROR (Security)"), 0) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  unit.expectHealthy();
}
