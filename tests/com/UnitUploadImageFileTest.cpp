// The running unit installs an uploaded application image only as a regular file of its own in the
// home: a link standing at the image's temporary name is removed, never followed, so the file it
// points to outside the home keeps its bytes and its mode; a named pipe there is removed unopened,
// so the upload never waits on it and every other client goes on being answered.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/com/UnitHarness.h"
#include "tests/support/HexText.h"

using namespace std::chrono_literals;

namespace {
const std::string kImage = "0123456789";

std::string kindAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISLNK(st.st_mode)) return "link";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  return S_ISREG(st.st_mode) ? "file" : "other";
}

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The update application: the start-up line says not to run the installed image.
std::map<std::string, std::string> updateMode() { return {{"PEDALYARD_GPIOGET", "0"}}; }
}  // namespace

TEST(UnitUploadImageFile, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
  RunningUnit unit(updateMode());
  ASSERT_TRUE(unit.process->waitForOutput("running update app", 30s)) << unit.process->output();
  TempDir outside;
  const std::string victim = outside.file("victim");
  writeFile(victim, "outside bytes");
  ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
  const std::string image = unit.unit.home.file("app_run");
  ASSERT_EQ(symlink(victim.c_str(), (image + ".new").c_str()), 0);

  auto client = unit.client(Link::Tcp);
  ASSERT_EQ(client->request("supd " + std::to_string(kImage.size())), "2048");
  const std::string reply = client->request("upd " + hexOf(kImage));
  EXPECT_EQ(readFile(victim), "outside bytes");
  EXPECT_EQ(modeOf(victim), 0640u);
  if (reply == std::to_string(kImage.size())) {
    EXPECT_EQ(kindAt(image), "file");
    EXPECT_EQ(readFile(image), kImage);
    EXPECT_EQ(modeOf(image), 0777u);
  } else {
    EXPECT_EQ(reply, "0");
    EXPECT_EQ(kindAt(image), "nothing");
  }
  EXPECT_EQ(kindAt(image + ".new"), "nothing");
  unit.expectHealthy();
}

// A unit that opened the pipe for writing would wait for a reader for ever, and with it the whole
// protocol: the other client, over another link, is answered within 3 s while the upload is done.
TEST(UnitUploadImageFile, APipeAtTheTemporaryNameStopsNoClient) {
  RunningUnit unit(updateMode());
  ASSERT_TRUE(unit.process->waitForOutput("running update app", 30s)) << unit.process->output();
  const std::string image = unit.unit.home.file("app_run");
  ASSERT_EQ(mkfifo((image + ".new").c_str(), 0666), 0);

  auto uploader = unit.client(Link::Serial);
  auto other = unit.client(Link::Tcp);
  ASSERT_EQ(uploader->request("supd " + std::to_string(kImage.size())), "2048");
  ASSERT_TRUE(uploader->sendRequest("upd " + hexOf(kImage)));
  EXPECT_NE(other->request("read root\\sys\\alias", 3s).find("root\\sys\\alias"), std::string::npos)
      << unit.process->output();
  std::string reply;
  ASSERT_TRUE(uploader->readReply(reply));
  EXPECT_EQ(reply, std::to_string(kImage.size()));
  EXPECT_EQ(kindAt(image), "file");
  EXPECT_EQ(readFile(image), kImage);
  EXPECT_EQ(kindAt(image + ".new"), "nothing");
  unit.expectHealthy();
}
