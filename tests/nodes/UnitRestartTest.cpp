// Restarts of the unit: a fresh process (tests/nodes/restart) builds the system tree and a few
// persisted nodes on the same home directory each time, applies written lines and prints what it
// holds, so what survives a restart is what a restarted unit would see.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "TreeHelpers.h"
#include "nodes/NodeFloat.h"
#include "nodes/Security.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace {
using namespace std::chrono_literals;

struct UnitRun {
  int status = -1;
  std::string output;
  std::map<std::string, std::string> values;  // by path, or by the key of a LOADED/ID/... line
  std::string lines;                          // the "sys" node lines

  const std::string& operator[](const std::string& key) const {
    static const std::string none = "<none>";
    auto found = values.find(key);
    return found == values.end() ? none : found->second;
  }
};

class UnitRestart : public ::testing::Test {
 protected:
  // Runs the unit once; normal start unless `updateMode`, with its own address unless given.
  UnitRun start(const std::vector<std::string>& writes = {}, bool updateMode = false,
            const std::string& address = "DC:A6:32:01:02:03", const std::string& homeDir = "") {
    std::map<std::string, std::string> env = {
        {"PEDALYARD_HOST", "1"},
        {"PEDALYARD_HOME", homeDir.empty() ? home.path() : homeDir},
        {"PEDALYARD_ADDRESS", address},
        {"APP_CALLED", updateMode ? "" : "1"},
        {"PEDALYARD_GPIOGET", updateMode ? "0" : ""},
    };
    ChildProcess child(std::string(PEDALYARD_BINARY_DIR) + "/tests/nodes/restart/nodes_restart", env, writes);
    UnitRun run;
    run.status = child.wait(30s);
    run.output = child.output();
    std::istringstream in(run.output);
    std::string line;
    bool inLines = false;
    while (std::getline(in, line)) {
      if (inLines) {
        if (line == "END") {
          inLines = false;
          continue;
        }
        run.lines += run.lines.empty() ? line : "\n" + line;  // the CR stays with its line
        continue;
      }
      if (line == "LINES") {
        inLines = true;
        continue;
      }
      size_t space = line.find(' ');
      if (space == std::string::npos) continue;
      std::string tag = line.substr(0, space);
      std::string rest = line.substr(space + 1);
      if (tag == "VALUE" || tag == "LOADED") {
        size_t second = rest.find(' ');
        run.values[tag + " " + rest.substr(0, second)] = second == std::string::npos ? "" : rest.substr(second + 1);
      } else if (tag == "ID" || tag == "ADDRESS" || tag == "DEFAULT" || tag == "NAME") {
        run.values[tag] = rest;
      }
    }
    return run;
  }

  static std::string write(const std::string& path, const std::string& value) {
    return path + ":{\"value\":" + value + "}";
  }

  std::string storageFile(const std::string& id) const { return home.file("storage/" + id); }

  TempDir home;
};

std::string itemLine(const char* key, const char* label, const char* value, const char* type) {
  return std::string("root\\sys") + (key[0] ? "\\" : "") + key + ":{\"desc\":\"" + label + "\",\"value\":\"" +
         value + "\",\"type\":\"item\",\"item_type\":\"" + type + "\",\"def\":\"" + value + "\"}";
}

std::string sysLines(bool updateMode, const char* alias = "") {
  std::vector<std::string> lines = {
      itemLine("", "System", "", "system"),
      itemLine("_name", "Name", "Kavro Device", "system"),
      std::string("root\\sys\\alias:{\"desc\":\"Alias\",\"value\":\"") + alias +
          "\",\"type\":\"item\",\"item_type\":\"string\",\"def\":\"\"}",
      itemLine("_arch", "Arch", "CM4", "system"),
  };
  if (updateMode) lines.push_back(itemLine("_upd", "Update", "upd", "system"));
  lines.push_back(itemLine("_author", "Author", "Kavro team", "system"));
  lines.push_back(itemLine("_ver", "Version", "1.0", "system"));
  lines.push_back(itemLine("_logo", "Logo", "", "system"));
  // The password's value is never shown, set or not.
  lines.push_back(itemLine("pwd", "Password", "", "string"));
  lines.push_back(
      "root\\sys\\temp_unit:{\"desc\":\"Temperature unit\",\"value\":\"C\",\"type\":\"enum\",\"def\":\"C\","
      "\"options\":[\"C\",\"F\"]}");
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\r\n") + line;
  return out;
}
}  // namespace

TEST_F(UnitRestart, ValuesSurviveRestarts) {
  std::string notes(1000, 'n');
  for (size_t i = 0; i < notes.size(); ++i) notes[i] = static_cast<char>('a' + i * 7 % 26);
  const std::string password = std::string(100, 'p') + "!Secret";
  const std::string alias(200, 'A');

  UnitRun first = start({write("root\\app\\level", "-12.5"), write("root\\app\\mode", "\"Lead\""),
                     write("root\\app\\title", "\"My rig\""), write("root\\app\\notes", "\"" + notes + "\""),
                     write("root\\sys\\pwd", "\"" + password + "\""), write("root\\sys\\alias", "\"" + alias + "\""),
                     write("root\\sys\\temp_unit", "\"F\""), write("root\\app\\temp", "30")});
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(first.output.find("WRITE 0"), std::string::npos) << first.output;
  for (const char* key : {"level", "mode", "title", "notes", "temp"}) EXPECT_EQ(first[std::string("LOADED ") + key], "0");

  UnitRun second = start();
  ASSERT_EQ(second.status, 0) << second.output;
  for (const char* key : {"level", "mode", "title", "notes", "temp"})
    EXPECT_EQ(second[std::string("LOADED ") + key], "1") << key;
  EXPECT_EQ(second["VALUE root\\app\\level"], "-12.5 dB");
  EXPECT_EQ(second["VALUE root\\app\\mode"], "Lead");
  EXPECT_EQ(second["VALUE root\\app\\title"], "My rig");
  EXPECT_EQ(second["VALUE root\\app\\notes"], notes);
  EXPECT_EQ(second["VALUE root\\sys\\pwd"], password);
  EXPECT_EQ(second["VALUE root\\sys\\alias"], alias);
  EXPECT_EQ(second["VALUE root\\sys\\temp_unit"], "F");
  EXPECT_EQ(second["VALUE root\\app\\temp"], "86.00 \xB0" "F");
  EXPECT_EQ(second.output.find("set aside"), std::string::npos) << second.output;
  // Clients see the alias but never the password.
  EXPECT_NE(second.lines.find("root\\sys\\alias:{\"desc\":\"Alias\",\"value\":\"" + alias + "\""), std::string::npos);
  EXPECT_NE(second.lines.find("root\\sys\\pwd:{\"desc\":\"Password\",\"value\":\"\","), std::string::npos);
  EXPECT_EQ(second.lines.find(password), std::string::npos);
}

