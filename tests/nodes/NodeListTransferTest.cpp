// The chunked "dread", "dwrite" and "dswap" requests, driven from their texts: the replies, whole
// slots there and back, and every request that must be refused without touching a slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ListFixture.h"
#include "nodes/NodeList.h"
#include "nodes/NodeListElement.h"
#include "tests/support/UnwritableFile.h"

namespace {
using namespace listtest;

constexpr int kModelSize = 524288;

class NodeListTransferTest : public ListFixture {
 protected:
  // The stored files and every slot, to show that a refused request changed nothing.
  struct Snapshot {
    std::map<std::string, std::string> files;
    std::vector<std::pair<std::string, Bytes>> slots;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot(NodeList* list) {
    Snapshot s{storedFiles(), {}};
    for (int i = 0; i < list->getElementCount(); ++i) s.slots.push_back(slot(list, i));
    return s;
  }
};

TEST_F(NodeListTransferTest, RepliesKeepTheirExactForm) {
  NodeList* presets = new NodeList(tree->root, "presets", "Presets", "pst_pst", 256, 6);
  NodeList* models = new NodeList(tree->root, "nam", "NAM list", "nam", 256, 2, 128, true);
  Bytes data = randomBytes(256, 1);
  presets->setElementAt(4, "P", data.data());
  Bytes text = modelText(256, 200, 1);
  models->setElementAt(1, "M", text.data());

  EXPECT_EQ(presets->parseReadJSON("root\\presets:{\"index\":4,\"chunk\":2}"),
            "dread root\\presets:{\"index\":4,\"chunk\":2,\"value\":\"" + hex(data.data() + 128, 128) + "\"}");
  // Blanks and a sign around the numbers are read as numbers.
  EXPECT_EQ(presets->parseReadJSON("root\\presets:{\"index\": +4 ,\"chunk\":\t1}"),
            "dread root\\presets:{\"index\":4,\"chunk\":1,\"value\":\"" + hex(data.data(), 128) + "\"}");

  Bytes image = gzip(text, -1, 8);
  std::string reply = models->parseReadJSON("root\\nam:{\"index\":1,\"chunk\":1}");
  Bytes first(image.begin(), image.begin() + std::min<size_t>(128, image.size()));
  first.resize(128, 0);
  EXPECT_EQ(reply, "dread root\\nam:{\"index\":1,\"size\":" + std::to_string(image.size()) +
                       ",\"chunk\":1,\"value\":\"" + hex(first) + "\"}");

  EXPECT_EQ(presets->writeStatusJSON(), "root\\presets:{\"index\":-1,\"chunk\":-1}");
  EXPECT_TRUE(presets->parseWriteJSON("root\\presets:{\"index\":2,\"chunk\":0,\"value\":\"" + nameHex("N") + "\"}"));
  EXPECT_EQ(presets->writeStatusJSON(), "root\\presets:{\"index\":2,\"chunk\":1}");
  EXPECT_TRUE(presets->parseSwapJSON("root\\presets:{\"index\":4,\"index2\":0}"));
  EXPECT_EQ(presets->nameAt(0), "P");
}

// Whole 524288-byte slots of random bytes and of compressible text through plain and gzip lists:
// written in chunk order, read back in chunk order and with repeated and reordered chunks, and
// again after a restart; every time byte for byte.
TEST_F(NodeListTransferTest, FullSlotsRoundTripByteForByte) {
  struct Case {
    const char* what;
    bool gzip;
    Bytes payload;
  };
  // A gzip image must fit the slot's chunks, so the random payload of the gzip list leaves room
  // for the stream's own bytes; a wholly random slot is refused there (next test).
  Bytes random = randomBytes(kModelSize, 11);
  Bytes randomHead = random;
  std::fill(randomHead.end() - 4096, randomHead.end(), 0);
  Bytes text = modelText(kModelSize, 300000, 12);
  const Case cases[] = {{"plain random", false, random},
                        {"plain text", false, text},
                        {"gzip random", true, randomHead},
                        {"gzip text", true, text}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    NodeList* list = new NodeList(tree->root, "nam", "NAM list", "nam", kModelSize, 2, 1024, c.gzip);
    Client client(list);
    client.setChunk(1024);
    std::vector<std::string> chunks = client.chunksOf(c.gzip ? gzip(c.payload) : c.payload, c.gzip);
    ASSERT_LE(chunks.size(), 512u);

    // A chunk sent twice breaks the sequence: the client is told to start again, the slot stays.
    Snapshot before = snapshot(list);
    client.write(1, 0, nameHex("model"));
    client.write(1, 1, chunks[0]);
    if (chunks.size() > 1) {
      EXPECT_EQ(client.write(1, 2, chunks[1]), client.status(1, 3));
      EXPECT_EQ(client.write(1, 2, chunks[1]), client.status(-1, -1));
      EXPECT_TRUE(snapshot(list) == before);
    }

    EXPECT_EQ(client.writeSlot(1, "model", chunks), client.status(1, -1));
    EXPECT_EQ(slot(list, 1), std::make_pair(std::string("model"), c.payload));
    if (c.gzip) {
      EXPECT_EQ(client.readGzip(1), c.payload);
      EXPECT_EQ(client.readGzip(1, true), c.payload);
    } else {
      EXPECT_EQ(client.readPlain(1), c.payload);
      EXPECT_EQ(client.read(1, 7), client.read(1, 7));
    }

    restart();
    list = new NodeList(tree->root, "nam", "NAM list", "nam", kModelSize, 2, 1024, c.gzip);
    Client again(list);
    again.setChunk(1024);
    EXPECT_EQ(c.gzip ? again.readGzip(1) : again.readPlain(1), c.payload);
  }
}

TEST_F(NodeListTransferTest, ReadsThatCannotBeServedAnswerNothing) {
  NodeList* plain = new NodeList(tree->root, "presets", "Presets", "pst_pst", 512, 3);
  NodeList* models = new NodeList(tree->root, "nam", "NAM list", "nam", kModelSize, 2, 1024, true);
  Bytes data = randomBytes(512, 3);
  plain->setElementAt(0, "A", data.data());
  Bytes random = randomBytes(kModelSize, 4);
  models->setElementAt(0, "noise", random.data());

  struct Case {
    NodeList* list;
    std::string arg;
  } cases[] = {
      {plain, "root\\presets:{\"index\":0,\"chunk\":0}"},
      {plain, "root\\presets:{\"index\":0,\"chunk\":5}"},
      {plain, "root\\presets:{\"index\":0,\"chunk\":-1}"},
      {plain, "root\\presets:{\"index\":1,\"chunk\":1}"},  // empty slot
      {plain, "root\\presets:{\"index\":3,\"chunk\":1}"},
      {plain, "root\\presets:{\"index\":-1,\"chunk\":1}"},
      {plain, "root\\other:{\"index\":0,\"chunk\":1}"},
      {plain, "root:{\"index\":0,\"chunk\":1}"},
      {plain, "root\\presets:{\"index\":0,\"chunk\":1"},
      {plain, "root\\presets:{\"index\":0,\"chunk\":x}"},
      {plain, "root\\presets:{\"index\":0x,\"chunk\":1}"},
      {plain, "root\\presets:{\"index\":,\"chunk\":1}"},
      {plain, "root\\presets:{\"index\":99999999999,\"chunk\":1}"},
      {plain, "root\\presets{\"index\":0,\"chunk\":1}"},
      // Random bytes do not compress: their image would not fit the slot's chunks.
      {models, "root\\nam:{\"index\":0,\"chunk\":1}"},
      {models, "root\\nam:{\"index\":0,\"chunk\":2}"},
      {models, "root\\nam:{\"index\":0,\"chunk\":513}"},
  };
  testing::internal::CaptureStdout();
  for (const Case& c : cases) EXPECT_EQ(c.list->parseReadJSON(c.arg), "") << c.arg;
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("W (NodeList): gzip image of slot 0 is larger than 524288 bytes, read refused"),
            std::string::npos);
  EXPECT_EQ(slot(models, 0), std::make_pair(std::string("noise"), random));
  EXPECT_NE(plain->parseReadJSON("root\\presets:{\"index\":0,\"chunk\":4}"), "");
}

// Malformed chunks are refused and the write state stays, so the client can send the chunk again;
// the slot is as it was until the write completes.
TEST_F(NodeListTransferTest, MalformedChunksAreRefusedAndCanBeResent) {
  for (bool gz : {false, true}) {
    SCOPED_TRACE(gz ? "gzip list" : "plain list");
    restart();
    NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 512, 3, 128, gz);
    new NodeList(tree->root, "other", "Other", "wav_48000", 512, 1);
    Client client(list);
    Bytes old = randomBytes(512, 5);
    list->setElementAt(1, "old", old.data());
    list->setElementAt(2, "taken", old.data());
    Bytes fresh = modelText(512, gz ? 500 : 512, 6);
    std::vector<std::string> chunks = client.chunksOf(gz ? gzip(fresh) : fresh, gz);
    ASSERT_GE(chunks.size(), 2u);

    const std::string good = chunks[1];
    const std::string name32 = std::string(32, 'n');
    struct Case {
      const char* what;
      std::string arg;
    } cases[] = {
        {"bad digit", client.writeArg(1, 2, "0g" + good.substr(2))},
        {"blank in a pair", client.writeArg(1, 2, good.substr(0, 10) + " 1" + good.substr(12))},
        {"sign in a pair", client.writeArg(1, 2, "-1" + good.substr(2))},
        {"gz marker mid-pair", client.writeArg(1, 2, "0gz" + good.substr(3))},
        {"short", client.writeArg(1, 2, good.substr(2))},
        {"long", client.writeArg(1, 2, good + "00")},
        {"chunk past the end", client.writeArg(1, 5, good)},
        {"chunk -2", client.writeArg(1, -2, nameHex("x"))},
        {"index past the end", client.writeArg(3, 2, good)},
        {"negative index", client.writeArg(-1, 0, nameHex("x"))},
        {"another list", "root\\other:{\"index\":1,\"chunk\":2,\"value\":\"" + good + "\"}"},
        {"no closing", "root\\ir:{\"index\":1,\"chunk\":2,\"value\":\"" + good},
        {"index not a number", "root\\ir:{\"index\":one,\"chunk\":2,\"value\":\"" + good + "\"}"},
        {"chunk not a number", "root\\ir:{\"index\":1,\"chunk\":2.0,\"value\":\"" + good + "\"}"},
        {"name chunk short", client.writeArg(2, 0, nameHex("new").substr(2))},
        {"name chunk with gz", client.writeArg(2, 0, hex(Bytes{'n', 'e', 'w'}) + "gz" + std::string(248, '0'))},
        {"name with a quote", client.writeArg(2, 0, nameHex("a\"b"))},
        {"name with a backslash", client.writeArg(2, 0, nameHex("a\\b"))},
        {"name with a line break", client.writeArg(2, 0, nameHex("a\nb"))},
        {"name of 32 bytes", client.writeArg(2, 0, nameHex(name32))},
        {"name area without NUL", client.writeArg(2, 0, hex(Bytes(128, 'n')))},
        {"rename to a quote", client.writeArg(1, -1, nameHex("\"q"))},
        {"rename to 32 bytes", client.writeArg(1, -1, nameHex(name32))},
        {"name FF FE", client.writeArg(2, 0, nameHex("\xff\xfe"))},
        {"name in Latin-1", client.writeArg(2, 0, nameHex("Caf\xe9"))},
        {"name with an escape sequence", client.writeArg(2, 0, nameHex("\x1b[2J"))},
        {"rename to bytes that are not text", client.writeArg(1, -1, nameHex("A\xff\xfe"))},
        {"rename to a cut sequence", client.writeArg(1, -1, nameHex("cut\xe2\x82"))},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      // A write of slot 1 under way, chunk 2 expected.
      client.write(1, 0, nameHex("new"));
      EXPECT_EQ(client.write(1, 1, chunks[0]), client.status(1, 2));
      Snapshot before = snapshot(list);
      EXPECT_FALSE(list->parseWriteJSON(c.arg));
      EXPECT_EQ(list->writeStatusJSON(), client.status(1, 2));
      EXPECT_TRUE(snapshot(list) == before);
      // The same chunk sent properly carries the write on to its end.
      std::string state;
      for (size_t k = 1; k < chunks.size(); ++k) state = client.write(1, static_cast<int>(k) + 1, chunks[k]);
      EXPECT_EQ(state, client.status(1, -1));
      EXPECT_EQ(slot(list, 1), std::make_pair(std::string("new"), fresh));
      list->setElementAt(1, "old", old.data());
    }
  }
}

