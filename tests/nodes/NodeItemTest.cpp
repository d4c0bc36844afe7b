// Item nodes: texts and what they refuse, colours and their hue, links between nodes.
#include <gtest/gtest.h>

#include <string>

#include "TreeHelpers.h"
#include "nodes/NodeColor.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeLink.h"
#include "nodes/NodePassword.h"
#include "nodes/Storage.h"
#include "porting/Clock.h"

namespace {

TEST(NodeItem, FromStringTakesQuotedTexts) {
  struct Case {
    std::string text;
    bool accepted;
    std::string after;  // starting from "old"
  } cases[] = {
      {"\"abc\"", true, "abc"},
      {"\"old\"", false, "old"},  // unchanged
      {"abc", false, "old"},
      {"\"abc", false, "old"},
      {"\"", false, "old"},
      {"", false, "old"},
      {"\"\"", true, ""},
      {"\"caf\xc3\xa9 & <tag> {x} [y]\"", true, "caf\xc3\xa9 & <tag> {x} [y]"},
      {"\"a\\\\b\"", true, "a\\\\b"},       // an escaped backslash stays as written
      {"\"tab\\tand\\u00e9\"", true, "tab\\tand\\u00e9"},
      {"\"say \\\"hi\\\"\"", true, "say \\\"hi\\\""},  // every JSON escape, a quote's too
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", true, "\\\"\\\\\\/\\b\\f\\n\\r\\t"},
      // Texts that would break every line carrying them:
      {"\"say \"hi\"\"", false, "old"},
      {"\"a\"b\"", false, "old"},
      {"\"line\nbreak\"", false, "old"},
      {"\"nul\x01\"", false, "old"},
      {"\"trailing\\\"", false, "old"},   // would escape the closing quote
      {"\"bad\\qescape\"", false, "old"},
      {"\"short\\u12\"", false, "old"},
      {"\"not\\u12g4hex\"", false, "old"},
      // Bytes that are not UTF-8 text, and control characters, which no client parser should meet:
      {"\"\xff\xfe\"", false, "old"},
      {"\"caf\xe9\"", false, "old"},           // Latin-1
      {"\"over\xc0\xaflong\"", false, "old"},  // an overlong '/'
      {"\"\xed\xa0\x80\"", false, "old"},     // an encoded surrogate
      {"\"cut\xe2\x82\"", false, "old"},       // a sequence cut short
      {"\"del\x7f\"", false, "old"},
      {"\"c1\xc2\x85\"", false, "old"},        // U+0085, a control character
      // An escape of half a surrogate pair is refused by JSON parsers; a whole pair is text.
      {"\"half\\ud800\"", false, "old"},
      {"\"low\\uDC00first\\ud800\"", false, "old"},
      {"\"swapped\\udc00\\ud800\"", false, "old"},
      {"\"\\ud83d\\ude00\"", true, "\\ud83d\\ude00"},
      {"\"\xf0\x9f\x98\x80 \xe2\x82\xac\"", true, "\xf0\x9f\x98\x80 \xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    Tree t;
    NodeItem* item = new NodeItem(t.root, "alias", "Alias", "old", "string");
    HookCounter::clear();
    item->setOnChange(HookCounter::hook);
    testing::internal::CaptureStdout();
    EXPECT_EQ(item->fromString(c.text), c.accepted) << c.text;
    const std::string log = testing::internal::GetCapturedStdout();
    // A refused text is told (or counted for the next line, in a burst); a taken one never.
    if (c.accepted) {
      EXPECT_EQ(log, "") << c.text;
    }
    EXPECT_EQ(item->getValue(), c.after) << c.text;
    EXPECT_EQ(item->toString(), c.after) << c.text;
    EXPECT_EQ(HookCounter::of(item), c.accepted ? 1 : 0) << c.text;
  }
}

TEST(NodeItem, SetValueAndResetNotifyOnChangeOnly) {
  Tree t;
  NodeItem* item = new NodeItem(t.root, "state", "State", "idle", "string", "ignored");
  HookCounter::clear();
  item->setOnChange(HookCounter::hook);
  EXPECT_FALSE(item->setValue("idle"));
  EXPECT_TRUE(item->setValue("busy \"quoted\""));  // code may set any text
  item->reset();
  item->reset();
  EXPECT_EQ(item->getValue(), "idle");
  EXPECT_EQ(HookCounter::of(item), 2);
  EXPECT_STREQ(item->getItemType(), "string");
  EXPECT_EQ(item->getDescription(), R"(,"item_type":"string","def":"idle")");
  item->edit(true);
  EXPECT_EQ(item->getValue(), "idle");
}

// A node whose value is never sent may hold any text (the access password).
class SecretItem : public NodeItem {
 public:
  using NodeItem::NodeItem;
  std::string getValue() override { return ""; }

