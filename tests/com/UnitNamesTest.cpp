// Names of slots and presets in the running unit: a name that is not text is refused where it
// enters, and one stored before (written into the storage files here) is shown in a valid form,
// so every line a client browses stays text its JSON parser takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "nodes/NodeItem.h"
#include "nodes/NodeListElement.h"
#include "porting/Utf8Text.h"
#include "tests/com/UnitHarness.h"
#include "tests/support/HexText.h"
#include "tests/support/StoredSlot.h"

using namespace std::chrono_literals;

namespace {
std::string presetSelectionFile() {
  NodeItem root(nullptr, "root", "", "", "system");
  NodeItem app(&root, "app", "", "", "system");
  NodeItem preset(&app, "preset", "", "", "system");
  preset.createId();
  return preset.getStorageId();
}

std::string nameArea(const std::string& name) {
  std::string area = name;
  area.resize(128, '\0');
  return hexOf(area);
}

// Every line is UTF-8 text, and what follows its path is a JSON object.
void expectParsableLines(const std::string& reply) {
  ASSERT_FALSE(reply.empty());
  std::istringstream in(reply);
  int lines = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    ++lines;
    SCOPED_TRACE(line.substr(0, 200));
    EXPECT_TRUE(isValidUtf8(line));
    const size_t object = line.find(":{");
    ASSERT_NE(object, std::string::npos);
    EXPECT_TRUE(nlohmann::json::accept(line.substr(object + 1)));
  }
  EXPECT_GT(lines, 0);
}
}  // namespace

