// The list transfer commands of the protocol: which nodes they reach, what each one appends, and
// a whole slot written, read back and swapped.
#include <gtest/gtest.h>

#include "tests/support/HexText.h"

#include "com/ComInterface.h"
#include "nodes/NodeList.h"
#include "nodes/NodePreset.h"
#include "nodes/Security.h"
#include "tests/com/ProtocolText.h"
#include "tests/nodes/SystemFixture.h"

namespace {
// A name area: the name, NUL-padded to 128 bytes, as hex.
std::string nameHex(const std::string& name) {
  return hexOf(name + std::string(NodeList::nameAreaSize - name.size(), '\0'));
}

class ListCommands : public SystemFixture {
 protected:
  void SetUp() override {
    SystemFixture::SetUp();
    initialize(false);
    list = new NodeList(System::rootNode(), "ir_list", "IR", "ir", 256, 4);
    com = std::make_unique<ComInterface>(System::rootNode());
  }
  void TearDown() override {
    com.reset();
    SystemFixture::TearDown();
  }
  std::string dwrite(int index, int chunk, const std::string& hex) {
    return com->processRequest("dwrite root\\ir_list:{\"index\":" + std::to_string(index) + ",\"chunk\":" +
                               std::to_string(chunk) + ",\"value\":\"" + hex + "\"}");
  }
  std::string state(int index, int chunk) {
    return "dwrite root\\ir_list:{\"index\":" + std::to_string(index) + ",\"chunk\":" + std::to_string(chunk) + "}";
  }

  NodeList* list = nullptr;
  std::unique_ptr<ComInterface> com;
};
}  // namespace

TEST_F(ListCommands, WriteReadAndSwapAWholeSlot) {
  std::string data;
  for (int i = 0; i < 256; ++i) data += static_cast<char>(i * 3 + 1);
  EXPECT_EQ(dwrite(1, 0, nameHex("Room")), state(1, 1));
  EXPECT_EQ(dwrite(1, 1, hexOf(data.substr(0, 128))), state(1, 2));
  EXPECT_EQ(dwrite(1, 2, hexOf(data.substr(128))), state(1, -1)) << "the last chunk commits";
  EXPECT_EQ(list->nameAt(1), "Room");

  EXPECT_EQ(com->processRequest("dread root\\ir_list:{\"index\":1,\"chunk\":2}"),
            "dread root\\ir_list:{\"index\":1,\"chunk\":2,\"value\":\"" + hexOf(data.substr(128)) + "\"}");
  const std::string swap = "dswap root\\ir_list:{\"index\":1,\"index2\":3}";
  EXPECT_EQ(com->processRequest(swap), swap) << "the swap echoes its line";
  EXPECT_EQ(list->nameAt(3), "Room");
  EXPECT_TRUE(list->emptyAt(1));
  EXPECT_EQ(com->processRequest("dread root\\ir_list:{\"index\":1,\"chunk\":1}"), "\r\n") << "an empty slot";
}

TEST_F(ListCommands, RefusedLinesAddNothingAndTheRequestGoesOn) {
  new NodePreset(System::rootNode(), "preset", "Preset", "", list);
  const std::string ver = "root\\sys\\_ver:{\"value\":\"1.0\"}";
  struct Case {
    std::string line;
    std::string reply;  // before the read of "_ver" that follows every line
  } cases[] = {
      {"dread root\\ir_list{\"index\":0,\"chunk\":1}", ""},                       // no ':'
      {"dread root\\nothing:{\"index\":0,\"chunk\":1}", ""},                      // no node
      {"dread root\\sys:{\"index\":0,\"chunk\":1}", ""},                          // not a list
      {"dswap root\\preset:{\"index\":0,\"index2\":1}", ""},                      // a preset selector
      {"dread root\\ir_list:{\"index\":zero,\"chunk\":1}", ""},                   // not a number
      {"dread root\\ir_list:{\"index\":0,\"chunk\":0}", ""},                      // chunk 0 is no data
      {"dswap root\\ir_list:{\"index\":0,\"index2\":9}", ""},                     // out of range
      {"dwrite root\\ir_list:{\"index\":0,\"chunk\":1,\"value\":\"00\"}", state(-1, -1)},  // refused: state
      {"dwrite root\\ir_list:{\"index\":0,\"chunk\":0,\"value\":\"" + nameHex("A").substr(2) + "\"}",
       state(-1, -1)},  // 254 digits
  };
  for (const Case& c : cases)
    EXPECT_EQ(com->processRequest(c.line + "\r\nread root\\sys\\_ver"), c.reply + ver) << c.line;
}

TEST_F(ListCommands, TransfersNeedTheTokenWhenAPasswordIsSet) {
  com->processRequest("write root\\sys\\pwd:{\"value\":\"pw\"}");
  std::string token = tokenOf(com->processRequest("read root\\sys\\_ver"), 'n');
  std::string reply = com->processRequest("dwrite root\\ir_list:{\"index\":0,\"chunk\":0,\"value\":\"" +
                                          nameHex("Hall") + "\"}");
  std::string next = tokenOf(reply, 'n');
  EXPECT_EQ(reply.substr(26), "") << "refused without a token";
  reply = com->processRequest("token " + Security::generateHash("pw" + next) +
                              "\r\ndwrite root\\ir_list:{\"index\":0,\"chunk\":0,\"value\":\"" + nameHex("Hall") + "\"}");
  EXPECT_FALSE(tokenOf(reply, 'y').empty()) << reply;
  EXPECT_EQ(reply.substr(26), state(0, 1));
}