 protected:
  bool acceptsText(const std::string&) const override { return true; }
};

TEST(NodeItem, NodesWhoseValueIsNeverSentAreExempt) {
  Tree t;
  SecretItem* secret = new SecretItem(t.root, "pwd", "Password", "", "string");
  EXPECT_TRUE(secret->fromString("\"p\"a\\ss\""));
  EXPECT_EQ(secret->toString(), "p\"a\\ss");
  EXPECT_EQ(secret->getJSON(DESC_VALUE), R"(root\pwd:{"value":""})");
  EXPECT_TRUE(secret->restoreStorageData("x\"y"));
  EXPECT_EQ(secret->toString(), "x\"y");
}

TEST(NodeItem, StoredTextPassesTheSameChecks) {
  struct Case {
    std::string file;
    bool taken;
    const char* value;
    const char* kept;  // what the item keeps for its file, when not the value shown
  } cases[] = {
      {"My Pedal", true, "My Pedal", nullptr},
      {std::string("cut\0here", 8), true, "cut", nullptr},
      {std::string(300, 'a'), true, nullptr, nullptr},  // long texts are kept whole
      {"bro\"ken", false, "def", nullptr},
      {"new\nline", false, "def", nullptr},
      {"half\\ud800", false, "def", nullptr},
      // Stored before texts were checked: shown valid, kept as stored until a new value comes.
      {"caf\xe9", true, "caf?", "caf\xe9"},
      {"\xff\xfe\xc0\xaf\xed\xa0\x80", true, "???????", "\xff\xfe\xc0\xaf\xed\xa0\x80"},
      {"\xffnew\nline", false, "def", nullptr},
  };
  for (const Case& c : cases) {
    Tree t;
    NodeItem* item = new NodeItem(t.root, "alias", "Alias", "def", "string");
    item->setValue("current");
    HookCounter::clear();
    item->setOnChange(HookCounter::hook);
    testing::internal::CaptureStdout();
    EXPECT_EQ(item->restoreStorageData(c.file), c.taken) << c.file;
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string shown = c.value ? std::string(c.value) : c.file;
    EXPECT_EQ(item->getValue(), shown);
    EXPECT_EQ(item->toString(), shown);
    EXPECT_EQ(item->getJSON(DESC_VALUE), "root\\alias:{\"value\":\"" + shown + "\"}");
    EXPECT_EQ(item->copyStorageData(), c.kept ? std::string(c.kept) : shown);
    EXPECT_EQ(item->storedText(), item->copyStorageData());
    EXPECT_EQ(log, c.kept ? "W (NodeItem): stored text of root\\alias is not UTF-8 text, shown as " + shown + "\n" : "");
    EXPECT_EQ(HookCounter::of(item), 0);
  }
  // The shown text, written back, replaces the stored bytes.
  Tree t;
  NodeItem* item = new NodeItem(t.root, "alias", "Alias", "def", "string");
  item->restoreStorageData("caf\xe9");
  EXPECT_TRUE(item->fromString("\"caf?\""));
  EXPECT_EQ(item->copyStorageData(), "caf?");
}

TEST(NodeItem, RefusedWritesAreToldOnceThenCounted) {
  Tree t;
  NodeItem* alias = new NodeItem(t.root, "alias", "Alias", "", "string");
  NodeItem* ssid = new NodeItem(t.root, "ssid", "SSID", "", "string");
  // A clock of the test's own, past whatever an earlier case left in the limiter's period.
  static int64_t now;
  now = esp_timer_get_time() + 10000000;
  setTimeSource([] { return now; });
  struct RestoreClock {
    ~RestoreClock() { setTimeSource(nullptr); }
  } restore;
  // Refusals an earlier case left held back go out with a first line.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(alias->fromString("\"\x01\""));
  testing::internal::GetCapturedStdout();
  now += 1000001;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(alias->fromString("\"caf\xe9\""));
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(ssid->fromString("\"a\x01\""));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "W (NodeItem): root\\alias: text refused (not UTF-8 text): caf\\xe9\n");
  now += 1000001;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(ssid->fromString("\"say \"hi\"\""));
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "W (NodeItem): root\\ssid: text refused (holds a double quote): say \"hi\" (51 texts refused)\n");
  // A stored text longer than the storage keeps is refused too; the line shows its start.
  alias->setPersisted();
  now += 1000001;
  testing::internal::CaptureStdout();
  const std::string tooLong(Storage::maxTextLength + 1, 'a');
  EXPECT_FALSE(alias->fromString("\"" + tooLong + "\""));
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "W (NodeItem): root\\alias: text refused (longer than 4095 bytes): " + std::string(80, 'a') + "...\n");
  // A password is never shown: neither its refused text nor its stored one is in the log.
  NodePassword* pwd = new NodePassword(t.root, "pwd", "Password", "", "string");
  now += 1000001;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(pwd->fromString("\"s3cr\xe9t\""));
  EXPECT_TRUE(pwd->restoreStorageData("0ld s3cr\xe9t"));
  log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log,
            "W (NodeItem): root\\pwd: text refused (not UTF-8 text)\n"
            "W (NodeItem): stored text of root\\pwd is not UTF-8 text\n");
  EXPECT_EQ(pwd->toString(), "0ld s3cr\xe9t");  // what a client's hash is checked against
  EXPECT_EQ(alias->getValue(), "");
  EXPECT_EQ(ssid->getValue(), "");
}

