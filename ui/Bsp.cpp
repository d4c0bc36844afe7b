#include "ui/Bsp.h"

Bsp* Board::board = nullptr;

Bsp::Bsp() { Board::board = this; }

Bsp::~Bsp() {
  if (Board::board == this) Board::board = nullptr;
}

void Board::initialize() {
  if (board) board->initialize();
}

void Board::eventLoop() {
  if (board) board->eventLoop();
}