// A refused name is told in one line of the unit's own, the client's bytes shown escaped; a burst of
// refusals in a few lines.
TEST_F(NodeListTransferTest, RefusedNamesAreToldInLinesOfTheUnitsOwn) {
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 256, 3);
  Client client(list);
  testing::internal::CaptureStdout();
  EXPECT_EQ(client.write(1, -1, nameHex("\xff\xfe")), client.status(-1, -1));
  std::string log = testing::internal::GetCapturedStdout();
  EXPECT_EQ(log, "W (NodeList): root\\ir: name for slot 1 refused (not UTF-8 text): \\xff\\xfe\n");

  testing::internal::CaptureStdout();
  for (int i = 0; i < 300; ++i) client.write(i % 3, i % 2 - 1, nameHex("x\nERROR (Security): y"));
  log = testing::internal::GetCapturedStdout();
  EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 3) << log;
  const std::string prefix = "W (NodeList): root\\ir: name for slot ";
  for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1)
    EXPECT_EQ(log.compare(at, prefix.size(), prefix), 0) << log;
  EXPECT_TRUE(list->emptyAt(0) && list->emptyAt(1) && list->emptyAt(2));
}

// A refused name is answered "start again" whatever an earlier chunk left in the write state, so
// no refusal reads as the name taken; the write it interrupted goes on.
TEST_F(NodeListTransferTest, RefusedNamesAreNeverAnsweredAsTaken) {
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 256, 8);
  Client client(list);
  const Bytes data = randomBytes(256, 12);
  const std::vector<std::string> chunks = client.chunksOf(data, false);
  ASSERT_EQ(client.writeSlot(7, "good", chunks), client.status(7, -1));
  ASSERT_EQ(client.writeSlot(3, "other", chunks), client.status(3, -1));
  ASSERT_EQ(client.writeSlot(7, "good", chunks), client.status(7, -1));
  const Snapshot before = snapshot(list);

  testing::internal::CaptureStdout();
  struct Case {
    const char* what;
    int index, chunk;
    std::string name;
  } cases[] = {{"rename to bytes that are not text", 7, -1, "bad\xff"},
               {"new write with a quote", 7, 0, "x\"y"},
               {"new write without a name", 7, 0, ""},
               {"rename to a name another slot carries", 7, -1, "other"},
               {"rename to a name of 32 bytes", 7, -1, std::string(32, 'n')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(client.write(c.index, c.chunk, nameHex(c.name)), client.status(-1, -1));
    EXPECT_EQ(list->writeStatusJSON(), client.status(7, -1));
  }
  EXPECT_EQ(list->nameAt(7), "good");
  EXPECT_TRUE(snapshot(list) == before);
  // During the write of slot 1: the refusal of a chunk 0 for slot 2 leaves it going.
  client.write(1, 0, nameHex("one"));
  EXPECT_EQ(client.write(1, 1, chunks[0]), client.status(1, 2));
  EXPECT_EQ(client.write(2, 0, nameHex("a\xff" "b")), client.status(-1, -1));
  // A malformed copy of the awaited chunk is answered with the state, which asks for it again; one
  // for a slot not being written is refused outright.
  EXPECT_EQ(client.write(1, 2, "0g" + chunks[1].substr(2)), client.status(1, 2));
  EXPECT_EQ(client.write(4, 2, "0g" + chunks[1].substr(2)), client.status(-1, -1));
  EXPECT_EQ(client.write(1, 2, chunks[1]), client.status(1, -1));
  EXPECT_EQ(slot(list, 1), std::make_pair(std::string("one"), data));
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("W (NodeList): root\\ir: name for slot 7 refused (not UTF-8 text): bad\\xff"), std::string::npos)
      << log;

  // A rename to the name the slot carries has what it asked for.
  EXPECT_EQ(client.write(7, -1, nameHex("good")), client.status(7, -1));
}

