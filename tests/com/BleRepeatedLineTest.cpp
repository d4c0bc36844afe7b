// The Bluetooth layer's repeated lines tell each cause and each device apart, escaped like every
// other line, and never count one under another's text.
#include <gtest/gtest.h>

#include <string>

#include "com/BleDbus.h"
#include "com/BleRepeatedLine.h"

TEST(BleRepeatedLine, EachTextIsToldApartWithItsCountOnceThePeriodIsOver) {
  ble_log_set_level(BLE_LOG_INFO);
  constexpr int64_t kPeriodUs = 2000;
  BleRepeatedLine line(BLE_LOG_WARN, "BLE", "notification not sent: another cause", kPeriodUs);
  testing::internal::CaptureStdout();
  line.occurred("notification not sent: Timeout");
  line.occurred("notification not sent: Timeout");
  line.occurred("notification not sent: No such object\n");
  line.occurred("notification not sent: Timeout");
  // Held back until the period is over: flushed until it is told, as the event loop does.
  std::string out;
  for (bool told = false; !told;) {
    line.flush();
    out += testing::internal::GetCapturedStdout();
    told = out.find("times)") != std::string::npos;
    if (!told) testing::internal::CaptureStdout();
  }
  // The first of the burst is told at once; those held back each under their own text.
  std::string rest = out;
  const std::string first = "W (BLE): notification not sent: Timeout\n";
  ASSERT_EQ(rest.substr(0, first.size()), first) << out;
  rest = rest.substr(first.size());
  EXPECT_NE(rest.find("W (BLE): notification not sent: Timeout (2 times)\n"), std::string::npos) << out;
  EXPECT_NE(rest.find("W (BLE): notification not sent: No such object\\n\n"), std::string::npos) << out;
  EXPECT_EQ(rest.find("(3 times)"), std::string::npos) << out;

  // A line below the level set is neither told nor counted.
  ble_log_set_level(BLE_LOG_ERROR);
  testing::internal::CaptureStdout();
  line.reset();
  line.occurred("notification not sent: Timeout");
  line.flush();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ble_log_set_level(BLE_LOG_INFO);
}
