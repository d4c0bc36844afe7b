#pragma once
// A fresh directory under $TMPDIR, removed with its contents when the object goes.
#include <string>

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole file contents ("" when missing); and writing one.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