// A gzip write commits only a stream that ends cleanly inside the slot; anything else leaves the
// slot untouched and answers "start again" (index -1, chunk -1).
TEST_F(NodeListTransferTest, GzipWritesCommitOnlyWholeStreamsThatFit) {
  NodeList* list = new NodeList(tree->root, "nam", "NAM list", "nam", 4096, 2, 256, true);
  Client client(list);
  client.setChunk(256);
  Bytes old = modelText(4096, 3000, 7);
  list->setElementAt(0, "old", old.data());
  Bytes fresh = modelText(4096, 4000, 8);
  Bytes stream = gzip(fresh);

  Bytes truncated(stream.begin(), stream.end() - 9);
  Bytes corrupt = stream;
  corrupt[corrupt.size() / 2] ^= 0x40;
  Bytes badCrc = stream;
  badCrc[badCrc.size() - 6] ^= 1;
  Bytes oversized = gzip(Bytes(4097, 'a'));
  Bytes huge = gzip(Bytes(1 << 20, 0));  // a small stream of 1 MB of zeros
  Bytes garbage = randomBytes(600, 9);
  struct Case {
    const char* what;
    Bytes payload;
  } cases[] = {{"truncated", truncated}, {"corrupt", corrupt},  {"bad check", badCrc},
               {"one byte too large", oversized}, {"1 MB of zeros", huge}, {"not a stream", garbage},
               {"empty", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Snapshot before = snapshot(list);
    testing::internal::CaptureStdout();
    EXPECT_EQ(client.writeSlot(0, "new", client.chunksOf(c.payload, true)), client.status(-1, -1));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("W (NodeList): gzip data for slot 0 refused: "), std::string::npos) << log;
    EXPECT_TRUE(snapshot(list) == before);
    EXPECT_EQ(client.writeSlot(0, "new", client.chunksOf(stream, true)), client.status(0, -1));
    EXPECT_EQ(slot(list, 0), std::make_pair(std::string("new"), fresh));
    list->setElementAt(0, "old", old.data());
  }

  // A zlib stream is taken too, and a stream that fills the slot exactly.
  Bytes zlibStream(compressBound(fresh.size()));
  uLongf length = zlibStream.size();
  compress(zlibStream.data(), &length, fresh.data(), fresh.size());
  zlibStream.resize(length);
  EXPECT_EQ(client.writeSlot(0, "new", client.chunksOf(zlibStream, true)), client.status(0, -1));
  EXPECT_EQ(slot(list, 0), std::make_pair(std::string("new"), fresh));
  Bytes full(4096, 'f');
  EXPECT_EQ(client.writeSlot(1, "full", client.chunksOf(gzip(full), true)), client.status(1, -1));
  EXPECT_EQ(slot(list, 1), std::make_pair(std::string("full"), full));
}

