#include "app/VarnockUpdater.h"

#include "app/InfoData.h"
#include "app/UnitLabels.h"
#include "app/VarnockBsp.h"
#include "nodes/System.h"
#include "ui/DrawerNode.h"
#include "ui/EventDispatcher.h"

VarnockUpdater::VarnockUpdater(Node*, Node* root) : bsp_(new VarnockBsp()) { setInfoData(root); }

bool VarnockUpdater::draw() {
  drawScreen();
  return true;
}

void VarnockUpdater::drawScreen() {
  unitTheme();
  boxLabel(0, 40, 320, 51, &lv_font_montserrat_40, "Update Mode", true);
  boxLabel(78, 129, 235, 29, &lv_font_montserrat_16, "press BROWSE for settings", false);
}

bool VarnockUpdater::onEvent(int code) {
  if (code != EventCode::group1 + EventCode::shortRelease) return false;
  // The menu, once open, takes BROWSE itself; a code that still reaches this screen then is no
  // request for a second menu.
  if (EventDispatcher::hasFocus(this)) new DrawerNode(System::systemNode());
  return true;
}
