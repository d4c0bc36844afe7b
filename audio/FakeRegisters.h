#pragma once
// A stand-in for the board's peripherals in tests and benchmarks: it records every map, unmap,
// register write and wait in order, keeps plain registers as memory, and simulates the PCM block's
// FIFOs and status bits. FIFO_A data goes through the simulated FIFOs rather than the record.
//
// The PCM block: reading CS_A reports RXR while EN and RXON are set and the RX FIFO holds a full
// buffer (32 words), and TXW while EN and TXON are set and the TX FIFO has room for one (at most
// 32 of its 64 words used). TXCLR and RXCLR empty the FIFOs and read back as 0, as do the status
// bits. Each yield() stands for time passing: the TX FIFO is sent out.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "audio/RegisterAccess.h"

class FakeRegisters : public RegisterAccess {
 public:
  struct Event {
    enum Kind { Map, Unmap, Write, Wait };
    Kind kind;
    uint32_t address;  // Map/Unmap: the window's base; Write: the register; Wait: 0
    uint32_t value;    // Map/Unmap: the length; Write: the value; Wait: microseconds
    bool operator==(const Event&) const = default;
  };
  static constexpr size_t kFifoDepth = 64;

  // Readable form of an event ("write FE203000 = 00000138"), for test messages.
  static std::string describe(const Event& event);

  // Makes map() of the window at `address` fail.
  void failMap(uint32_t address) { failing_.push_back(address); }
  // A plain register's value (what a read returns; preset it before the driver reads).
  void setRegister(uint32_t address, uint32_t value) { memory_[address] = value; }
  uint32_t registerValue(uint32_t address) const;

  const std::vector<Event>& events() const { return events_; }
  void clearEvents() { events_.clear(); }

  // Words arriving from the codec; returns how many fitted into the RX FIFO.
  size_t pushRx(const uint32_t* words, size_t count);
  size_t rxCount() const { return rxCount_; }
  // FIFO_A reads so far.
  size_t fifoReads() const { return fifoReads_; }
  // Every word written to FIFO_A since the last call, in order (sent or still queued).
  std::vector<uint32_t> takeTransmitted();
  size_t txCount() const { return txCount_; }
  // Drops the TX FIFO's contents without keeping them (benchmarks).
  void discardTx() { txCount_ = 0; }
  size_t yields() const { return yields_; }
  // Accesses through a window that was never opened or already closed.
  size_t strayAccesses() const { return stray_; }

  void* map(uint32_t address, uint32_t length) override;
  void unmap(void* window, uint32_t length) override;
  uint32_t read(void* window, uint32_t offset) override;
  void write(void* window, uint32_t offset, uint32_t value) override;
  void wait(uint32_t microseconds) override;
  void yield() override;

 private:
  struct Window {
    uint32_t base;
    uint32_t length;
    bool open;
  };
  Window* lookup(void* window);
  uint32_t readCs() const;
  void writeCs(uint32_t value);
  void sendTx();

  std::deque<Window> windows_;  // stable addresses: a window's address is its handle
  std::vector<uint32_t> failing_;
  std::map<uint32_t, uint32_t> memory_;
  std::vector<Event> events_;
  uint32_t cs_ = 0;
  uint32_t rx_[kFifoDepth] = {};
  size_t rxHead_ = 0, rxCount_ = 0;
  uint32_t tx_[kFifoDepth] = {};
  size_t txCount_ = 0;
  std::vector<uint32_t> sent_;
  size_t fifoReads_ = 0;
  size_t yields_ = 0;
  size_t stray_ = 0;
};
