#include "effects/Pickup.h"

#include <cstdio>

#include "audio/AudioProcessor.h"
#include "dsp/FrameOps.h"
#include "effects/PickupResponses.h"
#include "nodes/NodeEnum.h"
#include "nodes/NodeOnOff.h"
#include "nodes/Storage.h"

namespace {
constexpr const char* TAG = "Pickup";
constexpr int kOutputs = 18;
}  // namespace

Pickup::Pickup(Node* folder, bool storage)
    : AudioBlock("Pickup", folder, &Pickup::exec, kFront), handOver_(kPickupTaps), fir_(kPickupTaps) {
  onOff_ = new NodeOnOff(folder, "Enable", NodeOnOff::OFF);
  inPick_ = new NodeEnum(folder, "in_pick", "Input", {"Single Coil", "Single Coil Bright", "Humbucker"},
                         "Single Coil");
  outPick_ = new NodeEnum(folder, "out_pick", "Output",
                          {"Humbucker Bright", "Humbucker Classic", "Humbucker Modern", "Humbucker Rails",
                           "Humbucker Ricky", "Humbucker Vintage", "Humbucker Wide", "Humbucker Wide Jazz",
                           "Humbucker Jazz Box", "Single Coil Active", "Single Coil Bridge+Mid",
                           "Single Coil Hot", "Single Coil Modern", "Single Coil Neck+Mid", "Single Coil P90",
                           "Single Coil P90J", "Single Coil Tele", "Single Coil Vintage"},
                          "Humbucker Bright");
  if (storage) {
    Storage::addItem(onOff_);
    Storage::addItem(inPick_);
    Storage::addItem(outPick_);
  }
  onOff_->setOnChange(&AudioProcessor::debounce);
}

bool Pickup::compile() {
  const bool enabled = onOff_->isValue(NodeOnOff::ON) && extOnOff_.load(std::memory_order_relaxed);
  enabled_.store(enabled ? 1 : 0, std::memory_order_relaxed);

  int index = outPick_->getIndex();
  if (inPick_->isValue("Single Coil"))
    index += kOutputs;
  else if (inPick_->isValue("Single Coil Bright"))
    index += 2 * kOutputs;
  // Loads follow the pair itself rather than change times: a change and its undoing between two
  // passes loads nothing, and no change is missed however close it comes to a load.
  if (index == requested_) return false;
  if (index < 0 || index >= pickup_count) {
    printf("ERROR (%s): wrong index = %d\n", TAG, index);
    requested_ = index;
    return false;
  }
  if (!handOver_.offer(pickup_ptr[index])) return false;  // the previous one still waits: next pass
  requested_ = index;
  loadedIndex_.store(index, std::memory_order_relaxed);
  return false;
}

void Pickup::clearState() { fir_.resetStatus(); }

bool Pickup::exec(void* self, float (*buf)[16]) {
  auto* pickup = static_cast<Pickup*>(self);
  pickup->handOver_.apply(pickup->fir_);
  MK_vec_scale_SFRAME(buf[0], pickup->extGain_.load(std::memory_order_relaxed));
  if (pickup->enabled_.load(std::memory_order_relaxed) == 0) {
    pickup->wasOn_ = false;
    return false;
  }
  // The response last ran when the block was last on, and it sits before the preset-change fade:
  // switched on, it would play 21 ms of that sound again at full level. It starts from silence.
  if (!pickup->wasOn_) pickup->fir_.resetStatus();
  pickup->wasOn_ = true;
  pickup->fir_.exec(buf[0], buf[0], 16);
  return false;
}