TEST_F(NodeListTransferTest, BrokenSequencesAskToStartAgain) {
  NodeList* list = new NodeList(tree->root, "ir", "IR list", "wav_48000", 512, 3);
  Client client(list);
  Bytes data = randomBytes(512, 10);
  auto chunks = client.chunksOf(data, false);
  list->setElementAt(2, "taken", data.data());
  Snapshot before = snapshot(list);

  // A data chunk without its chunk 0, for another slot, or out of order.
  EXPECT_EQ(client.write(0, 1, chunks[0]), client.status(-1, -1));
  client.write(0, 0, nameHex("A"));
  EXPECT_EQ(client.write(1, 1, chunks[0]), client.status(-1, -1));
  client.write(0, 0, nameHex("A"));
  EXPECT_EQ(client.write(0, 2, chunks[1]), client.status(-1, -1));
  // A chunk 0 for another slot abandons the write under way.
  client.write(0, 0, nameHex("A"));
  client.write(0, 1, chunks[0]);
  EXPECT_EQ(client.write(1, 0, nameHex("B")), client.status(1, 1));
  EXPECT_EQ(client.write(0, 2, chunks[1]), client.status(-1, -1));
  // A data chunk for another slot, or out of order, cancels the write under way (one write state
  // for the list): that write's next chunk is answered "start again" too.
  for (const std::pair<int, int>& stray : {std::pair(1, 2), std::pair(0, 3)}) {
    client.write(0, 0, nameHex("A"));
    client.write(0, 1, chunks[0]);
    EXPECT_EQ(client.write(stray.first, stray.second, chunks[1]), client.status(-1, -1));
    EXPECT_EQ(client.write(0, 2, chunks[1]), client.status(-1, -1));
  }
  EXPECT_TRUE(snapshot(list) == before);

  // A name another slot carries is refused at the commit: the client is told to start again.
  EXPECT_EQ(client.writeSlot(0, "taken", chunks), client.status(-1, -1));
  EXPECT_TRUE(snapshot(list) == before);

  EXPECT_EQ(client.writeSlot(0, "A", chunks), client.status(0, -1));
  EXPECT_EQ(slot(list, 0), std::make_pair(std::string("A"), data));
  // A rename through chunk -1; "" empties the slot.
  EXPECT_EQ(client.write(0, -1, nameHex("A2")), client.status(0, -1));
  EXPECT_EQ(list->nameAt(0), "A2");
  EXPECT_EQ(client.write(0, -1, nameHex("")), client.status(0, -1));
  EXPECT_TRUE(list->emptyAt(0));

  // Lists whose key marks them read-only take no writes.
  NodeList* hidden = new NodeList(tree->root, "_hidden", "Hidden", "nam", 512, 1);
  EXPECT_FALSE(hidden->parseWriteJSON("root\\_hidden:{\"index\":0,\"chunk\":0,\"value\":\"" + nameHex("A") + "\"}"));
  EXPECT_EQ(hidden->writeStatusJSON(), "root\\_hidden:{\"index\":-1,\"chunk\":-1}");
}

