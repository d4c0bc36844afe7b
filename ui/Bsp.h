#pragma once
// The board interface the event thread drives. The application's board support derives from
// Bsp; constructing one registers it as the process's board (the last one constructed wins).
class Bsp {
 public:
  Bsp();
  // A board that goes (tests) is no longer the registered one.
  virtual ~Bsp();
  Bsp(const Bsp&) = delete;
  Bsp& operator=(const Bsp&) = delete;

  // Starts the board's devices (event thread, once).
  virtual void initialize() = 0;
  // One scan of the inputs into event codes (event thread, every 10 ms).
  virtual void eventLoop() = 0;
};

class Board {
 public:
  // The registered board's initialize / eventLoop; nothing without a board.
  static void initialize();
  static void eventLoop();

  static Bsp* board;
};
