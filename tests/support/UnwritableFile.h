#pragma once
// Makes every write of one file fail at its last step (the rename over the file) with a given
// system error, as a broken or full disk would, until released: the writer's failure path meets
// the error while the file and the directory stay as they were.
#include <string>

#include "porting/FileSystem.h"

class UnwritableFile : public FileSystem {
 public:
  UnwritableFile(std::string path, int error);
  ~UnwritableFile() override;
  UnwritableFile(const UnwritableFile&) = delete;
  UnwritableFile& operator=(const UnwritableFile&) = delete;

  // Writes of the file succeed again.
  void release();

  int rename(const char* from, const char* to) override;

 private:
  std::string path_;
  int error_;
  bool installed_ = true;
};