// A write whose slot cannot be stored (its file cannot be written) is refused as a broken stream is: the client is told to start again, the slot and
// its file stay as they were. The same write sent again once the file can be written is taken.
TEST_F(NodeListTransferTest, WritesThatCannotBeStoredAreRefused) {
  struct Case {
    const char* what;
    bool gzip;
  } cases[] = {{"plain", false}, {"gzip", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    NodeList* list = new NodeList(tree->root, "nam", "NAM list", "nam", 4096, 2, 256, c.gzip);
    Client client(list);
    client.setChunk(256);
    const Bytes old = modelText(4096, 3000, 7), fresh = modelText(4096, 4000, 8);
    list->setElementAt(0, "old", old.data());
    const std::vector<std::string> chunks = client.chunksOf(c.gzip ? gzip(fresh) : fresh, c.gzip);
    const Snapshot before = snapshot(list);
    UnwritableFile blocked(home.file("storage/" + NodeListElement::idOf("root\\nam:0")), EISDIR);

    testing::internal::CaptureStdout();
    EXPECT_EQ(client.writeSlot(0, "new", chunks), client.status(-1, -1));
    EXPECT_EQ(client.write(0, -1, nameHex("renamed")), client.status(-1, -1));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR (NodeList): slot 0 of root\\nam not stored in file "), std::string::npos) << log;
    blocked.release();
    EXPECT_TRUE(snapshot(list) == before);
    EXPECT_EQ(list->getValueJSON(), "\"value\":[\"old\",\"\"]");

    EXPECT_EQ(client.writeSlot(0, "new", chunks), client.status(0, -1));
    EXPECT_EQ(slot(list, 0), std::make_pair(std::string("new"), fresh));
    EXPECT_EQ(client.write(0, -1, nameHex("renamed")), client.status(0, -1));
    EXPECT_EQ(list->nameAt(0), "renamed");
  }
}

// Every chunk of a gzip read comes from the image of the slot asked for, as that slot is now.
TEST_F(NodeListTransferTest, GzipChunksAlwaysBelongToTheSlotAskedFor) {
  NodeList* list = new NodeList(tree->root, "nam", "NAM list", "nam", 65536, 3, 512, true);
  Client client(list);
  client.setChunk(512);
  Bytes a = modelText(65536, 40000, 1), b = modelText(65536, 50000, 2), c = modelText(65536, 45000, 3);
  list->setElementAt(0, "A", a.data());
  list->setElementAt(1, "B", b.data());
  auto chunkOf = [&](const Bytes& payload, int k) {
    Bytes image = gzip(payload, -1, 8);
    image.resize(65536, 0);
    return "\"size\":" + std::to_string(gzip(payload, -1, 8).size()) + ",\"chunk\":" + std::to_string(k) +
           ",\"value\":\"" + hex(image.data() + (k - 1) * 512, 512) + "\"}";
  };
  auto tail = [](const std::string& reply) { return reply.substr(reply.find("\"size\"")); };

  // Before any chunk 1, and after chunk 1 of another slot.
  EXPECT_EQ(tail(client.read(1, 3)), chunkOf(b, 3));
  client.read(0, 1);
  EXPECT_EQ(tail(client.read(1, 2)), chunkOf(b, 2));
  // After the slot changed under the image.
  client.read(0, 1);
  list->setElementAt(0, "A", c.data());
  EXPECT_EQ(tail(client.read(0, 2)), chunkOf(c, 2));
  // After a swap, and after a write through the transfers.
  EXPECT_TRUE(list->swap(0, 1));
  EXPECT_EQ(tail(client.read(0, 4)), chunkOf(b, 4));
  client.read(0, 1);
  EXPECT_EQ(client.writeSlot(0, "B", client.chunksOf(gzip(a), true)), client.status(0, -1));
  EXPECT_EQ(tail(client.read(0, 2)), chunkOf(a, 2));
  // Past the image's size the chunks read as zeros.
  EXPECT_EQ(tail(client.read(0, 128)), chunkOf(a, 128));
  EXPECT_EQ(client.readGzip(0), a);
}

TEST_F(NodeListTransferTest, SwapOfTwoModelSlotsNotifiesBoth) {
  NodeList* list = new NodeList(tree->root, "nam", "NAM list", "nam", kModelSize, 3, 1024, true);
  Bytes a = modelText(kModelSize, 100000, 1), b = modelText(kModelSize, 200000, 2);
  list->setElementAt(0, "amp A", a.data());
  list->setElementAt(2, "amp B", b.data());
  DataChanges changes;
  changes.attach(list);
  list->setOnChange(HookCounter::hook);
  HookCounter::clear();

  Snapshot before = snapshot(list);
  for (const char* arg : {"root\\nam:{\"index\":0,\"index2\":3}", "root\\nam:{\"index\":-1,\"index2\":0}",
                          "root\\nam:{\"index\":0,\"index2\":2", "root\\other:{\"index\":0,\"index2\":2}",
                          "root\\nam:{\"index\":0,\"chunk\":2}"}) {
    EXPECT_FALSE(list->parseSwapJSON(arg)) << arg;
  }
  EXPECT_TRUE(snapshot(list) == before);
  EXPECT_TRUE(changes.slots.empty());

  EXPECT_TRUE(list->parseSwapJSON("root\\nam:{\"index\":0,\"index2\":2}"));
  EXPECT_EQ(changes.slots, (std::vector<int>{0, 2}));
  EXPECT_EQ(HookCounter::of(list), 1);
  EXPECT_EQ(slot(list, 0), std::make_pair(std::string("amp B"), b));
  EXPECT_EQ(slot(list, 2), std::make_pair(std::string("amp A"), a));
  restart();
  list = new NodeList(tree->root, "nam", "NAM list", "nam", kModelSize, 3, 1024, true);
  EXPECT_EQ(slot(list, 0), std::make_pair(std::string("amp B"), b));
  EXPECT_EQ(slot(list, 2), std::make_pair(std::string("amp A"), a));

  // Both indexes equal: the slot is rewritten and reported once.
  changes.attach(list);
  changes.slots.clear();
  EXPECT_TRUE(list->parseSwapJSON("root\\nam:{\"index\":1,\"index2\":1}"));
  EXPECT_EQ(changes.slots, (std::vector<int>{1}));
}

}  // namespace

