// MIDI into the running unit's MIDI input: control changes switch the blocks the application maps
// them to, program changes load presets, both on the channel "MIDI Address" selects.
#include <gtest/gtest.h>

#include "tests/app/RunningApp.h"

namespace {
using UnitMidi = RunningApp;

const std::string kOn = "\"ON\"", kOff = "\"OFF\"";
}  // namespace

TEST_F(UnitMidi, ControlChangesSwitchTheirBlocks) {
  // Controller number -> the switch it drives (high values switch on, low ones off).
  const struct {
    uint8_t cc;
    const char* path;
  } map[] = {
      {1, "root\\app\\drive\\on_off"},         {2, "root\\app\\mod_pre\\on_off"}, {3, "root\\app\\amp\\on_off"},
      {4, "root\\app\\ir\\on_off"},            {5, "root\\app\\reverb\\on_off"},  {6, "root\\app\\mod\\on_off"},
      {7, "root\\app\\mod\\trfolder\\on_off"}, {8, "root\\app\\comp\\on_off"},    {9, "root\\app\\gate\\on_off"},
      {10, "root\\app\\delay\\on_off"},        {11, "root\\settings\\tuner\\on_off"},
  };
  for (const auto& m : map) {
    SCOPED_TRACE(m.path);
    midi({0xB0, m.cc, 0x7F});
    EXPECT_EQ(await(m.path, kOn), kOn);
    midi({0xB0, m.cc, 0x00});
    EXPECT_EQ(await(m.path, kOff), kOff);
  }

  // Another channel, or a controller the unit does not map, changes nothing.
  midi({0xB1, 3, 0x7F});
  midi({0xB0, 12, 0x7F});
  midi({0xB0, 9, 0x7F});  // a marker that the bytes before it were taken
  EXPECT_EQ(await("root\\app\\gate\\on_off", kOn), kOn);
  EXPECT_EQ(value("root\\app\\amp\\on_off"), kOff);

  // The address selects the channel.
  write("root\\settings\\misc\\midi_a", "\"5\"");
  midi({0xB0, 8, 0x7F});
  midi({0xB5, 3, 0x7F});
  EXPECT_EQ(await("root\\app\\amp\\on_off", kOn), kOn);
  EXPECT_EQ(value("root\\app\\comp\\on_off"), kOff);
}

TEST_F(UnitMidi, ProgramChangesLoadPresets) {
  write("root\\app\\amp\\gain", "3");
  write("root\\app\\preset", "\"Clean\",\"save\":\"save\"");
  write("root\\app\\amp\\gain", "11");
  write("root\\app\\preset", "\"Lead\",\"save\":\"save\"");
  EXPECT_EQ(value("root\\app\\preset"), "\"Lead\"");

  // A load names its preset first and then sets the preset's values, while the client reads from
  // another thread: the values may land a moment after the name.
  midi({0xC0, 0});
  EXPECT_EQ(await("root\\app\\preset", "\"Clean\""), "\"Clean\"");
  EXPECT_EQ(await("root\\app\\amp\\gain", "3.000000"), "3.000000");
  midi({0xC0, 1});
  EXPECT_EQ(await("root\\app\\preset", "\"Lead\""), "\"Lead\"");
  EXPECT_EQ(await("root\\app\\amp\\gain", "11.000000"), "11.000000");

  // An empty slot, or another channel, loads nothing.
  midi({0xC0, 2});
  midi({0xC3, 0});
  midi({0xB0, 3, 0x7F});  // a marker that the bytes before it were taken
  EXPECT_EQ(await("root\\app\\amp\\on_off", kOn), kOn);
  EXPECT_EQ(value("root\\app\\preset"), "\"Lead\"");

  write("root\\settings\\misc\\midi_a", "\"15\"");
  midi({0xCF, 0});
  EXPECT_EQ(await("root\\app\\preset", "\"Clean\""), "\"Clean\"");
}

// A preset asked for over the network while a program change's load still runs is not lost: the
// unit ends on the last preset asked for. Each round a program change asks for Clean, then a
// marker follows it; the client asks for Lead in requests that first read the marker and the
// selection, until one shows that Clean's load has begun (the selection names its preset first)
// or was asked for (the marker). That request's Lead, asked a moment later on the same pass, is
// the last preset asked for, at times while Clean's load still runs (a load takes well under a
// millisecond here: the hand-over itself is pinned down in the preset node's own tests). The
// marker is the tuner, which no preset load sets: it reads as the marker only once the bytes were
// taken (a block's switch would be set by the loads themselves, and could read as the marker
// before the program change had even arrived).
TEST_F(UnitMidi, ThePresetAskedForLastEndsLoaded) {
  write("root\\app\\amp\\gain", "3");
  write("root\\app\\preset", "\"Clean\",\"save\":\"save\"");
  write("root\\app\\amp\\gain", "11");
  write("root\\app\\preset", "\"Lead\",\"save\":\"save\"");
  const std::string tuner = "root\\settings\\tuner\\on_off", preset = "root\\app\\preset";
  const std::string ask = "read " + tuner + "\r\nread " + preset + "\r\nwrite " + preset + ":{\"value\":\"Lead\"}";
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(await(preset, "\"Lead\""), "\"Lead\"");
    ASSERT_EQ(await("root\\app\\amp\\gain", "11.000000"), "11.000000");
    const bool on = round % 2 == 0;
    ASSERT_EQ(await(tuner, on ? kOff : kOn), on ? kOff : kOn) << "the marker must be a change";
    midi({0xC0, 0, 0xB0, 11, static_cast<uint8_t>(on ? 0x7F : 0x00)});
    const std::string marker = tuner + ":{\"value\":\"" + (on ? "ON" : "OFF") + "\"}";
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string reply;
    bool taken = false;
    do {
      reply = request(ask);
      taken = reply.find(preset + ":{\"value\":\"Clean\"}") != std::string::npos || reply.find(marker) != std::string::npos;
    } while (!taken && std::chrono::steady_clock::now() < giveUp);
    ASSERT_TRUE(taken) << "the program change was never taken: " << reply;
    ASSERT_NE(reply.find(preset + ":{\"value\":\"Lead\"}\r\n"), std::string::npos) << reply;
    EXPECT_EQ(await(preset, "\"Lead\""), "\"Lead\"");
    EXPECT_EQ(await("root\\app\\amp\\gain", "11.000000"), "11.000000");
  }
}
