// A client repeating refused update commands as fast as it can send them fills no log: each kind
// of refusal is told once, then at most once a second with a count.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/com/UnitHarness.h"

using namespace std::chrono_literals;

TEST(UnitUpdateFlood, FortyThousandRefusedLinesAddAFewLogLines) {
  RunningUnit unit;
  auto client = unit.client(Link::Tcp);

  std::string request;
  for (int i = 0; i < 4000; ++i) request += "upd zz\r\nsupd x\r\n";
  request.resize(request.size() - 2);
  const auto logLines = [&] {
    const std::string out = unit.process->output();
    return std::count(out.begin(), out.end(), '\n');
  };
  const auto before = logLines();
  for (int i = 0; i < 5; ++i) {
    // Every line is refused: "0" each.
    EXPECT_EQ(client->request(request), std::string(8000, '0')) << i;
  }
  // Each line is printed before its reply is sent: the last reply found them all in the output.
  const auto added = logLines() - before;
  EXPECT_LE(added, 200) << unit.process->output().substr(0, 20000);
  EXPECT_GE(unit.process->countInOutput("ERROR (Update): failed"), 1);
  EXPECT_GE(unit.process->countInOutput("ERROR (Update): invalid image size"), 1);
  unit.expectHealthy();
}
