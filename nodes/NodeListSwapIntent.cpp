#include "nodes/NodeListSwapIntent.h"

#include <cstdio>
#include <cstring>

#include "nodes/NodeListElement.h"
#include "nodes/Storage.h"

namespace {
constexpr const char* TAG = "NodeList";
constexpr char kMagic[4] = {'s', 'w', 'a', 'p'};

// Magic, the two indexes, the second block's digest and the first block's own, then that block.
struct Header {
  char magic[4];
  int32_t first;
  int32_t second;
  uint64_t secondDigest;
  uint64_t firstDigest;
};
}  // namespace

NodeListSwapIntent::NodeListSwapIntent(const std::string& listPath, size_t blockSize)
    : id_(NodeListElement::idOf(listPath) + ".swap"), blockSize_(blockSize) {}

uint64_t NodeListSwapIntent::digest(const std::string& block) {
  // FNV-1a: the same on every build, so a record outlives an update of the application.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : block) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool NodeListSwapIntent::write(int first, int second, const std::string& firstBlock, const std::string& secondBlock) {
  Header header{};
  std::memcpy(header.magic, kMagic, sizeof(kMagic));
  header.first = first;
  header.second = second;
  header.secondDigest = digest(secondBlock);
  header.firstDigest = digest(firstBlock);
  std::string record(reinterpret_cast<const char*>(&header), sizeof(header));
  record += firstBlock;
  if (Storage::writeRecord(id_, record)) return true;
  printf("ERROR (%s): swap record %s not written\n", TAG, id_.c_str());
  return false;
}

bool NodeListSwapIntent::erase() {
  if (Storage::eraseRecord(id_)) return true;
  printf("ERROR (%s): swap record %s not removed\n", TAG, id_.c_str());
  return false;
}

bool NodeListSwapIntent::read(int count, Pending& pending) {
  std::string record;
  if (!Storage::readRecord(id_, sizeof(Header) + blockSize_, record)) return false;
  Header header;
  std::memcpy(&header, record.data(), sizeof(header));
  std::string block = record.substr(sizeof(Header));
  const bool usable = std::memcmp(header.magic, kMagic, sizeof(kMagic)) == 0 && header.first >= 0 &&
                      header.first < count && header.second >= 0 && header.second < count &&
                      header.first != header.second && digest(block) == header.firstDigest;
  if (!usable) {
    std::string aside;
    Storage::setAsideRecord(id_, &aside);
    if (!aside.empty())
      printf("W (%s): swap record %s cannot be used, set aside as %s\n", TAG, id_.c_str(), aside.c_str());
    else
      printf("ERROR (%s): swap record %s cannot be used and cannot be set aside\n", TAG, id_.c_str());
    return false;
  }
  pending.first = header.first;
  pending.second = header.second;
  pending.secondDigest = header.secondDigest;
  pending.firstBlock = std::move(block);
  return true;
}