TEST_F(NodeListTransferTest, GzipImagesOfMoreSlotsThanAreKeptStayRightReadInTurns) {
  // Six slots read in turns, more than the images a list keeps: each chunk is still its slot's,
  // whether its image was kept, made again, or its slot changed in between.
  constexpr int kSlots = 6;
  NodeList* list = new NodeList(tree->root, "nam", "NAM list", "nam", 65536, kSlots, 512, true);
  Client client(list);
  client.setChunk(512);
  std::vector<Bytes> payloads;
  for (int i = 0; i < kSlots; ++i) {
    payloads.push_back(modelText(65536, 30000 + 1000 * i, static_cast<unsigned>(i + 1)));
    list->setElementAt(i, std::string(1, static_cast<char>('A' + i)), payloads.back().data());
  }
  auto chunkOf = [&](const Bytes& payload, int k) {
    Bytes image = gzip(payload, -1, 8);
    const size_t size = image.size();
    image.resize(65536, 0);
    return "\"size\":" + std::to_string(size) + ",\"chunk\":" + std::to_string(k) + ",\"value\":\"" +
           hex(image.data() + (k - 1) * 512, 512) + "\"}";
  };
  auto tail = [](const std::string& reply) { return reply.substr(reply.find("\"size\"")); };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kSlots; ++i) {
      if (round == 1 && i == 2) {
        // Changed while its image is kept.
        payloads[2] = modelText(65536, 20000, 99);
        list->setElementAt(2, "C", payloads[2].data());
      }
      const int slots[] = {i, (i + 3) % kSlots};
      for (int s : slots) {
        EXPECT_EQ(tail(client.read(s, 1)), chunkOf(payloads[static_cast<size_t>(s)], 1)) << round << " " << s;
        EXPECT_EQ(tail(client.read(s, 2)), chunkOf(payloads[static_cast<size_t>(s)], 2)) << round << " " << s;
      }
    }
  }
  EXPECT_EQ(client.readGzip(2), payloads[2]);
}
