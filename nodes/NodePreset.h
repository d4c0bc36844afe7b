#pragma once
// The preset selector over the preset list. Selecting a name loads that preset: every parameter in
// scope (the nodes after this one in a breadth-first walk from its parent, less the ignored
// subtrees) takes its stored value, and every one the preset does not mention goes back to its
// default. A value carrying the save marker saves the current parameters instead. A preset is the
// text of the level-0 lines of the parameters in scope, joined by CR LF.
//
// Threads: loads and saves run on the caller's thread; one load at a time. A load asked for on
// another thread while one runs is held and run by that thread when its load is done (a later one
// replaces a held one: the last asked for ends loaded); one started from inside a load (a change
// hook) is refused. The ignore list is set up at start-up.
#include <mutex>
#include <string>
#include <vector>

#include "nodes/NodeParList.h"
#include "porting/RepeatLimiter.h"

class NodePreset : public NodeParList {
 public:
  // A value text holding this saves under the name before it.
  static constexpr const char* saveMarker = "\",\"save\":\"save";
  // The name a save into an empty slot without a name gets.
  static constexpr const char* newPresetName = "new preset";

  NodePreset(Node* parent, const char* key, const char* label, std::string value, NodeList* list);

  // After the stored selection was read: loads it.
  void onLoad() override;
  // True: the screens may type a name (to save under).
  bool isEditable() override;
  // With the save marker: saves under the name before it (the current one when empty); false.
  // Otherwise loads the preset of that name; false when no slot carries it (the value becomes ""),
  // or when asked from inside a load. Asked while another thread loads: held (true), see above.
  bool setValue(std::string text) override;

  // Loads the preset of slot i; false when the slot is empty or i invalid.
  bool setByIndex(int i);
  // Saves the current parameters under `name` ("" the current one): into the slot carrying it, else
  // the lowest empty slot. What the save marker does; the result is that of saveAs, or
  // NodeList::refused when there is no name or no slot.
  int save(std::string name);
  // Saves the current parameters into slot i under `name` ("" keeps the slot's name, or names an
  // empty slot "new preset") and selects it without loading: 0. NodeList::refused (nothing
  // happens) for an invalid index, an invalid name or a name another slot carries. A system error
  // number when the slot could not be stored, EFBIG when the preset text does not fit a slot whole
  // (told in one line): the slot, the selection and the edited state stay as they were.
  int saveAs(int i, std::string name);
  // Stores a given preset text into slot i; neither loads nor selects.
  void setPresetAt(int i, std::string name, const char* text);
  // The preset text of the current parameters.
  std::string presetToString();
  // True when a parameter in scope changed after this node's last change (being built is no
  // change).
  bool isEdited();

  // Told when a load starts setting values and when it has set the last (the audio side holds its
  // preset-change pass for the whole load); either may be null.
  using LoadWatch = void (*)();
  void setLoadWatch(LoadWatch begins, LoadWatch ends);

  void addIgnoreNode(Node* node);
  void removeIgnoreNode(Node* node);
  void setIgnoreNode(Node* node, bool ignore);

 private:
  bool load(const std::string& name);
  // Applies one preset: the selection and every parameter in scope.
  bool apply(const std::string& name);
  // The text in a zeroed block of the slot size; a text too long is cut after its last whole line.
  // Empty for a list without slots.
  std::vector<uint8_t> toBlock(const std::string& text) const;
  std::vector<Node*> ignored() const;
  // Every node after this one in a breadth-first walk from the parent, ignored subtrees left out.
  std::vector<Node*> walk();
  // Those of them that are parameters.
  std::vector<Node*> scope();

  // One line for a refused name, then at most one a second with a count (a remote client may send
  // thousands).
  void tellRefusedName(const std::string& name);
  // The same for a save refused because its text does not fit a slot.
  void tellTooLong(const std::string& name, size_t bytes);

  std::vector<Node*> ignore_;
  RepeatLimiter nameRefusals_{1000000};  // guarded by mutex_
  RepeatLimiter tooLongRefusals_{1000000};  // guarded by mutex_
  std::mutex loadMutex_;
  bool loading_ = false;
  std::string waiting_;
  bool hasWaiting_ = false;
  LoadWatch loadBegins_ = nullptr;
  LoadWatch loadEnds_ = nullptr;
};
