// The command protocol: lines and prefixes, browse and change polling, writes, the token rule and
// the image upload, on the system tree of a unit built in the test process.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "com/ComInterface.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/Security.h"
#include "tests/com/ProtocolText.h"
#include "porting/Update.h"
#include "tests/nodes/SystemFixture.h"
#include "tests/nodes/TreeHelpers.h"

namespace {
// A text node whose value, once read for a node line, changes another node: a change made by
// another thread while a walk is under way.
class TouchingItem : public NodeItem {
 public:
  TouchingItem(Node* parent, const char* key, NodeItem* target)
      : NodeItem(parent, key, key, "", "string"), target_(target) {}
  std::string getValueJSON() override {
    if (target_ != nullptr) std::exchange(target_, nullptr)->setValue("changed");
    return NodeItem::getValueJSON();
  }

 private:
  NodeItem* target_;
};

class Protocol : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    initialize(false);
    root = System::rootNode();
    gain = new NodeFloat(System::appNode(), "gain", "Gain", 0, 10, 5, "dB", 0.5f, false);
    com = std::make_unique<ComInterface>(root);
    clock.set(2000000);
  }
  void TearDown() override {
    com.reset();
    SystemFixture::TearDown();
  }

  // Sets a password while none is set (the write is open) and returns the first token handed out.
  std::string setPassword(const std::string& password) {
    com->processRequest("write root\\sys\\pwd:{\"value\":\"" + password + "\"}");
    EXPECT_TRUE(Security::hasPassword());
    return tokenOf(com->processRequest("browse root\\nothing"), 'n');
  }

  FakeClock clock{1000000};
  Node* root = nullptr;
  NodeFloat* gain = nullptr;
  std::unique_ptr<ComInterface> com;
};

const std::string kVer = "root\\sys\\_ver:{\"value\":\"1.0\"}";
const std::string kArch = "root\\sys\\_arch:{\"value\":\"CM4\"}";
}  // namespace

TEST_F(Protocol, LinesPrefixesAndEmptyReplies) {
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {"", "\r\n"},
      {"nonsense", "\r\n"},
      {"browse", "\r\n"},
      {"browse root\\nothing", "\r\n"},
      {"read root\\sys\\_ver", kVer},
      {"read root\\sys\\_ver\r\n", kVer},                                  // a final CR LF adds no line
      {"read root\\sys\\_ver\r\n\r\nread root\\sys\\_arch", kVer + kArch},  // pieces joined as they are
      {"read root\\sys\\_ver\nread root\\sys\\_arch", "\r\n"},             // LF alone splits nothing
      {"READ root\\sys\\_ver", "\r\n"},                                     // case-sensitive
      {"read  root\\sys\\_ver", "\r\n"},                                    // the path starts after one blank
      {"write root\\nothing:{\"value\":1}", "root\\nothing:{\"value\":1}\r\n"},  // echoed all the same
      {"dread root\\sys:{\"index\":0,\"chunk\":1}", "\r\n"},  // not a list
      {"dswap root\\sys", "\r\n"},                              // no ':'
      {"token 0123456789ABCDEF", "\r\n"},                      // no password: no token line
  };
  for (const Case& c : cases) EXPECT_EQ(com->processRequest(c.request), c.reply) << c.request;
}

TEST_F(Protocol, BrowseDescribesTheWholeSubtree) {
  const std::string all = com->processRequest("browse root");
  EXPECT_EQ(all, root->getJSON(DESC_FULL, true));
  for (const char* path : {"root:", "root\\app\\gain:{\"desc\":\"Gain\"", "root\\sys\\pwd:", "root\\sys\\_name:"})
    EXPECT_NE(all.find(path), std::string::npos) << path;
  EXPECT_EQ(com->processRequest("browse root\\app\\gain"), gain->getJSON(DESC_FULL));
}

