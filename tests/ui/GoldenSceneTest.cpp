// Rendered scenes against committed images (PEDALYARD_UPDATE_GOLDEN=1 rewrites them after a
// deliberate change of the look; view the PNGs before committing them).
#include <gtest/gtest.h>

#include "tests/ui/Scenes.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class GoldenSceneTest : public LayerTest {};

TEST_F(GoldenSceneTest, Scenes) {
  REQUIRE_FONTS();
  static lv_style_t pressed;
  lv_style_init(&pressed);
  lv_style_set_bg_color(&pressed, lv_color_hex(0xFFFFFF));
  lv_style_set_bg_opa(&pressed, LV_OPA_COVER);
  lv_style_set_text_color(&pressed, lv_color_hex(0x000000));
  struct Case {
    const char* name;
    void (*build)();
  } cases[] = {
      {"home", [] { scenes::home(60); }},
      {"menu", [] { scenes::menu(); }},
      {"keyboard", [] { scenes::keyboard(&pressed); }},
      {"popup", [] { scenes::popup(); }},
      {"tuner", [] { scenes::tuner(); }},
      {"chain", [] { scenes::chain(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lv_obj_clean(lv_screen_active());
    c.build();
    EXPECT_TRUE(matchesGolden(c.name, frame()));
  }
}

}  // namespace
