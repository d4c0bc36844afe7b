// Node lines: the exact text of every type at levels 0, 1 and 2, subtree walks with their
// filters, and applying written lines.
#include <gtest/gtest.h>

#include <string>

#include "TreeHelpers.h"
#include "nodes/NodeColor.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeFloat.h"
#include "nodes/NodeItem.h"
#include "nodes/NodeLink.h"
#include "nodes/NodeOnOff.h"

namespace {

// Builds a gate subtree under "app" and a system item under "sys". Members are initialised in
// declaration order, so every parent folder exists before the nodes placed in it. The NodeOnOff is
// given only a label, yet its lines below carry the key "on_off" and the options ON and OFF.
struct GateTree : Tree {
  Node* app = folder(root, "app", "Application", "system");
  Node* gate = folder(app, "gate", "Noise Gate", "hfolder");
  NodeOnOff* on = new NodeOnOff(gate, "Enable", "OFF");
  NodeFloat* thr = new NodeFloat(gate, "thr", "Threshold", -100, -20, -60, "dB", 0.5f, false);
  // Here inv is true and the trailing 2 is given, and the level-2 line shows them as "inv":1 and
  // "dec":2. The line of thr, built without that last argument, carries no "dec" member.
  NodeFloat* time = new NodeFloat(gate, "time", "Time", 20, 500, 50, "ms", 0.1f, true, 2);
  NodeEnum* mode = new NodeEnum(gate, "mode", "Mode", {"Soft", "Hard"}, "Hard");
  NodeColor* color = new NodeColor(gate, "col", "Colour", "ff8000");
  NodeLink* link = new NodeLink(gate, "lnk", "Param", "root\\\\app\\\\gate\\\\thr");
  Node* sys = folder(root, "sys", "System", "system");
  NodeItem* name = new NodeItem(sys, "_name", "Name", "Unit", "system");
  // This runs after all member initialisers. It makes thr the only linkable node, so only thr's
  // level-2 line has "link":true.
  GateTree() { thr->setLinkable(true); }
};

// Pins the exact line of each node kind at each level. The root itself is a plain item of
// item_type "system" whose desc and value are both empty.
TEST(NodeLines, EachTypeAtEachLevel) {
  GateTree t;
  struct Case {
    Node* node;
    const char* level0;
    const char* level2;
  } cases[] = {
      {t.thr, R"(root\app\gate\thr:{"value":-60.000000})",
       R"(root\app\gate\thr:{"desc":"Threshold","value":-60.000000,"type":"float","link":true,)"
       R"("min":-100.000000,"max":-20.000000,"def":-60.000000,"unit":"dB","shape":0.500000,"inv":0})"},
      {t.time, R"(root\app\gate\time:{"value":50.000000})",
       R"(root\app\gate\time:{"desc":"Time","value":50.000000,"type":"float","min":20.000000,)"
       R"("max":500.000000,"def":50.000000,"unit":"ms","shape":0.100000,"inv":1,"dec":2})"},
      {t.on, R"(root\app\gate\on_off:{"value":"OFF"})",
       R"(root\app\gate\on_off:{"desc":"Enable","value":"OFF","type":"enum","def":"OFF",)"
       R"("options":["ON","OFF"]})"},
      {t.mode, R"(root\app\gate\mode:{"value":"Hard"})",
       R"(root\app\gate\mode:{"desc":"Mode","value":"Hard","type":"enum","def":"Hard",)"
       R"("options":["Soft","Hard"]})"},
      {t.color, R"(root\app\gate\col:{"value":"ff8000"})",
       R"(root\app\gate\col:{"desc":"Colour","value":"ff8000","type":"item","item_type":"color",)"
       R"("def":"ff8000"})"},
      {t.link, R"(root\app\gate\lnk:{"value":"root\\app\\gate\\thr"})",
       R"(root\app\gate\lnk:{"desc":"Param","value":"root\\app\\gate\\thr","type":"item",)"
       R"("item_type":"link","def":"root\\app\\gate\\thr"})"},
      {t.name, R"(root\sys\_name:{"value":"Unit"})",
       R"(root\sys\_name:{"desc":"Name","value":"Unit","type":"item","item_type":"system",)"
       R"("def":"Unit"})"},
      {t.root, R"(root:{"value":""})",
       R"(root:{"desc":"","value":"","type":"item","item_type":"system","def":""})"},
  };
  // With no style set, level 1 gives the same line as level 0. A level above DESC_FULL, such as 3,
  // gives the level-2 line.
  for (const Case& c : cases) {
    EXPECT_EQ(c.node->getJSON(DESC_VALUE), c.level0);
    EXPECT_EQ(c.node->getJSON(DESC_STYLE), c.level0) << "no style: level 1 equals level 0";
    EXPECT_EQ(c.node->getJSON(DESC_FULL), c.level2);
    EXPECT_EQ(c.node->getJSON(static_cast<DescriptionLevel>(3)), c.level2);
  }
}

// A style is a chain of "key:value;" pairs, with the colour written as upper-case hex after '#'.
// At level 1 the style follows the value, and at level 0 it is left out.
TEST(NodeLines, StyleMemberPlacement) {
  GateTree t;
  t.thr->setStyleColor(0xFF0000);
  t.thr->setStyleVisible(false);
  EXPECT_EQ(t.thr->getJSON(DESC_VALUE), R"(root\app\gate\thr:{"value":-60.000000})");
  EXPECT_EQ(t.thr->getJSON(DESC_STYLE),
            R"(root\app\gate\thr:{"value":-60.000000,"style":"color:#FF0000;visible:false;"})");
  // In the description the style goes after "type" and "link" and before the members of the node's
  // kind.
  EXPECT_EQ(t.thr->getDescriptionJSON(),
            R"("type":"float","link":true,"style":"color:#FF0000;visible:false;",)"
            R"("min":-100.000000,"max":-20.000000,"def":-60.000000,"unit":"dB",)"
            R"("shape":0.500000,"inv":0)");
  // An enum with a style mode has its style placed between "type" and "def".
  t.mode->setStyleMode("list");
  EXPECT_EQ(t.mode->getJSON(DESC_FULL),
            R"(root\app\gate\mode:{"desc":"Mode","value":"Hard","type":"enum",)"
            R"("style":"mode:list;","def":"Hard","options":["Soft","Hard"]})");
}

// A quote in the description is written as it stands. The line that results is therefore not valid
// JSON, and a client reading it must cope with that.
TEST(NodeLines, NothingIsEscaped) {
  Tree t;
  new NodeFloat(t.root, "q", "Say \"hi\"", 0, 1, 0, "", 0.5f, false, 0);
  EXPECT_EQ(t.root->childrenAt(0)->getJSON(DESC_FULL),
            R"(root\q:{"desc":"Say "hi"","value":0.000000,"type":"float","min":0.000000,)"
            R"("max":1.000000,"def":0.000000,"unit":"","shape":0.500000,"inv":0,"dec":0})");
}

// A recursive read gives the node's own line first, then its children breadth-first. So a and
// on_off, the children of app, come before x, the child of a. Lines are joined by "\r\n" with none
// at the end, and a non-recursive read gives only the node's own line.
TEST(NodeLines, FolderReadRecursivelyBreadthFirst) {
  Tree t;
  Node* app = t.folder(t.root, "app", "Application", "system");
  Node* a = t.folder(app, "a", "A", "hfolder");
  new NodeFloat(a, "x", "X", 0, 10, 1, "", 0.5f, false, 1);
  new NodeOnOff(app, "Enable", "ON");
  EXPECT_EQ(app->getJSON(DESC_VALUE, true),
            "root\\app:{\"value\":\"\"}\r\n"
            "root\\app\\a:{\"value\":\"\"}\r\n"
            "root\\app\\on_off:{\"value\":\"ON\"}\r\n"
            "root\\app\\a\\x:{\"value\":1.000000}");
  EXPECT_EQ(app->getJSON(DESC_FULL, true),
            "root\\app:{\"desc\":\"Application\",\"value\":\"\",\"type\":\"item\","
            "\"item_type\":\"system\",\"def\":\"\"}\r\n"
            "root\\app\\a:{\"desc\":\"A\",\"value\":\"\",\"type\":\"item\","
            "\"item_type\":\"hfolder\",\"def\":\"\"}\r\n"
            "root\\app\\on_off:{\"desc\":\"Enable\",\"value\":\"ON\",\"type\":\"enum\","
            "\"def\":\"ON\",\"options\":[\"ON\",\"OFF\"]}\r\n"
            "root\\app\\a\\x:{\"desc\":\"X\",\"value\":1.000000,\"type\":\"float\","
            "\"min\":0.000000,\"max\":10.000000,\"def\":1.000000,\"unit\":\"\","
            "\"shape\":0.500000,\"inv\":0,\"dec\":1}");
  EXPECT_EQ(app->getJSON(DESC_VALUE, false), "root\\app:{\"value\":\"\"}");
}

// Stamps come from the fake clock: every node is made at 100, b's value changes at 200 and a's
// style at 300. A node counts as changed only when its stamp is strictly later than "since". So
// 150 picks a and b, 250 picks only a, and 300 picks neither.
TEST(NodeLines, SubtreeFilters) {
  FakeClock clock(100);
  Tree t;
  Node* f = t.folder(t.root, "f");
  Node* a = new NodeFloat(f, "a", "A", 0, 10, 1, "", 0.5f, false);
  Node* b = new NodeFloat(f, "b", "B", 0, 10, 1, "", 0.5f, false);
  Node* leaf = new NodeFloat(t.root, "leaf", "L", 0, 10, 1, "", 0.5f, false);
  clock.set(200);
  static_cast<NodeFloat*>(b)->setValue(2);
  clock.set(300);
  a->setStyleColor(0x00FF00);
  const std::string lineF = "root\\f:{\"value\":\"\"}";
  const std::string lineA = "root\\f\\a:{\"value\":1.000000,\"style\":\"color:#00FF00;\"}";
  const std::string lineB = "root\\f\\b:{\"value\":2.000000}";
  const std::string lineLeaf = "root\\leaf:{\"value\":1.000000}";
  struct Case {
    Node* node;
    bool recursive;
    Node* after;
    bool changedOnly;
    long since;
    bool leafShortcut;
    std::string expected;
  } cases[] = {
      {f, true, nullptr, false, 0, false, lineF + "\r\n" + lineA + "\r\n" + lineB},
      {f, true, nullptr, true, 150, false, lineA + "\r\n" + lineB},  // style counts too
      {f, true, nullptr, true, 250, false, lineA},
      {f, true, nullptr, true, 300, false, ""},  // equal to a stamp is no change
      {f, true, a, false, 0, false, lineB},
      {f, true, b, false, 0, false, ""},         // after the last node of the walk
      {f, true, nullptr, true, 300, true, ""},   // a folder has no shortcut
      {f, false, nullptr, true, 300, false, lineF},  // not recursive: always the own line
      {leaf, true, nullptr, true, 300, true, lineLeaf},
      {leaf, true, nullptr, true, 300, false, ""},
      // The protocol's "read": level 1, changed only, leaf shortcut.
      {t.root, true, nullptr, true, 250, true, lineA},
  };
  // "after" skips the walk up to and including the given node. The leaf shortcut gives a lone leaf
  // its line whether or not it changed, while a folder gets nothing from it.
  for (const Case& c : cases)
    EXPECT_EQ(c.node->getJSON_after(DESC_STYLE, c.recursive, c.after, c.changedOnly, c.since,
                                    c.leafShortcut),
              c.expected)
        << c.node->getName() << " since " << c.since;
  // With the defaults for the remaining parameters, walking after a gives b's level-0 line with no
  // change filter.
  EXPECT_EQ(f->getJSON_after(DESC_VALUE, true, a), "root\\f\\b:{\"value\":2.000000}");
}

// splitString returns the text before "start" and the text between "start" and the first "end"
// after it. A missing end gives the rest of the text, as does an empty end. A missing start gives
// two empty strings.
TEST(NodeLines, SplitStringAndPathValue) {
  struct Split {
    const char* text;
    const char* start;
    const char* end;
    const char* first;
    const char* second;
  } splits[] = {
      {"a:{b}c", ":{", "}", "a", "b"},
      {"a:{b", ":{", "}", "a", "b"},
      {"a:{b}c}", ":{", "}", "a", "b"},
      {"ab", ":{", "}", "", ""},
      {"x=1=2", "=", "", "x", "1=2"},
      {"}a:{b", ":{", "}", "}a", "b"},  // `end` counts only after `start`
  };
  for (const Split& s : splits) {
    auto [first, second] = Node::splitString(s.text, s.start, s.end);
    EXPECT_EQ(first, s.first) << s.text;
    EXPECT_EQ(second, s.second) << s.text;
  }
  // The value is whatever follows "value": up to the first closing brace. Later members such as
  // style stay in it, a brace inside a quoted text cuts it short, and a line with no value member
  // yields an empty value.
  struct Parse {
    const char* line;
    const char* path;
    const char* value;
  } parses[] = {
      {R"(root\app\gate\thr:{"value":-50})", R"(root\app\gate\thr)", "-50"},
      {R"(root\a:{"value":"Hard"})", R"(root\a)", R"("Hard")"},
      {R"(root\a:{"value":"x","style":"color:#FF0000;"})", R"(root\a)",
       R"("x","style":"color:#FF0000;")"},
      {R"(root\a:{"value":"a}b"})", R"(root\a)", R"("a)"},
      {R"(root\a:{"desc":"x"})", R"(root\a)", ""},
      {R"(root\a"value":1)", "", ""},
  };
  for (const Parse& p : parses) {
    auto [path, value] = Node::parsePathValue(p.line);
    EXPECT_EQ(path, p.path) << p.line;
    EXPECT_EQ(value, p.value) << p.line;
  }
}

// Each line is routed from the root by its path and written into that node. Extra members make the
// value text unacceptable, as does a brace cut. A system key under "sys" is refused, while a node
// under the "_hidden" folder is still written, because only the node's own key counts.
TEST(NodeLines, ParseJsonWritesTheAddressedNode) {
  GateTree t;
  Node* hidden = t.folder(t.root, "_hidden");
  NodeFloat* inner = new NodeFloat(hidden, "v", "V", 0, 10, 0, "", 0.5f, false);
  struct Case {
    const char* line;
    bool accepted;
  } cases[] = {
      {R"(root\app\gate\thr:{"value":-50})", true},
      {R"(root\app\gate\thr:{"value":-50})", false},   // unchanged
      {R"(root\app\gate\thr:{"value":-120})", false},  // out of range
      {R"(root\app\gate\on_off:{"value":"ON"})", true},
      {R"(root\app\gate\on_off:{"value":"ON","style":"mode:x;"})", false},
      {R"(root\sys\_name:{"value":"Hacked"})", false},  // read-only key
      {R"(root\_hidden\v:{"value":5})", true},          // only the node's own key counts
      {R"(root\app\gate\nope:{"value":1})", false},
      {R"(root\app\gate\thr"value":1)", false},
      {R"(root\app\gate\mode:{"desc":"x"})", false},     // no value: an empty text is refused
      {R"(root\app\gate\col:{"value":"00ff}00"})", false},  // cut at the brace
  };
  // parseJSON is true only when the value actually changed. So repeating -50 gives false, and the
  // checks that follow see the values left by the accepted lines.
  for (const Case& c : cases) EXPECT_EQ(t.root->parseJSON(c.line), c.accepted) << c.line;
  EXPECT_FLOAT_EQ(t.thr->getValue(), -50);
  EXPECT_TRUE(t.on->isValue(NodeOnOff::ON));
  EXPECT_EQ(t.name->getValue(), "Unit");
  EXPECT_FLOAT_EQ(inner->getValue(), 5);
  EXPECT_EQ(t.color->getValue(), "ff8000");
}

TEST(NodeLines, Level0LinesReadBackIntoTheTree) {
  // What presets rely on: every level-0 line of a tree applied to a second tree of the same shape
  // reproduces the values.
  GateTree from, to;
  from.thr->setValue(-33.5f);
  from.time->setValue(123.25f);
  from.on->setValue("ON");
  from.mode->setValue("Soft");
  from.color->setValue("00ff00");
  from.link->setValue("");
  // These are the level-0 lines of the whole "app" subtree, including the link now set to the
  // empty text.
  std::string text = from.app->getJSON(DESC_VALUE, true);
  size_t start = 0;
  // The loop splits on "\r\n". Using "<=" lets the last line, which has no separator after it, be
  // applied. That line sets end to text.size(), and start then passes it by 2, which ends the
  // loop.
  while (start <= text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    to.root->parseJSON(text.substr(start, end - start));
    start = end + 2;
  }
  // Reading "to" back the same way must give every line byte for byte. This covers float
  // formatting, enum names, colour case and the empty link.
  EXPECT_EQ(to.app->getJSON(DESC_VALUE, true), text);
}

}  // namespace
