#include "app/InfoData.h"

#include <cstdio>

#include "nodes/NodeItem.h"
#include "nodes/System.h"
#include "porting/Update.h"

namespace {
constexpr const char* TAG = "Varnock";

void setText(Node* root, const char* path, const char* text) {
  auto* item = dynamic_cast<NodeItem*>(root->pathToNode(path));
  if (item == nullptr) {
    printf("ERROR (%s): no text node %s\n", TAG, path);
    return;
  }
  item->setValue(text);
}
}  // namespace

void setInfoData(Node* root) {
  if (root == nullptr) return;
  setText(root, "root\\sys\\_name", "Pedalyard PRO");
  setText(root, "root\\sys\\_author", "MERIDAX Audio Systems");
  setText(root, "root\\sys\\_ver", Update::isRecovery() ? "Update Mode" : "1.2.0");
  // Shown by remote clients only; the unit never fetches it.
  setText(root, "root\\sys\\_logo", "https://meridax.example/img/pedalyard-logo.png");
}

void setInfoData() { setInfoData(System::rootNode()); }
