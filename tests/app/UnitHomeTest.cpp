// The screens the application pushes, as a player meets them on the running unit: the home screen
// at the bottom, with the volume on the first encoder and the amp player's low, mid, treble and
// gain on the other four; a short BROWSE opens the signal-chain screen.
#include <gtest/gtest.h>

#include "tests/app/HostUnit.h"

using namespace std::chrono_literals;

namespace {
std::string value(TcpClient& client, const std::string& path) {
  const std::string reply = client.request("read " + path);
  const size_t at = reply.find(":{\"value\":");
  return at == std::string::npos ? reply : reply.substr(at + 10, reply.size() - at - 11);
}

// Polls until the node no longer holds `before` (10 s at most: a busy machine, the sanitizers or
// an emulated processor slow the unit down); its value.
std::string changedFrom(TcpClient& client, const std::string& path, const std::string& before) {
  std::string now = value(client, path);
  for (auto end = std::chrono::steady_clock::now() + 10s; now == before && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
    now = value(client, path);
  }
  return now;
}
}  // namespace

TEST(UnitHome, TheEncodersDriveTheVolumeAndTheAmpControls) {
  HostUnit host;
  ChildProcess& p = host.start();
  auto client = host.client();
  ASSERT_TRUE(client->valid()) << p.output();
  // The screens take over from the splash a second after start.
  ASSERT_GT(host.waitFrame(1, 20s), 1) << p.output();

  const struct {
    const char* encoder;
    const char* path;
  } controls[] = {
      {"enc1", "root\\app\\output\\vol"}, {"enc2", "root\\app\\amp\\low"},    {"enc3", "root\\app\\amp\\mid"},
      {"enc4", "root\\app\\amp\\treble"}, {"enc5", "root\\app\\amp\\gain"},
  };
  for (const auto& c : controls) {
    SCOPED_TRACE(c.encoder);
    const std::string before = value(*client, c.path);
    ASSERT_TRUE(host.panel(std::string("turn ") + c.encoder + " 3"));
    const std::string after = changedFrom(*client, c.path, before);
    EXPECT_GT(std::stof(after), std::stof(before)) << before << " -> " << after;
  }

  // BROWSE opens the signal-chain screen over the home screen: the display changes.
  const int home = host.waitFrame(host.newestFrame(), 5s);
  std::vector<uint32_t> homeFrame, chainFrame;
  ASSERT_TRUE(host.frame(home, &homeFrame));
  ASSERT_TRUE(host.panel("tap browse"));
  auto differing = [&](int n) {
    if (!host.frame(n, &chainFrame)) return 0;
    int count = 0;
    for (size_t i = 0; i < homeFrame.size(); ++i) count += homeFrame[i] != chainFrame[i];
    return count;
  };
  int changed = 0;
  for (int n = home; changed <= 1000;) {
    n = host.waitFrame(n, 5s);
    if (n == 0) break;
    changed = differing(n);
  }
  EXPECT_GT(changed, 1000);
  host.expectHealthy();
}
