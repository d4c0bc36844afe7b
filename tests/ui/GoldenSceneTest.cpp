// Rendered scenes against committed images (PEDALYARD_UPDATE_GOLDEN=1 rewrites them after a
// deliberate change of the look; view the PNGs before committing them).
#include <gtest/gtest.h>

#include "tests/ui/Scenes.h"
#include "tests/ui/UiTestSupport.h"

namespace {

class GoldenSceneTest : public LayerTest {};

TEST_F(GoldenSceneTest, Scenes) {
  REQUIRE_FONTS();
  struct Case {
    const char* name;
    void (*build)();
  } cases[] = {
      {"home", [] { scenes::home(60); }},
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
