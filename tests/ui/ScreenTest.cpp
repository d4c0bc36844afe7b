#include "tests/ui/ScreenTest.h"

#include <cstdlib>
#include <cstring>

#include "nodes/System.h"
#include "porting/CommandRunner.h"
#include "porting/HostProfile.h"
#include "ui/EventDispatcher.h"
#include "ui/Glcd.h"
#include "ui/TaskLoops.h"

namespace {

void collect(lv_obj_t* obj, std::vector<lv_obj_t*>& out) {
  for (lv_obj_t* c : obj->children) {
    out.push_back(c);
    collect(c, out);
  }
}

}  // namespace

void ScreenTest::SetUp() {
  LayerTest::SetUp();
  EventDispatcher::resetForTest();
  glcd_initialize();
  setenv("PEDALYARD_HOME", home.path().c_str(), 1);
  HostProfile::reload();
  setCommandRunner(&runner);
  System::resetForTest();
  lv_display_add_event_cb(
      display,
      [](lv_event_t* e) {
        auto* self = static_cast<ScreenTest*>(lv_event_get_user_data(e));
        ++self->refreshes;
        self->expectTextWhole();
        self->topBefore_ = self->topNow_;
        self->topNow_ = EventDispatcher::elements() ? EventDispatcher::stack().back() : nullptr;
        if (self->onRefresh) self->onRefresh();
      },
      LV_EVENT_REFR_READY, this);
}

void ScreenTest::expectTextWhole() {
  // Every refresh of every screen is looked at; a fault that stays on screen is told once.
  ::testing::AssertionResult whole = textInsideLabels(lv_screen_active());
  if (whole || !cutTextSeen_.insert(whole.message()).second) return;
  ADD_FAILURE() << whole.message();
}

void ScreenTest::TearDown() {
  EventDispatcher::resetForTest();
  System::resetForTest();
  setCommandRunner(nullptr);
  unsetenv("APP_CALLED");
  unsetenv("PEDALYARD_HOME");
  HostProfile::reload();
  LayerTest::TearDown();
}

void ScreenTest::startSystem() {
  setenv("APP_CALLED", "1", 1);
  System::initialize("kt0712");
}

void ScreenTest::send(std::initializer_list<int> codes) {
  for (int code : codes) EventDispatcher::addEvent(code);
  settle();
}

void ScreenTest::settle() {
  system_tasks_loop();  // the queued codes, with the modal screens they open
  const int seen = refreshes;
  for (int pass = 0; pass < 2 * refreshPasses && refreshes == seen; ++pass) system_tasks_loop();
  ASSERT_NE(refreshes, seen) << "the system loop did not refresh the display";
  // The redraw code queued by the refresh can wait behind codes a slow pass left over (a pass
  // ends after about 10 ms, which a loaded or emulated machine reaches early): pass until the
  // screens have drawn, short of the next refresh, which would clear them again.
  for (int pass = 0; pass < refreshPasses - 1; ++pass) {
    system_tasks_loop();
    if (!lv_screen_active()->children.empty() || EventDispatcher::elements() == 0) break;
  }
}

std::vector<lv_obj_t*> ScreenTest::objects() const {
  std::vector<lv_obj_t*> out;
  collect(lv_screen_active(), out);
  return out;
}

std::vector<std::string> ScreenTest::texts() const {
  std::vector<std::string> out;
  for (lv_obj_t* o : objects())
    if (o->kind == lvgl::Kind::Label) out.emplace_back(lv_label_get_text(o));
  return out;
}

lv_obj_t* ScreenTest::label(const std::string& text) const {
  for (lv_obj_t* o : objects())
    if (o->kind == lvgl::Kind::Label && text == lv_label_get_text(o)) return o;
  return nullptr;
}

lv_obj_t* ScreenTest::at(lvgl::Kind kind, int32_t x, int32_t y) const {
  for (lv_obj_t* o : objects()) {
    lv_area_t a = area(o);
    if (o->kind == kind && a.x1 == x && a.y1 == y) return o;
  }
  return nullptr;
}

std::vector<lv_obj_t*> ScreenTest::ofKind(lvgl::Kind kind) const {
  std::vector<lv_obj_t*> out;
  for (lv_obj_t* o : objects())
    if (o->kind == kind) out.push_back(o);
  return out;
}

std::string ScreenTest::textAt(int32_t x, int32_t y) const {
  lv_obj_t* l = at(lvgl::Kind::Label, x, y);
  return l ? lv_label_get_text(l) : "<none>";
}

lv_area_t ScreenTest::area(const lv_obj_t* obj) {
  lv_area_t a{};
  lv_obj_get_coords(obj, &a);
  return a;
}

uint32_t ScreenTest::textColor(const lv_obj_t* obj) {
  return lv_color_to_u32(lv_obj_get_style_text_color(obj, LV_PART_MAIN));
}

uint32_t ScreenTest::bgColor(const lv_obj_t* obj, lv_part_t part) {
  return lv_color_to_u32(lv_obj_get_style_bg_color(obj, part));
}

int ScreenTest::bgOpa(const lv_obj_t* obj, lv_part_t part) { return lv_obj_get_style_bg_opa(obj, part); }

std::string glcdPicture(int x0, int y0, int x1, int y1) {
  std::string out;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) out += glcd_getPixel(uint8_t(x), uint8_t(y)) ? '#' : '.';
    out += '\n';
  }
  return out;
}
