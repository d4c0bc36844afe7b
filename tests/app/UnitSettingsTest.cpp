// The running unit's settings: the USB mode relinks the gadget through the root shell once per
// change (on a PC the host runner logs the script instead of running it), and persisted values
// come back after a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "app/UsbGadgetMode.h"
#include "tests/app/RunningApp.h"

namespace {
using UnitSettings = RunningApp;

std::string scriptLine(bool data) {
  return "I (Host): script for sudo /bin/bash not run on this PC (" + std::to_string(UsbGadgetMode::script(data).size()) +
         " bytes)";
}
}  // namespace

TEST_F(UnitSettings, UsbModeRelinksTheGadgetOncePerChange) {
  using namespace std::chrono_literals;
  const std::string audio = scriptLine(false), data = scriptLine(true);
  ASSERT_NE(audio, data);
  EXPECT_EQ(process->countInOutput(audio), 0) << "the unit starts in data mode";
  const int dataAtStart = process->countInOutput(data);

  write("root\\usb\\usb_mode", "\"Audio\"");
  EXPECT_TRUE(process->waitForCount(audio, 1, 20s)) << process->output();
  write("root\\usb\\usb_mode", "\"Data\"");
  EXPECT_TRUE(process->waitForCount(data, dataAtStart + 1, 20s)) << process->output();
  std::this_thread::sleep_for(100ms);  // ten compile passes
  EXPECT_EQ(process->countInOutput(audio), 1);
  EXPECT_EQ(process->countInOutput(data), dataAtStart + 1);
}

namespace {
// Files of the storage directory written since `since`.
int filesWrittenSince(const std::string& dir, std::filesystem::file_time_type since) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error))
    if (entry.last_write_time(error) >= since) ++count;
  return count;
}
}  // namespace

// Every kind of value the application persists survives a restart; the current preset is loaded
// again at start, which undoes an edit that was not saved, and the USB mode is applied again.
TEST_F(UnitSettings, PersistedValuesSurviveARestart) {
  using namespace std::chrono_literals;
  write("root\\app\\amp\\gain", "4.5");
  write("root\\app\\output\\pst\\level", "-6");
  write("root\\app\\preset", "\"Gig\",\"save\":\"save\"");

  std::string table = "[";
  for (int i = 0; i < 60; ++i) {
    if (i > 0) table += ',';
    table += std::to_string(59 - i);
  }
  table += "]";
  const struct {
    const char* path;
    std::string json;   // as written
    std::string after;  // as read after the restart
  } persisted[] = {
      {"root\\app\\output\\vol", "80", "80.000000"},
      {"root\\app\\output\\aux", "12", "12.000000"},
      {"root\\app\\output\\tempo_bpm", "97.5", "97.500000"},
      {"root\\settings\\input\\gain1", "-3.5", "-3.500000"},
      {"root\\settings\\input\\gain2", "2", "2.000000"},
      {"root\\settings\\input\\pickup\\out_pick", "\"Single Coil Tele\"", "\"Single Coil Tele\""},
      {"root\\settings\\misc\\midi_a", "\"9\"", "\"9\""},
      {"root\\settings\\misc\\lift", "\"ON\"", "\"ON\""},
      {"root\\settings\\misc\\headp", "\"MONO/L\"", "\"MONO/L\""},
      {"root\\settings\\misc\\encoder", "\"CCW\"", "\"CCW\""},
      {"root\\settings\\tuner\\tuner\\ref", "\"442\"", "\"442\""},
      {"root\\usb\\usb_mode", "\"Audio\"", "\"Audio\""},
      {"root\\assign2", "\"root\\\\\\\\app\\\\\\\\delay\"", "\"root\\\\\\\\app\\\\\\\\delay\""},
      {"root\\cpst", table, table},
  };
  const auto since = std::filesystem::file_time_type::clock::now();
  for (const auto& p : persisted) write(p.path, p.json);
  // An edit of the current preset that is not saved, and a value that only presets carry.
  write("root\\app\\amp\\gain", "-9");
  write("root\\app\\output\\pst\\level", "3");

  // One value is written about every half second; the preset selection too.
  const std::string storage = unit.home.file("storage");
  const int expected = static_cast<int>(std::size(persisted)) + 1;
  const auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (filesWrittenSince(storage, since) < expected && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(100ms);
  ASSERT_GE(filesWrittenSince(storage, since), expected);

  restart();
  for (const auto& p : persisted) EXPECT_EQ(value(p.path), p.after) << p.path;
  EXPECT_EQ(value("root\\app\\preset"), "\"Gig\"");
  EXPECT_EQ(value("root\\app\\amp\\gain"), "4.500000") << "the preset loaded at start";
  EXPECT_EQ(value("root\\app\\output\\pst\\level"), "-6.000000");
  EXPECT_TRUE(process->waitForCount(scriptLine(false), 1, 20s)) << "audio mode applied again at start";
}
