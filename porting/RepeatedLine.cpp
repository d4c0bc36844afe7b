#include "porting/RepeatedLine.h"

#include <cstdio>
#include <utility>

namespace {
void print(const std::string& line, uint32_t count) {
  if (count == 1)
    printf("%s\n", line.c_str());
  else if (count > 1)
    printf("%s (%u times)\n", line.c_str(), count);
}
}  // namespace

RepeatedLine::RepeatedLine(int64_t periodUs, std::string others) : limiter_(periodUs), others_(std::move(others)) {}

void RepeatedLine::occurred(const std::string& line, int64_t nowUs) {
  bool held = false;
  for (Held& h : held_)
    if (h.line == line) {
      ++h.count;
      held = true;
      break;
    }
  if (!held && held_.size() < kTexts)
    held_.push_back({line, 1});
  else if (!held)
    ++otherCount_;
  if (limiter_.take(1, nowUs) > 0) tell();
}

void RepeatedLine::flush(int64_t nowUs) {
  if (limiter_.take(0, nowUs) > 0) tell();
}

void RepeatedLine::tell() {
  for (const Held& h : held_) print(h.line, h.count);
  print(others_, otherCount_);
  held_.clear();
  otherCount_ = 0;
}
