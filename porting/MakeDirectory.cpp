#include "porting/MakeDirectory.h"

#include <filesystem>
#include <system_error>

std::string makeDirectory(const std::string& dir, bool* created) {
  *created = false;
  std::error_code error;
  if (std::filesystem::is_directory(dir, error)) return "";
  if (std::filesystem::create_directories(dir, error)) {
    *created = true;
    return "";
  }
  if (!error && std::filesystem::is_directory(dir, error)) return "";  // made meanwhile by another process
  return error ? error.message() : "a file of that name is in the way";
}
