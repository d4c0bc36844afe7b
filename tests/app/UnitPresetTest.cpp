// Presets in the running unit: the volumes belong to the room, not to the sound, so a preset
// neither stores nor changes "vol" and "aux", even one written elsewhere that names them; and a
// save is confirmed only when the preset is stored whole.
#include <gtest/gtest.h>

#include "tests/app/RunningApp.h"

namespace {
using UnitPreset = RunningApp;

const std::string kVol = "root\\app\\output\\vol", kAux = "root\\app\\output\\aux";

std::string hex(const std::string& bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char c = i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0;
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return out;
}
}  // namespace

TEST_F(UnitPreset, LoadingAPresetLeavesTheVolumesAlone) {
  write(kVol, "80");
  write(kAux, "20");
  write("root\\app\\output\\pst\\level", "5");
  write("root\\app\\amp\\gain", "7");
  write("root\\app\\preset", "\"Stage\",\"save\":\"save\"");

  // The stored preset: 128 chunks of 128 bytes (asked for in one request), the text up to its first
  // NUL.
  std::string reads;
  for (int chunk = 1; chunk <= 128; ++chunk)
    reads += (chunk > 1 ? "\r\n" : "") + std::string("dread root\\presets:{\"index\":0,\"chunk\":") + std::to_string(chunk) + "}";
  const std::string replies = request(reads);
  std::string text;
  for (size_t at = replies.find(",\"value\":\""); at != std::string::npos; at = replies.find(",\"value\":\"", at + 1))
    text += unhex(replies.substr(at + 10, 256));
  ASSERT_EQ(text.size(), 16384u) << replies.substr(0, 300);
  text.resize(text.find('\0'));
  EXPECT_NE(text.find("root\\app\\output\\pst\\level:{\"value\":5.000000}"), std::string::npos) << text;
  EXPECT_NE(text.find("root\\app\\amp\\gain:{\"value\":7.000000}"), std::string::npos) << text;
  for (const std::string& left : {kVol + ":", kAux + ":", std::string("root\\app\\output\\tempo_bpm:")})
    EXPECT_EQ(text.find(left), std::string::npos) << left << " in\n" << text;

  write(kVol, "30");
  write(kAux, "70");
  write("root\\app\\output\\pst\\level", "-2");
  write("root\\app\\amp\\gain", "1");
  write("root\\app\\preset", "\"Stage\"");
  EXPECT_EQ(value("root\\app\\output\\pst\\level"), "5.000000");
  EXPECT_EQ(value("root\\app\\amp\\gain"), "7.000000");
  EXPECT_EQ(value(kVol), "30.000000");
  EXPECT_EQ(value(kAux), "70.000000");

  // A preset made elsewhere that does name them, written into slot 1 over the protocol.
  const std::string foreign = kVol + ":{\"value\":99}\r\n" + kAux + ":{\"value\":1}\r\nroot\\app\\amp\\gain:{\"value\":-4}";
  std::string writes = "dwrite root\\presets:{\"index\":1,\"chunk\":0,\"value\":\"" + hex("Foreign", 128) + "\"}";
  for (int chunk = 1; chunk <= 128; ++chunk)
    writes += "\r\ndwrite root\\presets:{\"index\":1,\"chunk\":" + std::to_string(chunk) + ",\"value\":\"" +
              hex(chunk == 1 ? foreign : "", 128) + "\"}";
  std::string reply = request(writes);
  reply = reply.substr(reply.rfind("dwrite "));
  ASSERT_EQ(reply, "dwrite root\\presets:{\"index\":1,\"chunk\":-1}");
  write("root\\app\\preset", "\"Foreign\"");
  EXPECT_EQ(value("root\\app\\amp\\gain"), "-4.000000");
  EXPECT_EQ(value("root\\app\\output\\pst\\level"), "0.000000") << "not in the preset: back to its default";
  EXPECT_EQ(value(kVol), "30.000000");
  EXPECT_EQ(value(kAux), "70.000000");
}

namespace {
const std::string kColor = "root\\app\\output\\pst\\color";

// The control link k (1 to 3) of controller c (1 or 2).
std::string linkOf(int c, int k) {
  return "root\\app\\output\\pst\\ctl" + std::to_string(c) + "\\lnk" + std::to_string(k) + "\\lnk";
}
}  // namespace

// A colour and links of any length once made a preset longer than its slot, saved as usual and
// loaded back cut short. The colour and the links take only their forms, and a preset that still
// does not fit (folder texts a client wrote) is refused and told: the list and the selection stay.
TEST_F(UnitPreset, ASaveIsConfirmedOnlyWhenThePresetIsStoredWhole) {
  const std::string gateLink = "\"root\\\\app\\\\gate\\\\threshold\"";
  write(kColor, "\"" + std::string(3000, 'a') + "\"");
  for (int c = 1; c <= 2; ++c)
    for (int k = 1; k <= 3; ++k) write(linkOf(c, k), "\"" + std::string(1517, 'l') + "\"");
  EXPECT_EQ(value(kColor), "\"00AA00\"");
  EXPECT_EQ(value(linkOf(2, 3)), "\"\"");
  EXPECT_NE(process->output().find("W (NodeItem): " + kColor + ": text refused (not taken by this item): aaaa"),
            std::string::npos)
      << process->output();

  write(kColor, "\"0000FF\"");
  for (int c = 1; c <= 2; ++c)
    for (int k = 1; k <= 3; ++k) write(linkOf(c, k), gateLink);
  write("root\\app\\preset", "\"Linked\",\"save\":\"save\"");
  write(kColor, "\"FF0000\"");
  for (int c = 1; c <= 2; ++c)
    for (int k = 1; k <= 3; ++k) write(linkOf(c, k), "\"\"");
  write("root\\app\\preset", "\"Linked\"");
  EXPECT_EQ(value(kColor), "\"0000FF\"");
  for (int c = 1; c <= 2; ++c)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(value(linkOf(c, k)), gateLink) << linkOf(c, k);

  // Texts written into the two controllers' folders make the preset longer than a slot.
  const std::string listed = request("read root\\presets");
  for (int c = 1; c <= 2; ++c)
    write("root\\app\\output\\pst\\ctl" + std::to_string(c), "\"" + std::string(9000, 'f') + "\"");
  write("root\\app\\preset", "\"Linked\",\"save\":\"save\"");
  write("root\\app\\preset", "\"Long\",\"save\":\"save\"");
  EXPECT_EQ(request("read root\\presets"), listed);
  EXPECT_EQ(value("root\\app\\preset"), "\"Linked\"");
  EXPECT_TRUE(process->waitForOutput("W (NodePreset): preset Linked not saved: its text of ", std::chrono::seconds(10)))
      << process->output();
  write("root\\app\\preset", "\"Linked\"");
  EXPECT_EQ(value("root\\app\\output\\pst\\ctl2"), "\"mctrl\"") << "the stored preset, whole";
  EXPECT_EQ(value(linkOf(2, 3)), gateLink);
}
