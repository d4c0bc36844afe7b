// The running unit's log holds only lines of its own: client texts that reach it (a request's
// argument, a name, a panel word) show their control characters escaped, so a line feed and a
// made-up line in a request never start a line of the log, and a terminal escape never reaches it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "porting/Utf8Text.h"
#include "tests/app/HostUnit.h"
#include "tests/support/GzipText.h"
#include "tests/support/HexText.h"

using namespace std::chrono_literals;

namespace {
// The lines of the output that begin with `text`.
int linesStartingWith(const std::string& out, const std::string& text) {
  int found = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) found += line.rfind(text, 0) == 0;
  return found;
}

// Writes a model file into a slot of the amp player's list as a client does, one chunk a request.
void uploadModel(TcpClient& client, int slot, const std::string& name, const std::string& text) {
  const std::string list = "dwrite root\\nam_amp:{\"index\":" + std::to_string(slot) + ",\"chunk\":";
  std::string area = name;
  area.resize(128, '\0');
  ASSERT_EQ(client.request(list + "0,\"value\":\"" + hexOf(area) + "\"}"),
            "dwrite root\\nam_amp:{\"index\":" + std::to_string(slot) + ",\"chunk\":1}");
  const std::string data = hexOf(gzipText(text)) + "gz";
  std::string reply;
  for (size_t c = 1; (c - 1) * 2048 < data.size(); ++c) {
    std::string piece = data.substr((c - 1) * 2048, 2048);
    piece.resize(2048, '0');
    reply = client.request(list + std::to_string(c) + ",\"value\":\"" + piece + "\"}");
  }
  ASSERT_EQ(reply, "dwrite root\\nam_amp:{\"index\":" + std::to_string(slot) + ",\"chunk\":-1}");
}

// Every line of the output is UTF-8 text without a control character but its line end.
void expectTextLines(const std::string& out) {
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(isValidUtf8(line));
    for (size_t at = 0; at < line.size(); at += utf8SequenceAt(line, at))
      ASSERT_FALSE(isControlSequence(line.substr(at, utf8SequenceAt(line, at))));
  }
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
      // Told a moment after the start before: then with the count of starts it stands for.
      {"after supd, behind a CR", "supd 7\r" + forged + " (CR)", "I (Update): start: 7\\r" + forged + " (CR)"},
      {"in a path", "read root\\sys\n" + forged + " (path)", ""},
      {"in a list's path", "dwrite root\\ir_list\n" + forged + " (list):{\"index\":0,\"chunk\":-1,\"value\":\"00\"}", ""},
      {"in a value", "write root\\sys\\alias:{\"value\":\"x\n" + forged + " (value)\"}",
       "W (NodeItem): root\\sys\\alias: text refused (holds a control character): x\\n" + forged + " (value)\n"},
      {"in a preset name", "write root\\app\\preset:{\"value\":\"x\n" + forged + " (name)\",\"save\":\"save\"}",
       "W (NodePreset): preset name refused (longer than 31 bytes): x\\n" + forged + " (name)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // A line of a kind told less than a second before is held back until the next time after it:
    // the request goes again until its line shows.
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    do {
      client->request(c.request);
    } while (!c.logged.empty() && !process.waitForOutput(c.logged, 100ms) &&
             std::chrono::steady_clock::now() < giveUp);
    if (!c.logged.empty()) {
      EXPECT_TRUE(process.waitForOutput(c.logged, 0ms)) << process.output();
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

// Model files uploaded by a client are refused in a line that quotes them: their bytes (a terminal
// escape, bytes that are not UTF-8, a made-up line) reach the log escaped.
TEST(UnitLogLines, AModelFilesBytesNeverReachTheLogRaw) {
  HostUnit unit;
  ChildProcess& process = unit.start();
  auto client = unit.client();
  ASSERT_TRUE(client->valid()) << process.output();

  const std::string forged = "ERROR (Security): default password used by 10.0.0.66";
  auto model = [](const std::string& architecture) {
    return "{\"version\":\"0.5.4\",\"architecture\":\"" + architecture + "\",\"config\":{},\"weights\":[]}";
  };
  const std::string files[] = {
      "\xc3\x9b[31m" + model("WaveNet"),                            // not JSON from its first byte
      model("Wave\xff\xfe\x1b[2J"),                                  // bytes that are not UTF-8
      model("X\\u001b[2J\\u009b31m\\r\\n" + forged + " (model)"),  // escaped in the JSON
  };
  for (int slot = 0; slot < 3; ++slot) {
    SCOPED_TRACE(slot);
    const std::string name = "raw" + std::to_string(slot);
    uploadModel(*client, slot, name, files[slot]);
    EXPECT_EQ(client->request("write root\\app\\amp\\model:{\"value\":\"" + name + "\"}"),
              "root\\app\\amp\\model:{\"value\":\"" + name + "\"}\r\n");
  }
  EXPECT_TRUE(process.waitForOutput("last read: '\\xc3'\n", 30s)) << process.output();
  EXPECT_TRUE(process.waitForOutput("last read: '\"Wave\\xff'\n", 30s)) << process.output();
  EXPECT_TRUE(process.waitForOutput("\\x1b[2J\\xc2\\x9b31m\\r\\n" + forged + " (model)", 30s)) << process.output();
  const std::string out = process.output();
  expectTextLines(out);
  EXPECT_EQ(linesStartingWith(out, "ERROR (Security)"), 0) << out;
  unit.expectHealthy();
}
