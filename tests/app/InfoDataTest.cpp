// The identity texts both application objects set, in either start mode.
#include <gtest/gtest.h>

#include "app/InfoData.h"
#include "nodes/Node.h"
#include "tests/nodes/SystemFixture.h"

namespace {
using InfoData = SystemFixture;

std::string text(const char* path) { return System::rootNode()->pathToNode(path)->toString(); }
}  // namespace

TEST_F(InfoData, IdentityTextsInBothStartModes) {
  for (bool updateMode : {false, true}) {
    SCOPED_TRACE(updateMode ? "update mode" : "normal mode");
    System::resetForTest();
    initialize(updateMode);
    setInfoData();
    EXPECT_EQ(text("root\\sys\\_name"), "Pedalyard PRO");
    EXPECT_EQ(System::getName(), "Pedalyard PRO");
    EXPECT_EQ(text("root\\sys\\_author"), "MERIDAX Audio Systems");
    EXPECT_EQ(text("root\\sys\\_ver"), updateMode ? "Update Mode" : "1.2.0");
    // A web address a client can show; it must survive a node line unescaped.
    const std::string logo = text("root\\sys\\_logo");
    EXPECT_EQ(logo.rfind("https://", 0), 0u) << logo;
    EXPECT_NE(System::rootNode()->pathToNode("root\\sys\\_logo")->getJSON(DESC_VALUE).find(logo),
              std::string::npos);
  }
}