TEST_F(UnitRestart, SysTreeInNormalAndUpdateMode) {
  UnitRun normal = start();
  ASSERT_EQ(normal.status, 0) << normal.output;
  EXPECT_EQ(normal.lines, sysLines(false));
  EXPECT_NE(normal.output.find("I (Update): Started main app"), std::string::npos);
  EXPECT_EQ(normal["NAME"], "Kavro Device");
  // The unit node joins "sys" once, while the tree is built.
  const std::string created = "I (NodeTemp): Creating unit node";
  size_t at = normal.output.find(created);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(normal.output.find(created, at + 1), std::string::npos);

  UnitRun update = start({}, true);
  ASSERT_EQ(update.status, 0) << update.output;
  EXPECT_EQ(update.lines, sysLines(true));
  EXPECT_NE(update.output.find("I (Update): running update app"), std::string::npos);
}

TEST_F(UnitRestart, IdentityTextsStayTheSameAcrossRestarts) {
  struct Case {
    const char* name;
    const char* address;  // empty: the unit's own (host profile: derived from the machine)
  } cases[] = {{"given address", "DC:A6:32:01:02:03"}, {"derived address", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UnitRun first = start({}, false, c.address);
    UnitRun second = start({}, true, c.address);
    ASSERT_EQ(first.status, 0) << first.output;
    ASSERT_EQ(second.status, 0) << second.output;
    for (const char* key : {"ID", "ADDRESS", "DEFAULT"}) EXPECT_EQ(first[key], second[key]) << key;
    const std::string& address = first["ADDRESS"];
    ASSERT_EQ(address.size(), 17u) << address;
    if (c.address[0] != '\0') {
      EXPECT_EQ(address, c.address);
    }
    EXPECT_EQ(first["ID"], address.substr(9, 2) + address.substr(12, 2) + address.substr(15, 2));
    EXPECT_EQ(first["DEFAULT"], Security::generateHash(Security::generateHash(address)));
  }
}

TEST_F(UnitRestart, CorruptedFileIsSetAsideAndTheDefaultUsed) {
  ASSERT_EQ(start({write("root\\app\\level", "3")}).status, 0);
  // The id of the level node is that of any node on the same path.
  Tree tree;
  NodeFloat* level = new NodeFloat(tree.folder(tree.root, "app"), "level", "Level", -60, 12, -6, "dB", 0.5f, false, 1);
  level->createId();
  const std::string id = level->getStorageId();
  writeFile(storageFile(id), "garbage!!");

  UnitRun second = start();
  ASSERT_EQ(second.status, 0) << second.output;
  EXPECT_EQ(second["LOADED level"], "0");
  EXPECT_EQ(second["VALUE root\\app\\level"], "-6.0 dB");
  EXPECT_NE(second.output.find("W (Storage): unreadable value " + id + " set aside as " + id + ".bad"), std::string::npos)
      << second.output;
  EXPECT_EQ(readFile(storageFile(id) + ".bad"), "garbage!!");

  UnitRun third = start();
  EXPECT_EQ(third["LOADED level"], "1");
  EXPECT_EQ(third["VALUE root\\app\\level"], "-6.0 dB");
}

TEST_F(UnitRestart, UnusableStorageDirectoryIsReportedOnceAndNothingCrashes) {
  writeFile(home.file("storage"), "a file where the directory should be");
  UnitRun run = start({write("root\\app\\level", "3"), write("root\\sys\\pwd", "\"secret\"")});
  EXPECT_EQ(run.status, 0) << run.output;
  // One line names the directory and the reason; no value is told on its own.
  const std::string opened = "I (Storage): Initializing storage\nERROR (Storage): Failed to nvs_flash_init err = 1, "
                             "the storage directory " + home.path() + "/storage cannot be used: Not a directory; "
                             "values are kept in memory and not stored while it cannot be written\n";
  EXPECT_NE(run.output.find(opened), std::string::npos) << run.output;
  size_t lines = 0;
  for (size_t at = run.output.find("(Storage)"); at != std::string::npos; at = run.output.find("(Storage)", at + 1))
    ++lines;
  EXPECT_EQ(lines, 2u) << run.output;
  // Values live on in memory.
  EXPECT_EQ(run["VALUE root\\app\\level"], "3.0 dB");
  EXPECT_EQ(run["VALUE root\\sys\\pwd"], "secret");
  EXPECT_EQ(run.lines, sysLines(false));
  EXPECT_EQ(readFile(home.file("storage")), "a file where the directory should be");
}