TEST_F(Protocol, ReadReportsWhatChangedSinceThePreviousPoll) {
  // The first poll of a transport reports every node changed since start: all of them.
  EXPECT_EQ(com->processRequest("read root"), root->getJSON(DESC_STYLE, true));
  EXPECT_EQ(com->processRequest("read root"), "\r\n");
  // A leaf is answered whether or not it changed.
  EXPECT_EQ(com->processRequest("read root\\sys\\_ver"), kVer);

  clock.set(3000000);
  com->processRequest("write root\\app\\gain:{\"value\":7}");
  clock.set(4000000);
  EXPECT_EQ(com->processRequest("read root"), "root\\app\\gain:{\"value\":7.000000}");
  EXPECT_EQ(com->processRequest("read root\\app"), "\r\n") << "one threshold per transport, not per path";

  // Two polls in one request: the second reports only what changed between them.
  clock.set(5000000);
  gain->setValue(1);
  clock.set(6000000);
  EXPECT_EQ(com->processRequest("read root\\app\r\nwrite root\\sys\\alias:{\"value\":\"x\"}\r\nread root"),
            "root\\app\\gain:{\"value\":1.000000}root\\sys\\alias:{\"value\":\"x\"}\r\n"
            "root\\sys\\alias:{\"value\":\"x\"}");

  // A browse moves the threshold too; a poll of a path that names nothing does not.
  clock.set(7000000);
  gain->setValue(2);
  clock.set(8000000);
  com->processRequest("browse root\\sys\\_ver");
  EXPECT_EQ(com->processRequest("read root"), "\r\n");
  clock.set(9000000);
  gain->setValue(3);
  clock.set(10000000);
  com->processRequest("read root\\nothing\r\nbrowse root\\nothing");
  EXPECT_EQ(com->processRequest("read root"), "root\\app\\gain:{\"value\":3.000000}");
}

TEST_F(Protocol, ChangeDuringAWalkIsReportedByTheNextPoll) {
  FakeClock running(10000000, 1);  // every reading moves time on, as a real clock does
  Node* folder = new NodeItem(System::appNode(), "walk", "Walk", "", "vfolder");
  auto* first = new NodeItem(folder, "a", "A", "old", "string");
  new TouchingItem(folder, "b", first);  // walked after "a": changes it once "a" was written
  std::string reply = com->processRequest("read root\\app\\walk");
  EXPECT_NE(reply.find("root\\app\\walk\\a:{\"value\":\"old\"}"), std::string::npos) << reply;
  EXPECT_EQ(first->toString(), "changed");
  EXPECT_EQ(com->processRequest("read root\\app\\walk"), "root\\app\\walk\\a:{\"value\":\"changed\"}");
}

