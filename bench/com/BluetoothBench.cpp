// Bluetooth glue costs on the BLE thread and the communication thread: collecting written bytes
// into requests, and cutting a reply into notifications.
#include <benchmark/benchmark.h>

#include <string>

#include "com/Bluetooth.h"

namespace {
// A 4000-byte request (about a list-transfer chunk) written in 244-byte pieces (MTU 247), then
// taken from the queue as the communication thread does.
void BM_BleCollectRequest(benchmark::State& state) {
  std::string request(4000, 'a');
  request += '\0';
  const size_t piece = 244;
  for (auto _ : state) {
    for (size_t at = 0; at < request.size(); at += piece)
      on_local_char_write("/dev", reinterpret_cast<const uint8_t*>(request.data() + at),
                          std::min(piece, request.size() - at));
    benchmark::DoNotOptimize(ble_get_rx());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * request.size()));
}
BENCHMARK(BM_BleCollectRequest);

// A 16 KB reply cut for MTU 247.
void BM_BleReplyChunks(benchmark::State& state) {
  const std::string reply(16384, 'r');
  for (auto _ : state) benchmark::DoNotOptimize(ble_reply_chunks(reply, 247));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_BleReplyChunks);
}  // namespace
