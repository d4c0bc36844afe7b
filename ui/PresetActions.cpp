#include "ui/PresetActions.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "nodes/NodeList.h"
#include "nodes/NodePreset.h"
#include "ui/DrawerKeyboard.h"
#include "ui/DrawerPopup.h"
#include "ui/TaskLoops.h"

namespace {

// Pop-up kinds: one "Ok"; "Back", "Ok"; "Back", "Ok", "Save" (answers 0, 1, 2).
constexpr int kNotice = 0, kConfirm = 1, kDiscard = 2;
constexpr int kBack = 0, kOk = 1, kSave = 2;

int ask(const char* title, const std::string& message, int kind) {
  int result = kBack;
  new DrawerPopup(title, message, kind, &result);
  waitModal();
  return result;
}

// True when the preset is stored under the name; a save that could not be stored says why.
bool saveUnder(NodePreset* preset, const std::string& name) {
  const int result = preset->save(name);
  if (result > 0) PresetActions::notStored("Not saved", result);
  return result == 0;
}

}  // namespace

namespace PresetActions {

bool step(NodePreset* preset, bool up) {
  if (preset == nullptr) return false;
  if (!preset->isEdited()) {
    if (preset->canEdit(up)) preset->edit(up);
    return false;
  }
  const int answer = ask("Discard changes?", "", kDiscard);
  if (answer == kOk)
    preset->edit(up);
  else if (answer == kSave)
    save(preset);
  return true;
}

void save(NodePreset* preset) {
  if (preset == nullptr) return;
  const std::string name = preset->getValue();
  // No current preset (a new unit, or one whose preset was deleted): there is nothing to save
  // into, so the save asks for a name instead of doing nothing.
  if (name.empty()) {
    saveAs(preset);
    return;
  }
  NodeList* list = preset->getReferenceList();
  if (list != nullptr && list->indexOf(name) < 0 && list->firstEmpty() < 0) {
    ask("No free slot", "", kNotice);
    return;
  }
  saveUnder(preset, name);
}

void overwrite(NodePreset* preset) {
  if (preset == nullptr) return;
  if (preset->getValue().empty()) {
    saveAs(preset);  // nothing to overwrite
    return;
  }
  if (ask("Overwrite changes?", "", kConfirm) == kOk) save(preset);
}

void saveAs(NodePreset* preset) {
  if (preset == nullptr) return;
  std::string name = preset->getValue();
  new DrawerKeyboard("Save as...", &name, nullptr, NodeList::maxNameLength);
  waitModal();
  if (name.empty()) return;
  if (name == preset->getValue()) {
    overwrite(preset);
    return;
  }
  NodeList* list = preset->getReferenceList();
  if (list == nullptr) return;
  // Saving under a name another preset carries replaces that preset; with neither that slot nor a
  // free one the save could not happen, and selecting the name would drop the current selection.
  if (list->indexOf(name) >= 0) {
    if (ask("Overwrite preset?", name, kConfirm) != kOk) return;
  } else if (list->firstEmpty() < 0) {
    ask("No free slot", "", kNotice);
    return;
  }
  if (saveUnder(preset, name)) preset->setValue(name);
}

void notStored(const char* title, int error) {
  ask(title, error == ENOSPC || error == EDQUOT ? "Storage full" : std::strerror(error), kNotice);
}

}  // namespace PresetActions
