// Application image uploads from several clients of the running update application: an upload
// belongs to the client that announced it, and only a whole image from one client is installed.
#include <gtest/gtest.h>

#include <string>

#include "tests/com/UnitHarness.h"
#include "tests/support/HexText.h"

using namespace std::chrono_literals;

namespace {
constexpr int kImageBytes = 409600;
constexpr int kBatch = 2048;
constexpr int kBatches = kImageBytes / kBatch;
const std::string kRefused = "0";
const std::string kRefusalLine = "W (Update): refused: another client's upload is under way";

std::string imageOf(unsigned seed) {
  std::string image(kImageBytes, '\0');
  unsigned x = seed;
  for (char& c : image) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return image;
}

std::string batch(const std::string& image, int k) {
  return "upd " + hexOf(image.substr(static_cast<size_t>(k) * kBatch, kBatch));
}

// The update application: the start-up line says not to run the installed image.
std::map<std::string, std::string> updateMode() { return {{"PEDALYARD_GPIOGET", "0"}}; }

struct TwoClients {
  const char* name;
  Link first;
  Link second;
};

class UnitUploadClients : public testing::TestWithParam<TwoClients> {};

std::string twoClientsName(const testing::TestParamInfo<TwoClients>& info) { return info.param.name; }
}  // namespace

TEST_P(UnitUploadClients, SecondUploadMeanwhileIsRefusedAndTheFirstIsInstalledWhole) {
  RunningUnit unit(updateMode());
  ASSERT_TRUE(unit.process->waitForOutput("running update app", 30s)) << unit.process->output();
  auto a = unit.client(GetParam().first);
  auto b = unit.client(GetParam().second);
  const std::string imageA = imageOf(1), imageB = imageOf(2);
  const std::string path = unit.unit.home.file("app_run");

  ASSERT_EQ(a->request("supd " + std::to_string(kImageBytes)), "2048");
  EXPECT_EQ(b->request("supd " + std::to_string(kImageBytes)), kRefused);
  // Both send their whole images, batch for batch: only A's batches count.
  std::string lastOfA;
  for (int k = 0; k < kBatches; ++k) {
    lastOfA = a->request(batch(imageA, k));
    if (k + 1 < kBatches) {
      ASSERT_EQ(lastOfA, std::to_string((k + 1) * kBatch)) << k;
    }
    ASSERT_EQ(b->request(batch(imageB, k)), kRefused) << k;
  }
  EXPECT_EQ(lastOfA, std::to_string(kImageBytes)) << "A is told done";
  EXPECT_EQ(readFile(path), imageA) << "A's image is the one installed, whole";

  // Once A's upload is done, B may upload; the image it is told done about is the one installed.
  ASSERT_EQ(b->request("supd " + std::to_string(kImageBytes)), "2048");
  std::string lastOfB;
  for (int k = 0; k < kBatches; ++k) lastOfB = b->request(batch(imageB, k));
  EXPECT_EQ(lastOfB, std::to_string(kImageBytes));
  EXPECT_EQ(readFile(path), imageB);

  // About 200 refusals in a few seconds are told in a few lines.
  const int lines = unit.process->countInOutput(kRefusalLine);
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 30) << unit.process->output();
  unit.expectHealthy();
}

TEST_P(UnitUploadClients, UploadOfAClientThatGoesAwayIsDroppedAndTheImageStays) {
  RunningUnit unit(updateMode());
  ASSERT_TRUE(unit.process->waitForOutput("running update app", 30s)) << unit.process->output();
  const std::string path = unit.unit.home.file("app_run");
  const std::string installed = "the image installed before";
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(installed.data(), 1, installed.size(), file);
    std::fclose(file);
  }
  const std::string imageA = imageOf(3), imageB = imageOf(4);
  auto b = unit.client(GetParam().second);
  {
    auto a = unit.client(GetParam().first);
    ASSERT_EQ(a->request("supd " + std::to_string(kImageBytes)), "2048");
    for (int k = 0; k < kBatches / 2; ++k) ASSERT_EQ(a->request(batch(imageA, k)), std::to_string((k + 1) * kBatch));
    EXPECT_EQ(b->request("supd " + std::to_string(kImageBytes)), kRefused) << "A's upload still runs";
    a->closeNow();
  }
  ASSERT_TRUE(unit.process->waitForOutput("dropped after 204800: its client went away", 30s))
      << unit.process->output();
  EXPECT_EQ(readFile(path), installed) << "half an image is never installed";
  EXPECT_EQ(b->request(batch(imageB, 0)), kRefused) << "nothing is pending";

  ASSERT_EQ(b->request("supd " + std::to_string(kImageBytes)), "2048");
  std::string last;
  for (int k = 0; k < kBatches; ++k) last = b->request(batch(imageB, k));
  EXPECT_EQ(last, std::to_string(kImageBytes));
  EXPECT_EQ(readFile(path), imageB);
  unit.expectHealthy();
}

INSTANTIATE_TEST_SUITE_P(Links, UnitUploadClients,
                         testing::Values(TwoClients{"TcpThenSerial", Link::Tcp, Link::Serial},
                                         TwoClients{"SerialThenTcp", Link::Serial, Link::Tcp},
                                         TwoClients{"TcpThenTcp", Link::Tcp, Link::Tcp}),
                         twoClientsName);
