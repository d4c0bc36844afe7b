#pragma once
// The text node: a folder whose item type tells the screens how to show its children, or a free
// text value (a name, a network name, a state). The text is guarded by the node's mutex and
// handed out as copies.
//
// Every text a client writes must be UTF-8 without control characters, its quotes and backslashes
// escaped as in JSON, so that every line carrying it stays text each client's JSON parser takes.
// The text is kept as written, escapes and all; the screens show the characters it stands for
// (porting/JsonText.h). A text stored before that rule, whose bytes are not all UTF-8, is kept as
// stored (its file keeps it until a new value is written) and shown with each such byte replaced
// by '?'.
#include <string>

#include "nodes/Node.h"

class NodeItem : public Node {
 public:
  // Value and default both take value; itemType is not copied.
  NodeItem(Node* parent, const char* key, const char* label, std::string value,
           const char* itemType);
  // The same; def is not read (value and default both take value).
  NodeItem(Node* parent, const char* key, const char* label, std::string value,
           const char* itemType, std::string def);

  // The value text (size -1); read and write it through copyStorageData/restoreStorageData.
  void* getStorageData(int* size) override;
  std::string copyStorageData() override;
  // A stored text that acceptsText refuses gives the default; one whose bytes are not all UTF-8
  // is taken when its shown form passes, and told once.
  bool restoreStorageData(const std::string& data) override;
  // Does nothing.
  void edit(bool up) override;
  // Takes a quoted text as takeText does; answers true only on a change.
  bool fromString(std::string text) override;
  // The one check every writer of a text passes (a client, a preset, the panel's keyboard): takes
  // a text that acceptsText allows and that fits the storage; refuses anything else, logs it (a
  // burst once, then at most once a second with a count) and answers why. nullptr when taken,
  // `changed` (when given) telling whether the value changed.
  const char* takeText(std::string text, bool* changed = nullptr);
  // A preset's quoted text is taken as a stored text is: one whose bytes are not all UTF-8 is
  // kept when its shown form passes; one whose shown form is refused gives the default.
  bool fromStoredString(std::string text) override;
  // The value member with the text as kept, its bytes that are not UTF-8 included.
  std::string getStoredValueJSON() override;
  // The value text as shown.
  std::string toString() override;
  const char* getType() override;
  // ,"item_type":"..","def":"..".
  std::string getDescription() override;
  // "value":"<getValue()>".
  std::string getValueJSON() override;
  // The default; notifies only on a change.
  void reset() override;
  // The value text as clients see it: bytes that are not UTF-8 shown as '?'.
  virtual std::string getValue();
  // The value text as written or stored, bytes that are not UTF-8 included: what the unit applies
  // (a network to join), never what it shows.
  std::string storedText() const;

  // Stores the text; notifies and answers true only on a change. A persisted item refuses a text
  // longer than Storage::maxTextLength (false, value unchanged).
  bool setValue(std::string text);
  // The item type text.
  const char* getItemType() const;

 protected:
  // Texts that would break a node line are refused (textFault). A node whose value is never sent
  // may allow any text.
  virtual bool acceptsText(const std::string& text) const;
  // Why a text may not stand in a node line, nullptr when it may: bytes that are not UTF-8, a
  // control character, a double quote not escaped, a backslash that starts no JSON escape, or an
  // escape of half a surrogate pair. Every JSON escape (\", \\, \n, \u00e9...) may stand in it.
  static const char* textFault(const std::string& text);
  // The value text, copied under the lock.
  std::string value() const;
  // False for a secret that clients never see: the log does not show it either.
  virtual bool valueShown() const;

 private:
  // One line for a refused write.
  void tellRefused(const std::string& text, const char* why);

  const char* const itemType_;
  std::string value_;
  const std::string def_;
};