TEST(UnitNames, NamesThatAreNotTextAreRefusedOrShownValid) {
  UnitProcess unit;
  const std::string storage = unit.home.file("storage/");
  std::filesystem::create_directories(storage);
  // Stored before names were checked: an impulse response named FF FE, and the current preset
  // named with those bytes.
  writeFile(storage + NodeListElement::idOf("root\\ir_list:2"), storedBlock("\xff\xfe", 8192));
  writeFile(storage + NodeListElement::idOf("root\\presets:1"),
            storedBlock("Old \xff\xfe", 16384));
  writeFile(storage + presetSelectionFile(), std::string("Old \xff\xfe\0", 7));
  const int port = freeTcpPort();
  ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
  TcpClient client(port, 60s);
  ASSERT_TRUE(client.valid()) << process.output();

  // Shown with the bytes replaced, and the preset still the current one.
  EXPECT_NE(client.request("browse root\\ir_list").find("\"value\":[\"\",\"\",\"??\","), std::string::npos);
  EXPECT_NE(client.request("browse root\\presets").find("\"value\":[\"\",\"Old ??\","), std::string::npos);
  EXPECT_EQ(client.request("read root\\app\\preset"), "root\\app\\preset:{\"value\":\"Old ??\"}");

  // New names of raw bytes, through every door: refused, each refusal told.
  const std::string ir = "dwrite root\\ir_list:{\"index\":";
  EXPECT_EQ(client.request(ir + "2,\"chunk\":-1,\"value\":\"" + nameArea("\xfe\xff") + "\"}"),
            "dwrite root\\ir_list:{\"index\":-1,\"chunk\":-1}");
  EXPECT_EQ(client.request(ir + "5,\"chunk\":0,\"value\":\"" + nameArea("A\xff\xfe") + "\"}"),
            "dwrite root\\ir_list:{\"index\":-1,\"chunk\":-1}");
  const std::string save = "root\\app\\preset:{\"value\":\"New \xff\xfe\",\"save\":\"save\"}";
  EXPECT_EQ(client.request("write " + save), save + "\r\n");
  EXPECT_TRUE(process.waitForOutput("W (NodePreset): preset name refused (not UTF-8 text): New \\xff\\xfe\n", 20s))
      << process.output();
  const std::string out = process.output();
  EXPECT_NE(out.find("W (NodeList): root\\ir_list: name for slot 2 refused (not UTF-8 text): \\xfe\\xff\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("W (NodeList): name of slot root\\ir_list:2 is not UTF-8 text, shown as ??\n"), std::string::npos)
      << out;

  for (const char* path : {"root\\ir_list", "root\\presets", "root\\app\\preset", "root"}) {
    SCOPED_TRACE(path);
    expectParsableLines(client.request(std::string("browse ") + path));
  }
  EXPECT_TRUE(process.running());
  EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
}

// A refused name is answered as refused whatever an earlier chunk left in the list's write state:
// after a finished upload, and in the middle of another one, which goes on.
TEST(UnitNames, RefusedNamesAreNeverAnsweredAsTaken) {
  UnitProcess unit;
  const int port = freeTcpPort();
  ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
  TcpClient client(port, 60s);
  ASSERT_TRUE(client.valid()) << process.output();

  const std::string zeros(256, '0');  // a chunk of silence
  auto dwrite = [&](int index, int chunk, const std::string& value) {
    return client.request("dwrite root\\ir_list:{\"index\":" + std::to_string(index) + ",\"chunk\":" +
                          std::to_string(chunk) + ",\"value\":\"" + value + "\"}");
  };
  auto state = [](int index, int chunk) {
    return "dwrite root\\ir_list:{\"index\":" + std::to_string(index) + ",\"chunk\":" + std::to_string(chunk) + "}";
  };
  ASSERT_EQ(dwrite(7, 0, nameArea("good")), state(7, 1));
  for (int c = 1; c < 64; ++c) ASSERT_EQ(dwrite(7, c, zeros), state(7, c + 1));
  ASSERT_EQ(dwrite(7, 64, zeros), state(7, -1));

  EXPECT_EQ(dwrite(7, -1, nameArea("bad\xff")), state(-1, -1)) << "a rename";
  EXPECT_EQ(dwrite(7, 0, nameArea("x\"y")), state(-1, -1)) << "a new upload";
  ASSERT_EQ(dwrite(1, 0, nameArea("one")), state(1, 1));
  EXPECT_EQ(dwrite(2, 0, nameArea("a\xff" "b")), state(-1, -1)) << "during another upload";
  EXPECT_EQ(dwrite(1, 1, zeros), state(1, 2)) << "the upload goes on";

  const std::string names = client.request("read root\\ir_list");
  const nlohmann::json value = nlohmann::json::parse(names.substr(names.find(":{") + 1))["value"];
  EXPECT_EQ(value[7], "good") << names;
  EXPECT_EQ(value[2], "") << names;
  EXPECT_TRUE(process.running());
}

// Two presets stored under names that show alike, one of them not text, and the current preset
// stored under the bytes of the second: the start loads the second, and both stay selectable.
TEST(UnitNames, AStoredCurrentPresetSelectsItsOwnSlot) {
  UnitProcess unit;
  const std::string storage = unit.home.file("storage/");
  std::filesystem::create_directories(storage);
  auto preset = [](const std::string& name, int threshold) {
    return storedBlock(name, 16384, "root\\app\\gate\\threshold:{\"value\":" + std::to_string(threshold) + "}");
  };
  writeFile(storage + NodeListElement::idOf("root\\presets:1"), preset("Lit ??", -25));
  writeFile(storage + NodeListElement::idOf("root\\presets:3"), preset("Lit \xff\xfe", -75));
  writeFile(storage + presetSelectionFile(), std::string("Lit \xff\xfe\0", 7));
  const int port = freeTcpPort();
  ChildProcess& process = unit.start({{"PEDALYARD_TCP_PORT", std::to_string(port)}});
  TcpClient client(port, 60s);
  ASSERT_TRUE(client.valid()) << process.output();

  auto threshold = [&] {
    const std::string line = client.request("read root\\app\\gate\\threshold");
    return nlohmann::json::parse(line.substr(line.find(":{") + 1))["value"].get<double>();
  };
  EXPECT_EQ(threshold(), -75) << process.output();
  EXPECT_EQ(client.request("read root\\app\\preset"), "root\\app\\preset:{\"value\":\"Lit ?? (2)\"}");
  EXPECT_NE(client.request("browse root\\presets").find("\"value\":[\"\",\"Lit ??\",\"\",\"Lit ?? (2)\","),
            std::string::npos);
  EXPECT_TRUE(process.waitForOutput(
      "W (NodeList): name of slot root\\presets:3 shown as Lit ?? (2), another slot carries Lit ??\n", 20s))
      << process.output();

  client.request("write root\\app\\preset:{\"value\":\"Lit ??\"}");
  EXPECT_EQ(threshold(), -25);
  client.request("write root\\app\\preset:{\"value\":\"Lit ?? (2)\"}");
  EXPECT_EQ(threshold(), -75);
  EXPECT_TRUE(process.running());
}
