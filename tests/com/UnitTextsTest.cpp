// Texts a client writes into the unit's text items (alias, network name and key, access password,
// assignment slots, preset colour, control links) in the running unit: bytes that are not UTF-8
// text, control characters and what breaks a JSON string are refused and told, every JSON escape
// is taken; texts stored before are shown valid; so every line another client browses or reads
// stays text its JSON parser takes, also after a restart.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "nodes/NodeListElement.h"
#include "porting/Utf8Text.h"
#include "tests/com/UnitHarness.h"
#include "tests/support/JsonLines.h"

using namespace std::chrono_literals;

namespace {
const char* const kAlias = "root\\sys\\alias";
const char* const kSsid = "root\\sys\\wifi\\ssid";
const char* const kKey = "root\\sys\\wifi\\password";
const char* const kAssign3 = "root\\assign3";

// Every text item a client may write.
const char* const kItems[] = {
    kAlias,
    kSsid,
    kKey,
    "root\\sys\\wifi\\state",
    "root\\sys\\pwd",
    "root\\assign1",
    "root\\assign2",
    kAssign3,
    "root\\assign4",
    "root\\app\\output\\pst\\color",
    "root\\app\\output\\pst\\ctl1\\lnk1\\lnk",
    "root\\app\\output\\pst\\ctl2\\lnk3\\lnk",
};

// Texts no client parser should meet: raw bytes that are not UTF-8, control characters, an escape
// of half a surrogate pair, and what ends or breaks a JSON string.
const char* const kHostile[] = {
    "caf\xe9",          // Latin-1
    "\xff\xfe",         //
    "over\xc0\xaflong",  // an overlong '/'
    "\xed\xa0\x80",     // an encoded surrogate
    "del\x7f",          //
    "c1\xc2\x85",       // U+0085
    "half\\ud800",      //
    "say \"hi\"",      // a quote not escaped
    "ab\\",            // a lone backslash
    "x\\u00e",         // an escape cut short
};

std::string storageFile(UnitProcess& unit, const std::string& path) {
  return unit.home.file("storage/" + NodeListElement::idOf(path));
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return text.substr(0, text.find('\0'));
}

std::string readLine(FramedClient& client, const std::string& path) { return client.request("read " + path); }

std::string valueLine(const std::string& path, const std::string& value) {
  return path + ":{\"value\":\"" + value + "\"}";
}

// What a client reads and browses of the whole tree: every line parses. The values by path, from
// the browse.
std::map<std::string, std::string> wholeTree(FramedClient& client) {
  {
    SCOPED_TRACE("read root");
    parsedLines(client.request("read root"));
  }
  SCOPED_TRACE("browse root");
  std::map<std::string, std::string> values;
  for (const auto& [path, object] : parsedLines(client.request("browse root")))
    if (object.is_object() && object.contains("value") && object["value"].is_string()) values[path] = object["value"];
  EXPECT_GT(values.size(), 50u);
  return values;
}
}  // namespace

