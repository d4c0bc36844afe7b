// Any text given to the loader must give a model or a refusal: no crash, no exception, no
// sanitizer report. A model that loads is also prewarmed and run, so that whatever shape the
// checks let through is processed safely too.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "effects/nam/NeuralModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
  auto model = NeuralAudio::NeuralModel::CreateFromStream(stream, ".nam");
  if (model) {
    float buffer[40];
    for (int i = 0; i < 40; ++i) buffer[i] = 0.1f * static_cast<float>(i % 9) - 0.4f;
    model->Process(buffer, buffer, 40);
    model->Prewarm();
    model->Process(buffer, buffer, 17);
    (void)model->GetRecommendedInputDBAdjustment();
    (void)model->GetRecommendedOutputDBAdjustment();
  }
  return 0;
}
