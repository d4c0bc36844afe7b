#pragma once
// Slot lists on a temporary home: the stored files, a client of the chunked transfers written from
// the request texts alone, and gzip done with zlib on the client's side.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "TreeHelpers.h"
#include "nodes/NodeList.h"
#include "nodes/Storage.h"
#include "porting/HostProfile.h"
#include "tests/support/TempDir.h"

namespace listtest {

using Bytes = std::vector<uint8_t>;

inline std::string hex(const uint8_t* bytes, size_t count) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}
inline std::string hex(const Bytes& bytes) { return hex(bytes.data(), bytes.size()); }

inline Bytes unhex(const std::string& text) {
  Bytes out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// The 128-byte name area of a name, as hex.
inline std::string nameHex(const std::string& name) {
  Bytes area(NodeList::nameAreaSize, 0);
  std::copy(name.begin(), name.end(), area.begin());
  return hex(area);
}

inline Bytes randomBytes(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(count);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// Text of the kind a model file holds, zero padded to `size`.
inline Bytes modelText(size_t size, size_t textBytes, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text = "{\"version\":\"0.5.4\",\"architecture\":\"WaveNet\",\"weights\":[";
  while (text.size() + 16 < textBytes) text += std::to_string(static_cast<int>(rng() % 200000) - 100000) + "e-6,";
  text += "0]}";
  Bytes out(size, 0);
  std::copy(text.begin(), text.begin() + static_cast<long>(std::min(text.size(), size)), out.begin());
  return out;
}

// One gzip stream made the way a client might (best compression, unlike the unit's default); with
// level -1 and memory level 8, the stream the unit itself makes.
inline Bytes gzip(const Bytes& data, int level = 9, int memLevel = 9) {
  z_stream s{};
  deflateInit2(&s, level, Z_DEFLATED, 31, memLevel, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, data.size()) + 64);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

inline Bytes gunzip(const Bytes& data, size_t limit) {
  z_stream s{};
  inflateInit2(&s, 47);
  Bytes out(limit);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  inflateEnd(&s);
  return out;
}

// The text between `key` and the next `end` in a reply.
inline std::string member(const std::string& reply, const std::string& key, const std::string& end) {
  size_t at = reply.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return reply.substr(at, reply.find(end, at) - at);
}

// Speaks the transfer requests as a client does, from their texts alone.
class Client {
 public:
  explicit Client(NodeList* list) : list_(list), path_(list->getPath()) {}

  std::string readArg(int index, int chunk) const {
    return path_ + ":{\"index\":" + std::to_string(index) + ",\"chunk\":" + std::to_string(chunk) + "}";
  }
  std::string writeArg(int index, int chunk, const std::string& value) const {
    return path_ + ":{\"index\":" + std::to_string(index) + ",\"chunk\":" + std::to_string(chunk) +
           ",\"value\":\"" + value + "\"}";
  }
  std::string status(int index, int chunk) const {
    return path_ + ":{\"index\":" + std::to_string(index) + ",\"chunk\":" + std::to_string(chunk) + "}";
  }

  // One "dwrite" as the protocol runs it: its reply after the command word.
  std::string write(int index, int chunk, const std::string& value) {
    return list_->writeReplyJSON(writeArg(index, chunk, value));
  }
  std::string read(int index, int chunk) { return list_->parseReadJSON(readArg(index, chunk)); }

  int chunkSize() const { return chunk_; }
  int chunks() const { return list_->getElementSize() / chunk_; }
  void setChunk(int chunk) { chunk_ = chunk; }

  // The hex chunks of a payload: plain data as is; for gzip, the compressed stream closed by "gz"
  // (in a chunk of its own when the stream fills its last chunk), padded.
  std::vector<std::string> chunksOf(const Bytes& payload, bool gz) const {
    std::vector<std::string> out;
    const size_t k = static_cast<size_t>(chunk_);
    for (size_t at = 0; at < payload.size(); at += k) {
      size_t n = std::min(k, payload.size() - at);
      out.push_back(hex(payload.data() + at, n));
    }
    if (gz && (out.empty() || out.back().size() == 2 * k) && static_cast<int>(out.size()) < chunks())
      out.emplace_back();
    if (gz && out.back().size() < 2 * k) out.back() += "gz";
    for (auto& text : out) text.resize(2 * k, '0');
    return out;
  }

  // A whole write: chunk 0 with the name, then the chunks; the last state text.
  std::string writeSlot(int index, const std::string& name, const std::vector<std::string>& chunks) {
    std::string state = write(index, 0, nameHex(name));
    EXPECT_EQ(state, status(index, 1));
    for (size_t c = 0; c < chunks.size(); ++c) state = write(index, static_cast<int>(c) + 1, chunks[c]);
    return state;
  }

  // A whole plain read in chunk order.
  Bytes readPlain(int index) {
    Bytes out;
    for (int c = 1; c <= chunks(); ++c) {
      Bytes part = unhex(member(read(index, c), "\"value\":\"", "\""));
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }

  // A whole gzip read: chunk 1 gives the size, then the chunks it needs, inflated. Scrambled: the
  // last chunk first, then chunks repeated (chunk 1 too) and the rest in reverse order.
  Bytes readGzip(int index, bool scrambled = false) {
    std::string first = read(index, 1);
    int size = std::atoi(member(first, "\"size\":", ",").c_str());
    int needed = (size + chunk_ - 1) / chunk_;
    std::vector<int> order;
    if (scrambled) {
      order = {needed, 3, 2, 2, 1, needed};
      for (int c = needed - 1; c >= 4; --c) order.push_back(c);
    } else {
      for (int c = 2; c <= needed; ++c) order.push_back(c);
    }
    std::map<int, Bytes> parts{{1, unhex(member(first, "\"value\":\"", "\""))}};
    for (int c : order) {
      std::string reply = read(index, c);
      EXPECT_EQ(std::atoi(member(reply, "\"size\":", ",").c_str()), size) << c;
      Bytes part = unhex(member(reply, "\"value\":\"", "\""));
      if (parts.count(c)) {
        EXPECT_EQ(parts[c], part) << "chunk " << c << " read again";
      }
      parts[c] = part;
    }
    Bytes image;
    for (int c = 1; c <= needed; ++c) image.insert(image.end(), parts[c].begin(), parts[c].end());
    image.resize(static_cast<size_t>(size));
    return gunzip(image, static_cast<size_t>(list_->getElementSize()) + 1);
  }

 private:
  NodeList* list_;
  std::string path_;
  int chunk_ = 128;
};

// Lists on a fresh home, with the storage service reset around each test.
class ListFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PEDALYARD_HOME", home.path().c_str(), 1);
    HostProfile::reload();
    Storage::resetForTest();
    tree = std::make_unique<Tree>();
  }
  void TearDown() override {
    tree.reset();
    Storage::resetForTest();
    unsetenv("PEDALYARD_HOME");
    HostProfile::reload();
  }

  // Every stored file by name.
  std::map<std::string, std::string> storedFiles() const {
    std::map<std::string, std::string> files;
    std::string dir = home.file("storage");
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') files[e->d_name] = readFile(dir + "/" + e->d_name);
      closedir(d);
    }
    return files;
  }

  // A slot's name and data as the list reports them.
  static std::pair<std::string, Bytes> slot(NodeList* list, int i) {
    const uint8_t* data = list->dataAt(i);
    Bytes bytes;
    if (data != nullptr) bytes.assign(data, data + list->getElementSize());
    return {list->nameAt(i), bytes};
  }

  // The tree torn down and built again, as at the next start of the unit.
  void restart() {
    tree.reset();
    Storage::resetForTest();
    tree = std::make_unique<Tree>();
  }

  TempDir home;
  std::unique_ptr<Tree> tree;
};

// Counts data-change calls per slot.
struct DataChanges {
  std::vector<int> slots;
  void attach(NodeList* list) {
    list->setOnDataChange([this](NodeList*, int i) { slots.push_back(i); });
  }
};

}  // namespace listtest