TEST(UnitTexts, TextsThatAreNotUtf8AreRefusedAndStoredOnesShownValid) {
  UnitProcess unit;
  std::filesystem::create_directories(unit.home.file("storage"));
  // Stored before texts were checked.
  writeFile(storageFile(unit, kAlias), std::string("caf\xe9\0", 5));
  writeFile(storageFile(unit, kSsid), std::string("Net \xff\xfe\0", 7));
  writeFile(storageFile(unit, kAssign3), std::string("\xc0\xaf\0", 3));
  const int port = freeTcpPort();
  ChildProcess* process = &unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
  const std::string alias = "Caf\xc3\xa9 \xe2\x98\x95";
  {
    TcpClient writer(port, 60s), reader(port, 20s);
    ASSERT_TRUE(writer.valid() && reader.valid()) << process->output();

    // Shown with each stray byte as '?', to every client, and told. The first request reads
    // every node.
    auto values = wholeTree(reader);
    EXPECT_EQ(values[kAlias], "caf?");
    EXPECT_EQ(values[kSsid], "Net ??");
    EXPECT_EQ(values[kAssign3], "??");
    EXPECT_EQ(readLine(writer, kAlias), valueLine(kAlias, "caf?"));
    EXPECT_NE(process->output().find("W (NodeItem): stored text of root\\sys\\alias is not UTF-8 text, shown as caf?\n"),
              std::string::npos)
        << process->output();

    // Every hostile text into every item: each write is echoed as the protocol does for any
    // write, and refused.
    for (const char* item : kItems) {
      for (const char* text : kHostile) {
        const std::string line = std::string(item) + ":{\"value\":\"" + text + "\"}";
        EXPECT_EQ(writer.request("write " + line), line + "\r\n");
      }
    }
    EXPECT_EQ(wholeTree(reader), values);
    EXPECT_TRUE(process->waitForOutput("W (NodeItem): root\\sys\\alias: text refused (not UTF-8 text): caf\\xe9\n", 20s))
        << process->output();

    // Text is taken, and another client's read of the tree carries it.
    EXPECT_EQ(writer.request("write " + valueLine(kAlias, alias)), valueLine(kAlias, alias) + "\r\n");
    const auto read = parsedLines(reader.request("read root"));
    ASSERT_EQ(read.count(kAlias), 1u);
    EXPECT_EQ(read.at(kAlias).value("value", ""), alias);
  }
  // SIGTERM stores the changed values before the unit ends.
  ASSERT_NE(process->stop(SIGTERM, 20s), -1) << process->output();

  // The written text is stored; the stored bytes nobody wrote since are kept, and shown valid
  // again after the restart.
  EXPECT_EQ(fileText(storageFile(unit, kAlias)), alias);
  EXPECT_EQ(fileText(storageFile(unit, kSsid)), "Net \xff\xfe");
  process = &unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
  TcpClient reader(port, 60s);
  ASSERT_TRUE(reader.valid()) << process->output();
  auto values = wholeTree(reader);
  EXPECT_EQ(values[kSsid], "Net ??");
  EXPECT_EQ(values[kAlias], alias);
  EXPECT_TRUE(process->running());
  const std::string out = process->output();
  EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

// Every JSON escape may stand in a text, a quote's and a backslash's too: read back as written,
// parsed by every client to the characters they stand for, stored as written and read back so
// after a restart. A network key may hold any printable character, a quote too.
TEST(UnitTexts, EveryJsonEscapeIsTakenAndReadBackAsWritten) {
  UnitProcess unit;
  const int port = freeTcpPort();
  ChildProcess* process = &unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
  const struct {
    const char* path;
    std::string text;   // as written
    std::string meant;  // as a client's parser reads it
  } written[] = {
      {kAlias, R"(say \"hi\" \\o/ \u00e9\n)", "say \"hi\" \\o/ \xc3\xa9\n"},
      {kSsid, R"(Joe\"s net \\ 2)", R"(Joe"s net \ 2)"},
  };
  const std::string key = R"(k\"e\\y)";
  {
    TcpClient writer(port, 60s), reader(port, 20s);
    ASSERT_TRUE(writer.valid() && reader.valid()) << process->output();
    for (const auto& w : written) {
      SCOPED_TRACE(w.path);
      EXPECT_EQ(writer.request("write " + valueLine(w.path, w.text)), valueLine(w.path, w.text) + "\r\n");
      EXPECT_EQ(readLine(reader, w.path), valueLine(w.path, w.text));
    }
    EXPECT_EQ(writer.request("write " + valueLine(kKey, key)), valueLine(kKey, key) + "\r\n");
    auto values = wholeTree(reader);
    for (const auto& w : written) EXPECT_EQ(values[w.path], w.meant) << w.path;
  }
  ASSERT_NE(process->stop(SIGTERM, 20s), -1) << process->output();
  EXPECT_EQ(process->output().find("text refused"), std::string::npos) << process->output();
  for (const auto& w : written) EXPECT_EQ(fileText(storageFile(unit, w.path)), w.text) << w.path;
  EXPECT_EQ(fileText(storageFile(unit, kKey)), key);

  process = &unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
  TcpClient reader(port, 60s);
  ASSERT_TRUE(reader.valid()) << process->output();
  for (const auto& w : written) EXPECT_EQ(readLine(reader, w.path), valueLine(w.path, w.text)) << w.path;
  auto values = wholeTree(reader);
  for (const auto& w : written) EXPECT_EQ(values[w.path], w.meant) << w.path;
  EXPECT_TRUE(process->running());
  const std::string out = process->output();
  EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
  EXPECT_EQ(out.find("NodeItem"), std::string::npos) << "nothing refused or set aside\n" << out;
}
