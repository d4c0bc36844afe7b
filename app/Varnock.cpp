#include "app/Varnock.h"

#include "app/InfoData.h"
#include "app/VarnockBsp.h"
#include "audio/AudioProcessor.h"
#include "nodes/NodeList.h"
#include "nodes/NodePreset.h"
#include "nodes/Storage.h"

Varnock::Varnock(Node* app, Node* root) : AudioBlock("Varnock", app, &Varnock::exec, kBack) {
  new VarnockBsp();  // registers itself as the board
  setInfoData(root);
  presets_ = new NodeList(root, "presets", "Presets", "pst_pst", 16384, 60);
  presets_->setGroup(3);
  preset_ = new NodePreset(app, "preset", "Preset", "", presets_);

  // Registered once everything a preset can hold exists, so that the stored preset loads whole.
  Storage::addItem(preset_);
  preset_->setOnChange(&AudioProcessor::debounce);
}

bool Varnock::compile() { return false; }

bool Varnock::exec(void*, float (*)[16]) { return false; }