TEST(NodeColor, HueOfColours) {
  struct Case {
    const char* value;
    float hue;
    int r, g, b;
  } cases[] = {
      {"ff0000", 0, 255, 0, 0},     {"00ff00", 120, 0, 255, 0},  {"0000ff", 240, 0, 0, 255},
      {"FF8000", 30.117647f, 255, 128, 0}, {"ff00ff", 300, 255, 0, 255}, {"808080", 0, 128, 128, 128},
      {"ff0080", 329.88235f, 255, 0, 128},
  };
  for (const Case& c : cases) {
    NodeColor color(nullptr, "c", "C", c.value);
    EXPECT_NEAR(color.getHue(), c.hue, 1e-3f) << c.value;
    EXPECT_EQ(color.getR(), c.r) << c.value;
    EXPECT_EQ(color.getG(), c.g) << c.value;
    EXPECT_EQ(color.getB(), c.b) << c.value;
  }
  NodeColor bad(nullptr, "c", "C", "red");
  testing::internal::CaptureStdout();
  EXPECT_EQ(bad.getHue(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR (NodeColor): Wrong format red\n");
  EXPECT_EQ(bad.getR(), 0);
  EXPECT_STREQ(bad.getItemType(), "color");
}

// A colour item takes a colour and nothing else, as a client writes it or a preset brings it.
TEST(NodeColor, TakesOnlyColours) {
  struct Case {
    std::string text;
    bool taken;
  } cases[] = {
      {"0000ff", true},   {"FF8a00", true},   {"", false},         {"ff00", false},   {"ff00000", false},
      {"#ff000", false},  {"0xff00", false},  {"+1ff00", false},   {" ff000", false}, {"gg0000", false},
      {std::string(3000, 'a'), false},
  };
  for (const Case& c : cases) {
    NodeColor color(nullptr, "c", "C", "00AA00");
    testing::internal::CaptureStdout();
    EXPECT_EQ(color.fromString("\"" + c.text + "\""), c.taken) << c.text;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(color.getValue(), c.taken ? c.text : "00AA00") << c.text;
  }
}

TEST(NodeColor, HueToColourAndBack) {
  struct Case {
    float hue;
    const char* value;
  } cases[] = {
      {0, "ff0000"},   {30, "ff8000"},  {60, "ffff00"},  {120, "00ff00"}, {180, "00ffff"},
      {240, "0000ff"}, {300, "ff00ff"}, {359, "ff0004"}, {360, "ff0000"}, {400, "ff0000"},
      {-10, "ff0000"},
  };
  for (const Case& c : cases) {
    NodeColor color(nullptr, "c", "C", "000000");
    color.hueToS100L50(c.hue);
    EXPECT_EQ(color.getValue(), c.value) << c.hue;
  }
  // Whole hues survive the round trip within the rounding of 8-bit channels.
  for (int hue = 0; hue < 360; hue += 7) {
    NodeColor color(nullptr, "c", "C", "000000");
    color.hueToS100L50(static_cast<float>(hue));
    EXPECT_NEAR(color.getHue(), hue, 0.5f) << hue;
  }
}

TEST(NodeColor, EncoderStepsFiveDegrees) {
  struct Case {
    float hueBefore;
    bool up;
    float hueAfter;
  } cases[] = {{120, true, 125}, {120, false, 115}, {356, true, 359}, {3, false, 0}, {0, false, 0}};
  for (const Case& c : cases) {
    NodeColor color(nullptr, "c", "C", "");
    color.hueToS100L50(c.hueBefore);
    testing::internal::CaptureStdout();
    color.edit(c.up);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("I (NodeColorEdit): ", 0), 0u) << log;
    EXPECT_NEAR(color.getHue(), c.hueAfter, 0.5f) << c.hueBefore;
  }
  // A grey first becomes a full colour.
  NodeColor grey(nullptr, "c", "C", "808080");
  testing::internal::CaptureStdout();
  grey.edit(true);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(grey.getValue(), "ff1500");  // hue 5
}

struct LinkTree : Tree {
  Node* app = folder(root, "app", "Application", "system");
  Node* gate = folder(app, "gate", "Noise Gate", "hfolder");
  NodeFloat* thr = new NodeFloat(gate, "thr", "Threshold", -100, -20, -60, "dB", 0.5f, false);
  NodeFloat* rel = new NodeFloat(gate, "rel", "Release", 0, 1, 0, "", 0.5f, false);
  Node* delay = folder(app, "delay", "Delay", "hfolder");
  NodeFloat* mix = new NodeFloat(delay, "mix", "Dry-Wet", 0, 100, 20, "%", 0.5f, false);
  NodeFloat* level = new NodeFloat(app, "level", "Level", 0, 1, 0, "", 0.5f, false);
  NodeFloat* outside = new NodeFloat(root, "outside", "Out", 0, 1, 0, "", 0.5f, false);
  Node* multi = folder(root, "multi1", "Multi");
  NodeLink* link = new NodeLink(multi, "lnk", "Param", "");
  LinkTree() {
    for (Node* n : std::initializer_list<Node*>{thr, mix, level, outside}) n->setLinkable(true);
  }
};

TEST(NodeLink, ResolvesUnderTheApplicationNode) {
  LinkTree t;
  struct Case {
    const char* value;
    Node* target;
    const char* shown;
  } cases[] = {
      {"", nullptr, ""},
      {"root\\\\app\\\\gate\\\\thr", t.thr, "Noise Gate\\Threshold"},
      {"root\\app\\gate\\thr", t.thr, "Noise Gate\\Threshold"},  // single backslashes too
      {"root\\\\app\\\\level", t.level, "Level"},                 // directly under "app"
      {"root\\\\app\\\\gate\\\\nope", nullptr, ""},
      {"root\\\\outside", nullptr, ""},                           // not under "app"
  };
  for (const Case& c : cases) {
    t.link->setValue(c.value);
    EXPECT_EQ(t.link->getLinkedNode(), c.target) << c.value;
    EXPECT_EQ(t.link->toString(), c.shown) << c.value;
    EXPECT_EQ(t.link->getValue(), c.value);
  }
  EXPECT_STREQ(t.link->getItemType(), "link");
}

// A link item takes no link or the path of a node under "app", as a client writes it or a preset
// brings it; a text naming nothing there is refused and the link stays.
TEST(NodeLink, TakesOnlyPathsOfNodes) {
  LinkTree t;
  const std::string thr = "root\\\\app\\\\gate\\\\thr";
  struct Case {
    std::string text;
    bool taken;
  } cases[] = {
      {"root\\\\app\\\\delay\\\\mix", true},
      {"root\\\\app\\\\level", true},
      {"", true},
      {"root\\\\app\\\\gate\\\\nope", false},
      {"root\\\\outside", false},  // not under "app"
      {"Noise Gate", false},
      {thr + std::string(1500, 'x'), false},
      {std::string(1517, 'l'), false},
  };
  for (const Case& c : cases) {
    t.link->setValue(thr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.link->fromString("\"" + c.text + "\""), c.taken) << c.text;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.link->getValue(), c.taken ? c.text : thr) << c.text;
  }
}