TEST_F(Protocol, WritesEchoAndOnlyAcceptedValuesChangeNodes) {
  struct Case {
    std::string line;
    const char* path;
    std::string after;
  } cases[] = {
      {"root\\app\\gain:{\"value\":3.5}", "root\\app\\gain", "3.50 dB"},
      {"root\\app\\gain:{\"value\":\"loud\"}", "root\\app\\gain", "3.50 dB"},  // text for a number
      {"root\\app\\gain:{\"value\":99}", "root\\app\\gain", "3.50 dB"},        // out of range
      {"root\\app\\gain:{\"value\":}", "root\\app\\gain", "3.50 dB"},
      {"root\\app\\gain", "root\\app\\gain", "3.50 dB"},                       // no object at all
      {"root\\sys\\_name:{\"value\":\"Mine\"}", "root\\sys\\_name", "Kavro Device"},  // '_' keys are read-only
      {"root\\sys\\alias:{\"value\":\"Stage \"A\"\"}", "root\\sys\\alias", ""},   // would break a line
      {"root\\sys\\alias:{\"value\":\"Stage \\\"A\\\"\"}", "root\\sys\\alias", "Stage \\\"A\\\""},
      {"root\\sys\\alias:{\"value\":\"Stage A\"}", "root\\sys\\alias", "Stage A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(com->processRequest("write " + c.line), c.line + "\r\n");
    EXPECT_EQ(root->pathToNode(c.path)->toString(), c.after) << c.line;
  }
}

TEST_F(Protocol, PasswordNeedsTheHashOfTheLastToken) {
  const std::string password = "stage42";
  std::string first = setPassword(password);
  ASSERT_FALSE(first.empty());

  // The empty request gets no token.
  EXPECT_EQ(com->processRequest(""), "\r\n");

  // The hash of the token just handed out opens the protected commands for the whole request.
  std::string reply = com->processRequest("token " + Security::generateHash(password + first) +
                                          "\r\nwrite root\\app\\gain:{\"value\":9}\r\nread root\\app\\gain");
  std::string second = tokenOf(reply, 'y');
  ASSERT_FALSE(second.empty()) << reply;
  EXPECT_NE(second, first);
  EXPECT_EQ(reply, "token " + second + " y\r\nroot\\app\\gain:{\"value\":9}\r\nroot\\app\\gain:{\"value\":9.000000}");
  EXPECT_FLOAT_EQ(gain->getValue(), 9);

  // A used answer does not work twice; the refusal hands out a new token all the same.
  reply = com->processRequest("token " + Security::generateHash(password + first) +
                              "\r\nwrite root\\app\\gain:{\"value\":1}");
  std::string third = tokenOf(reply, 'n');
  ASSERT_FALSE(third.empty()) << reply;
  EXPECT_EQ(reply, "token " + third + " n\r\n");
  EXPECT_FLOAT_EQ(gain->getValue(), 9);
  // ...so the hash of the token before is stale now as well.
  EXPECT_FALSE(tokenOf(com->processRequest("token " + Security::generateHash(password + second)), 'n').empty());

  // A token line that is not the first line opens nothing.
  reply = com->processRequest("read root\\app\\gain\r\ntoken " + Security::generateHash(password + third) +
                              "\r\nwrite root\\app\\gain:{\"value\":2}");
  EXPECT_FALSE(tokenOf(reply, 'n').empty()) << reply;
  EXPECT_FLOAT_EQ(gain->getValue(), 9);

  // The default password, derived from the device address, is accepted as well.
  std::string token = tokenOf(com->processRequest("read root\\app\\gain"), 'n');
  reply = com->processRequest("token " + Security::generateHash(Security::getDefaultPassword() + token) +
                              "\r\nwrite root\\app\\gain:{\"value\":4}");
  EXPECT_FALSE(tokenOf(reply, 'y').empty()) << reply;
  EXPECT_FLOAT_EQ(gain->getValue(), 4);
}

TEST_F(Protocol, OnlyBrowseAndReadAreOpenWithoutAToken) {
  setPassword("stage42");
  gain->setValue(6);
  const std::string gainLine = "root\\app\\gain:{\"value\":6.000000}";
  struct Case {
    std::string request;
    std::string after;  // the reply after the token line
  } cases[] = {
      {"read root\\app\\gain", gainLine},
      {"browse root\\app\\gain", gain->getJSON(DESC_FULL)},
      {"write root\\app\\gain:{\"value\":1}", ""},
      {"supd 5", ""},
      {"upd 0102030405", ""},
      {"dread root\\sys:{\"index\":0,\"chunk\":1}", ""},
      {"dwrite root\\sys:{\"index\":0,\"chunk\":0,\"value\":\"00\"}", ""},
      {"dswap root\\sys:{\"index\":0,\"index2\":1}", ""},
      {"token \r\nwrite root\\app\\gain:{\"value\":1}", ""},
  };
  for (const Case& c : cases) {
    std::string reply = com->processRequest(c.request);
    std::string token = tokenOf(reply, 'n');
    ASSERT_FALSE(token.empty()) << c.request << " -> " << reply;
    EXPECT_EQ(reply.substr(26), c.after) << c.request;
  }
  EXPECT_FLOAT_EQ(gain->getValue(), 6);
  EXPECT_FALSE(std::filesystem::exists(Update::imagePath()));
}

TEST_F(Protocol, TokenAndPollingTimeBelongToOneTransport) {
  ComInterface other(root);
  std::string token = setPassword("stage42");
  // The other transport handed out no token yet, so no answer works there.
  std::string reply = other.processRequest("token " + Security::generateHash("stage42" + token) +
                                           "\r\nwrite root\\app\\gain:{\"value\":8}");
  EXPECT_FALSE(tokenOf(reply, 'n').empty()) << reply;
  EXPECT_FLOAT_EQ(gain->getValue(), 5);

  // Polling on one transport leaves the other's threshold alone.
  clock.set(3000000);
  gain->setValue(2);
  clock.set(4000000);
  EXPECT_NE(com->processRequest("read root\\app").find("gain"), std::string::npos);
  EXPECT_NE(other.processRequest("read root\\app").find("gain"), std::string::npos);
}

TEST_F(Protocol, ImageUploadWritesTheFile) {
  EXPECT_EQ(com->processRequest("supd 5"), "2048");
  EXPECT_EQ(com->processRequest("upd 0102"), "2");
  EXPECT_EQ(com->processRequest("upd 030"), "2") << "odd length: refused, count unchanged";
  EXPECT_EQ(com->processRequest("upd 030405"), "5");
  EXPECT_EQ(readFile(Update::imagePath()), std::string("\x01\x02\x03\x04\x05", 5));
  struct stat info {};
  ASSERT_EQ(stat(Update::imagePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0777u);
  EXPECT_EQ(com->processRequest("upd 06"), "0") << "nothing pending after a complete upload";
  EXPECT_EQ(com->processRequest("supd lots"), "0");
}

TEST_F(Protocol, RequestRunLineByLineGivesTheWholeReply) {
  // With no room and no time left each call runs exactly one line, and the pieces together are
  // the reply the whole request gets.
  struct Case {
    const char* name;
    std::string request;
    int lines;
  };
  const Case cases[] = {
      {"browse, write and read", "browse root\\app\r\nwrite root\\app\\gain:{\"value\":7}\r\nread root\\app\\gain", 3},
      {"nothing produced", "unknown\r\n\r\nbrowse root\\nothing", 3},
      {"empty request", "", 1},
      {"one line", "read root\\app\\gain", 1},
      {"final line end", "read root\\app\\gain\r\nread root\\sys\\_ver\r\n", 2},
  };
  // The value the first case writes, so that both of its runs browse the same tree.
  gain->setValue(7);
  for (const Case& c : cases) {
    const std::string whole = com->processRequest(c.request);
    RequestRun run;
    run.start(c.request, 7);
    std::string pieces;
    int calls = 1;
    while (!com->runRequest(run, pieces, 0, 0)) ++calls;
    EXPECT_EQ(pieces, whole) << c.name;
    EXPECT_EQ(calls, c.lines) << c.name;
    EXPECT_FALSE(run.active) << c.name;
    EXPECT_TRUE(com->runRequest(run, pieces, 0, 0)) << "a finished run adds nothing: " << c.name;
    EXPECT_EQ(pieces, whole) << c.name;
  }
}

TEST_F(Protocol, TokenVerdictHoldsForEveryPieceOfARequest) {
  std::string token = setPassword("pw");
  const std::string echo = "root\\app\\gain:{\"value\":9}";
  const std::string write = "write " + echo;
  auto runInPieces = [&](const std::string& request) {
    RequestRun run;
    run.start(request, 7);
    std::string out;
    while (!com->runRequest(run, out, 0, 0)) {
    }
    return out;
  };
  // Without a token the write in a later piece stays refused.
  std::string reply = runInPieces("read root\\sys\\_ver\r\nread root\\sys\\_ver\r\n" + write);
  EXPECT_EQ(reply.find(echo), std::string::npos) << reply;
  EXPECT_FLOAT_EQ(gain->getValue(), 5);
  token = tokenOf(reply, 'n');
  // With one it is open in every piece.
  reply = runInPieces("token " + Security::generateHash("pw" + token) + "\r\nread root\\sys\\_ver\r\n" + write);
  EXPECT_NE(reply.find(" y\r\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find(echo), std::string::npos) << reply;
  EXPECT_FLOAT_EQ(gain->getValue(), 9);
}

TEST_F(Protocol, WholeReplyStopsAfterTheLineThatPassesTheLimit) {
  const std::string one = com->processRequest("browse root");
  const size_t needed = (ComInterface::wholeReplyLimit + one.size() - 1) / one.size();
  std::string request;
  for (size_t i = 0; i < needed + 20; ++i) request += "browse root\r\n";
  request += "write root\\app\\gain:{\"value\":9}";
  testing::internal::CaptureStdout();
  const std::string reply = com->processRequest(request);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply.size(), needed * one.size()) << "whole browses up to the one that passed the limit";
  EXPECT_EQ(reply.compare(reply.size() - one.size(), one.size(), one), 0);
  EXPECT_FLOAT_EQ(gain->getValue(), 5) << "the lines after it did not run";
  EXPECT_NE(log.find("W (Com): reply passed 4194304 bytes, the rest of the request was not run\n"), std::string::npos)
      << log;
  // A reply below the limit is whole.
  EXPECT_EQ(com->processRequest("browse root\r\nwrite root\\app\\gain:{\"value\":9}"),
            one + "root\\app\\gain:{\"value\":9}\r\n");
}
