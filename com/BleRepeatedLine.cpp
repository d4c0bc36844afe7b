#include "com/BleRepeatedLine.h"

#include "com/BleDbus.h"
#include "porting/Clock.h"

BleRepeatedLine::BleRepeatedLine(int level, const char* tag, int64_t periodUs)
    : level_(level), tag_(tag), periodUs_(periodUs), limiter_(periodUs) {}

void BleRepeatedLine::occurred(const std::string& text) {
  text_ = text;
  tell(limiter_.take(1, esp_timer_get_time()));
}

void BleRepeatedLine::flush() { tell(limiter_.take(0, esp_timer_get_time())); }

void BleRepeatedLine::reset() {
  limiter_ = RepeatLimiter(periodUs_);
  text_.clear();
}

void BleRepeatedLine::tell(uint32_t count) {
  if (count == 0) return;
  if (count == 1)
    ble_log(level_, tag_, "%s", text_.c_str());
  else
    ble_log(level_, tag_, "%s (%u times)", text_.c_str(), count);
}