TEST(NodeLink, StepsThroughLinkableNodesInPathOrder) {
  LinkTree t;
  // Linkable under "app", in byte order of the paths: delay\mix, gate\thr, level.
  const char* mix = "root\\\\app\\\\delay\\\\mix";
  const char* thr = "root\\\\app\\\\gate\\\\thr";
  const char* level = "root\\\\app\\\\level";
  struct Case {
    const char* start;
    bool up;
    const char* after;
  } cases[] = {
      {"", true, mix},  {"", false, ""},     {mix, true, thr},     {thr, true, level},
      {level, true, level},  // the last stays
      {thr, false, mix}, {mix, false, ""},   {"root\\\\app\\\\gate\\\\rel", true, mix},
      {"root\\\\app\\\\gate\\\\rel", false, ""}, {"root\\app\\gate\\thr", true, level},
  };
  for (const Case& c : cases) {
    t.link->setValue(c.start);
    t.link->edit(c.up);
    EXPECT_EQ(t.link->getValue(), c.after) << c.start << (c.up ? " up" : " down");
  }
  t.link->setValue(thr);
  HookCounter::clear();
  t.link->setOnChange(HookCounter::hook);
  t.link->edit(true);
  t.link->edit(true);  // at the end: no change, no notice
  EXPECT_EQ(HookCounter::of(t.link), 1);

  Tree bare;  // no "app" node: nothing to link
  NodeLink* lone = new NodeLink(bare.root, "lnk", "Param", "");
  lone->edit(true);
  EXPECT_EQ(lone->getValue(), "");
  EXPECT_EQ(lone->getLinkedNode(), nullptr);
}

}  // namespace
