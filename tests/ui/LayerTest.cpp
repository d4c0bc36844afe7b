// Behaviour of the widget layer that the screens rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/ui/UiTestSupport.h"
#include "ui/lvgl/lv_private.h"
#include "ui/lvgl/lv_widgets_private.h"

namespace {

using ObjectTreeTest = LayerTest;
using AlignTest = LayerTest;
using StyleTest = LayerTest;
using WidgetTest = LayerTest;

// lvgl::liveObjects() counts the objects that currently exist, so the four creations below (a, the
// button b, the label inside b, and c) must raise it by exactly four. A child index of -1 counts
// from the end, and index 2 is past the screen's two children, so it yields null.
TEST_F(ObjectTreeTest, DeleteAndCleanFreeWholeSubtrees) {
  long before = lvgl::liveObjects();
  lv_obj_t* a = lv_obj_create(screen);
  lv_obj_t* b = lv_button_create(a);
  lv_label_create(b);
  lv_obj_t* c = lv_label_create(screen);
  EXPECT_EQ(lvgl::liveObjects(), before + 4);
  EXPECT_EQ(lv_obj_get_parent(b), a);
  EXPECT_EQ(lv_obj_get_screen(b), screen);
  EXPECT_EQ(lv_obj_get_child(screen, 0), a);
  EXPECT_EQ(lv_obj_get_child(screen, -1), c);
  EXPECT_EQ(lv_obj_get_child(screen, 2), nullptr);

  lv_obj_delete(a);  // with its button and label
  // Deleting a frees a, its button and the button's label, three objects in all, so only c remains
  // above the starting count.
  EXPECT_EQ(lvgl::liveObjects(), before + 1);
  ASSERT_EQ(lv_obj_get_child_count(screen), 1u);
  EXPECT_EQ(lv_obj_get_child(screen, 0), c);

  // Each pass makes a bar holding a label, ten objects in all. The clean that follows must free
  // them and c, bringing the count back to where the test began.
  for (int i = 0; i < 5; ++i) lv_label_create(lv_bar_create(screen));
  lv_obj_clean(screen);
  EXPECT_EQ(lv_obj_get_child_count(screen), 0u);
  EXPECT_EQ(lvgl::liveObjects(), before);
  lv_obj_clean(screen);   // already empty
  lv_obj_clean(nullptr);  // no display yet on the board's first pass
}

// The test tears the library down, so the creation calls run with no display and no active screen.
// Each must return null, and setters given null must return without effect.
TEST_F(ObjectTreeTest, NoDisplayMeansNoScreenAndNoObjects) {
  lv_deinit();
  EXPECT_EQ(lv_screen_active(), nullptr);
  EXPECT_EQ(lv_obj_create(nullptr), nullptr);
  EXPECT_EQ(lv_label_create(lv_screen_active()), nullptr);
  lv_label_set_text(nullptr, "x");  // the screens' setters tolerate it
  lv_obj_set_style_bg_color(nullptr, lv_color_hex(0), 0);
  EXPECT_EQ(lv_timer_handler(), 33u);
  // The library is set up again and the fixture's display is replaced, so the test does not end
  // with the layer torn down.
  lv_init();
  display = lv_display_create(320, 170);
}

TEST_F(AlignTest, PositionsCountFromTheParentsContentArea) {
  lv_obj_t* p = lv_obj_create(screen);
  lv_obj_set_pos(p, 10, 20);
  lv_obj_set_size(p, 100, 60);
  lv_obj_set_style_border_width(p, 3, 0);
  lv_obj_set_style_pad_all(p, 0, 0);
  lv_obj_set_style_pad_left(p, 5, 0);
  lv_obj_set_style_pad_top(p, 2, 0);
  // content: x 18..106 (89 wide), y 25..76 (52 high)
  struct Case {
    // Each case aligns a 30 by 14 child with offset x,y and expects its top-left corner at ex,ey.
    // For TOP_RIGHT the x is 18 + 89 - 30 - 7 = 70. For CENTER it is 18 + (89 - 30) / 2 + 48 = 95
    // and 25 + (52 - 14) / 2 + 30 = 74. With LV_ALIGN_DEFAULT the offset is added to the content's
    // top-left: 18 + 4 = 22.
    lv_align_t align;
    int32_t x, y, ex, ey;
  } cases[] = {
      {LV_ALIGN_DEFAULT, 4, 6, 22, 31},      {LV_ALIGN_TOP_LEFT, 0, 0, 18, 25},
      {LV_ALIGN_TOP_MID, 0, 0, 47, 25},      {LV_ALIGN_TOP_RIGHT, -7, 0, 70, 25},
      {LV_ALIGN_BOTTOM_LEFT, 0, 0, 18, 63},  {LV_ALIGN_BOTTOM_MID, 0, 0, 47, 63},
      {LV_ALIGN_BOTTOM_RIGHT, 0, 0, 77, 63}, {LV_ALIGN_LEFT_MID, 0, 0, 18, 44},
      {LV_ALIGN_RIGHT_MID, 0, 0, 77, 44},    {LV_ALIGN_CENTER, 48, 30, 95, 74},
  };
  for (const Case& c : cases) {
    lv_obj_t* o = lv_obj_create(p);
    lv_obj_set_size(o, 30, 14);
    lv_obj_align(o, c.align, c.x, c.y);
    lv_area_t a;
    lv_obj_get_coords(o, &a);
    EXPECT_EQ(a.x1, c.ex) << int(c.align);
    EXPECT_EQ(a.y1, c.ey) << int(c.align);
    EXPECT_EQ(a.x2 - a.x1 + 1, 30);
    // Each child is removed before the next case, so p holds one child at a time.
    lv_obj_delete(o);
  }
  lv_obj_t* pct = lv_obj_create(p);
  // Percent sizes are taken from p's content area, not its outer size: 50 % of 89 rounds down to
  // 44, and 100 % of 52 is 52.
  lv_obj_set_size(pct, LV_PCT(50), LV_PCT(100));
  EXPECT_EQ(lv_obj_get_width(pct), 44);
  EXPECT_EQ(lv_obj_get_height(pct), 52);
  EXPECT_EQ(lv_obj_get_content_width(p), 89);
}

TEST_F(AlignTest, ContentSizeFollowsTextAndPoints) {
  REQUIRE_FONTS();
  lv_obj_t* l = lv_label_create(screen);
  lv_obj_set_style_text_font(l, &lv_font_montserrat_20, 0);
  lv_label_set_text(l, "Hello");
  // A label with no set width sizes itself to its text. The two words plus the space must be wider
  // than twice one word.
  int32_t w1 = lv_obj_get_width(l);
  lv_label_set_text(l, "Hello Hello");
  EXPECT_GT(lv_obj_get_width(l), 2 * w1);
  EXPECT_EQ(lv_obj_get_height(l), lv_font_get_line_height(&lv_font_montserrat_20));
  lv_label_set_text(l, "a\nb");
  EXPECT_EQ(lv_obj_get_height(l), 2 * lv_font_get_line_height(&lv_font_montserrat_20));
  // A fixed width wraps; the height follows.
  lv_obj_set_width(l, 60);
  lv_label_set_text(l, "one two three four");
  EXPECT_EQ(lv_obj_get_width(l), 60);
  EXPECT_GE(lv_obj_get_height(l), 3 * lv_font_get_line_height(&lv_font_montserrat_20));

  // A line widget sizes itself from its points inclusively: 0 to 306 covers 307 pixels, and a
  // horizontal line is one pixel high.
  lv_obj_t* line = lv_line_create(screen);
  static const lv_point_precise_t pts[] = {{0, 0}, {306, 0}};
  lv_line_set_points(line, pts, 2);
  EXPECT_EQ(lv_obj_get_width(line), 307);
  EXPECT_EQ(lv_obj_get_height(line), 1);
}

TEST_F(AlignTest, CentredLabelInAButtonAndAScrolledRow) {
  lv_obj_t* b = lv_button_create(screen);
  lv_obj_set_pos(b, 20, 20);
  lv_obj_set_size(b, 55, 55);
  lv_obj_set_style_pad_all(b, 0, 0);
  lv_obj_set_style_border_width(b, 1, 0);
  lv_obj_t* inner = lv_obj_create(b);
  lv_obj_set_size(inner, 11, 9);
  lv_obj_set_pos(inner, 18, 15);
  // The alignment is set after the position, and the position then acts as an offset from the
  // centre. The content is 53 wide from x 21 (border 1, no padding), so x1 = 21 + 26 - 5 + 18 = 60
  // and y1 = 21 + 26 - 4 + 15 = 58.
  lv_obj_set_align(inner, LV_ALIGN_CENTER);
  lv_area_t a;
  lv_obj_get_coords(inner, &a);
  EXPECT_EQ(a.x1, 21 + 53 / 2 - 11 / 2 + 18);
  EXPECT_EQ(a.y1, 21 + 53 / 2 - 9 / 2 + 15);

  // Scrolling moves the children and stops where the content ends.
  lv_obj_t* row = lv_obj_create(screen);
  lv_obj_set_pos(row, 7, 35);
  lv_obj_set_size(row, 306, 110);
  lv_obj_set_style_pad_all(row, 0, 0);
  lv_obj_set_style_border_width(row, 0, 0);
  // The scrollable flag is cleared, yet the cases below show that lv_obj_scroll_to_x still moves
  // the row.
  lv_obj_remove_flag(row, LV_OBJ_FLAG_SCROLLABLE);
  lv_obj_t* last = nullptr;
  for (int i = 0; i < 8; ++i) {
    last = lv_obj_create(row);
    lv_obj_set_pos(last, 20 + 75 * i, 20);
    lv_obj_set_size(last, 55, 55);
  }
  struct Case {
    int32_t want, got;
  } cases[] = {{-50, 0}, {0, 0}, {150, 150}, {294, 294}, {295, 20 + 75 * 7 + 55 - 306}, {1000, 294}};
  for (const Case& c : cases) {
    lv_obj_scroll_to_x(row, c.want, LV_ANIM_OFF);
    EXPECT_EQ(lv_obj_get_scroll_x(row), c.got) << c.want;
    lv_obj_get_coords(last, &a);
    // The last child's screen x is the row's x plus its own x, minus the scroll: 7 + 545 - 294 =
    // 258 at the far end.
    EXPECT_EQ(a.x1, 7 + 20 + 75 * 7 - c.got);
  }
}

TEST_F(StyleTest, LocalOverSharedOverThemeWithStatesAndInheritance) {
  screenTheme();
  lv_obj_t* o = lv_obj_create(screen);
  // Theme: the card background.
  uint32_t themed = lv_color_to_u32(lv_obj_get_style_bg_color(o, LV_PART_MAIN));
  // The theme colour must differ from the first shared style's colour, so the next check can tell
  // the two sources apart.
  EXPECT_NE(themed, 0x112233u);
  lv_style_t first, second;
  lv_style_init(&first);
  lv_style_set_bg_color(&first, lv_color_hex(0x112233));
  lv_style_set_radius(&first, 3);
  lv_style_init(&second);
  lv_style_set_bg_color(&second, lv_color_hex(0x445566));
  lv_obj_add_style(o, &first, 0);
  EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(o, LV_PART_MAIN)), 0x112233u);
  lv_obj_add_style(o, &second, 0);  // the later shared style wins
  EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(o, LV_PART_MAIN)), 0x445566u);
  EXPECT_EQ(lv_obj_get_style_radius(o, LV_PART_MAIN), 3);  // the earlier one still gives the rest
  // A local value set on the object outranks both shared styles.
  lv_obj_set_style_bg_color(o, lv_color_hex(0x778899), LV_PART_MAIN | LV_STATE_DEFAULT);
  EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(o, LV_PART_MAIN)), 0x778899u);

  // A style for the checked state applies only in that state, and then beats a default-state
  // local value.
  lv_style_t checked;
  lv_style_init(&checked);
  lv_style_set_bg_color(&checked, lv_color_hex(0xFFFFFF));
  // The selector includes LV_STATE_CHECKED, so this style stays inactive until the object takes
  // that state. The read just below still gives the local default-state colour.
  lv_obj_add_style(o, &checked, LV_PART_MAIN | LV_STATE_CHECKED);
  EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(o, LV_PART_MAIN)), 0x778899u);
  lv_obj_add_state(o, LV_STATE_CHECKED);
  EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(o, LV_PART_MAIN)), 0xFFFFFFu);
  // The checked state is cleared so the later reads on o see the default state again.
  lv_obj_remove_state(o, LV_STATE_CHECKED);

  // Parts are separate; unset properties take LVGL's defaults.
  lv_obj_t* bar = lv_bar_create(screen);
  lv_obj_set_style_bg_color(bar, lv_color_hex(0xFF0000), LV_PART_INDICATOR);
  EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(bar, LV_PART_INDICATOR)), 0xFF0000u);
  EXPECT_NE(lv_color_to_u32(lv_obj_get_style_bg_color(bar, LV_PART_MAIN)), 0xFF0000u);
  lv_obj_t* label = lv_label_create(screen);
  // The label has no theme or local values for these properties, so they read as the library's
  // defaults.
  EXPECT_EQ(lv_obj_get_style_border_side(label, LV_PART_MAIN), LV_BORDER_SIDE_FULL);
  EXPECT_EQ(lv_obj_get_style_border_width(label, LV_PART_MAIN), 0);
  EXPECT_EQ(lv_obj_get_style_bg_opa(label, LV_PART_MAIN), LV_OPA_TRANSP);

  // Text properties come from the parent; others do not.
  lv_obj_t* parent = lv_button_create(screen);
  lv_obj_set_style_text_color(parent, lv_color_hex(0x123456), 0);
  lv_obj_set_style_text_font(parent, &lv_font_montserrat_26, 0);
  lv_obj_set_style_radius(parent, 9, 0);
  lv_obj_t* child = lv_label_create(parent);
  EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_text_color(child, LV_PART_MAIN)), 0x123456u);
  EXPECT_EQ(lv_obj_get_style_text_font(child, LV_PART_MAIN), &lv_font_montserrat_26);
  // Radius is not inherited, so the child reads 0 despite the parent's 9.
  EXPECT_EQ(lv_obj_get_style_radius(child, LV_PART_MAIN), 0);
  // The theme's font reaches labels on the screen.
  EXPECT_EQ(lv_obj_get_style_text_font(label, LV_PART_MAIN), &lv_font_montserrat_14);

  // lv_style_init empties a shared style already in use.
  lv_style_init(&second);
  // The local value outranks every shared style on o, so this read only shows that the object is
  // still readable once an attached style is re-initialised.
  EXPECT_EQ(lv_color_to_u32(lv_obj_get_style_bg_color(o, LV_PART_MAIN)), 0x778899u);
  // o is deleted while the stack-allocated styles it was given are still in scope.
  lv_obj_delete(o);
}

TEST_F(StyleTest, ThemeAndColours) {
  // Each case gives a colour, its expected 24-bit value and its expected RGB565 value. For
  // 0xFF8800, red 0xFF>>3 = 31, green 0x88>>2 = 34 and blue 0, packed as 31<<11 | 34<<5 = 0xFC40.
  // lv_color_make(1, 2, 3) loses every channel to that truncation and gives 0. The top byte of
  // 0xFF000000 is dropped, which gives black.
  struct Case {
    lv_color_t c;
    uint32_t rgb;
    uint16_t rgb565;
  } cases[] = {
      {lv_color_hex(0xFF000000), 0x000000, 0x0000},         {lv_color_hex(0xFFFFFF), 0xFFFFFF, 0xFFFF},
      {lv_color_hex(0xFF8800), 0xFF8800, 0xFC40},           {lv_palette_main(LV_PALETTE_BLUE), 0x2196F3, 0x24BE},
      {lv_palette_main(LV_PALETTE_RED), 0xF44336, 0xF206}, {lv_color_make(1, 2, 3), 0x010203, 0x0000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lv_color_to_u32(c.c), c.rgb);
    EXPECT_EQ(lv_color_to_u16(c.c), c.rgb565) << std::hex << c.rgb;
  }
  // An empty screen takes a newly set theme; the dark theme's screen is dark.
  lv_display_set_theme(display, lv_theme_default_init(display, lv_palette_main(LV_PALETTE_BLUE),
                                                      lv_palette_main(LV_PALETTE_RED), false, &lv_font_montserrat_14));
  // The theme just set was built with its dark flag false. The screen's background read here is
  // the light one.
  uint32_t light = lv_color_to_u32(lv_obj_get_style_bg_color(screen, LV_PART_MAIN));
  screenTheme();
  uint32_t dark = lv_color_to_u32(lv_obj_get_style_bg_color(screen, LV_PART_MAIN));
  // Only the lowest byte of each 0xRRGGBB value is compared.
  EXPECT_LT(dark & 0xFF, light & 0xFF);
  EXPECT_EQ(lv_theme_default_get(), lv_display_get_theme(display));
}

TEST_F(WidgetTest, LabelTextAndLongModes) {
  lv_obj_t* l = lv_label_create(screen);
  // A new label starts with the text "Text".
  EXPECT_STREQ(lv_label_get_text(l), "Text");
  lv_label_set_text(l, "abc");
  EXPECT_STREQ(lv_label_get_text(l), "abc");
  // Null text leaves the previous text in place.
  lv_label_set_text(l, nullptr);
  EXPECT_STREQ(lv_label_get_text(l), "abc");
  lv_label_set_text_fmt(l, "%02d%c", 7, 'B');
  EXPECT_STREQ(lv_label_get_text(l), "07B");
  std::string longText(400, 'x');
  // The formatted setter keeps all 400 characters, without truncating to a fixed buffer.
  lv_label_set_text_fmt(l, "%s", longText.c_str());
  EXPECT_EQ(std::string(lv_label_get_text(l)), longText);
  // A new label starts in wrap mode.
  EXPECT_EQ(lv_label_get_long_mode(l), LV_LABEL_LONG_WRAP);
  lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
  EXPECT_EQ(lv_label_get_long_mode(l), LV_LABEL_LONG_DOT);
  lv_label_set_text(lv_bar_create(screen), "not a label");  // ignored
}

TEST_F(WidgetTest, LongTextEndsWithDotsInsideTheLabel) {
  REQUIRE_FONTS();
  // The same label with a short and a long text: the long one is cut at the label's right edge.
  auto rightmost = [&](const char* text, lv_label_long_mode_t mode) {
    lv_obj_clean(screen);
    lv_obj_t* l = lv_label_create(screen);
    lv_obj_set_pos(l, 10, 10);
    lv_obj_set_size(l, 100, 20);
    lv_obj_set_style_text_color(l, lv_color_hex(0xFFFFFF), 0);
    lv_label_set_long_mode(l, mode);
    lv_label_set_text(l, text);
    int last = -1;
    for (int x = 0; x < 320; ++x)
      for (int y = 0; y < 170; ++y)
        if ((pixel(x, y) & 0xFF) > 0x80) last = x;
    return last;
  };
  screenTheme();
  EXPECT_LT(rightmost("Short", LV_LABEL_LONG_DOT), 60);
  int dots = rightmost("A name far too long for this label", LV_LABEL_LONG_DOT);
  // The dotted long text must reach near the label's right edge (past 90) but not beyond its last
  // column, 109.
  EXPECT_GT(dots, 90);
  EXPECT_LE(dots, 109);
  // Clip mode must also keep the glyphs inside the label's columns.
  EXPECT_LE(rightmost("A name far too long for this label", LV_LABEL_LONG_CLIP), 109);
}

// The ink a label reports is where its glyphs land on the display, for the faces the screens
// use, each alignment and a negative letter spacing; a label too short for its glyphs is told.
TEST_F(WidgetTest, LabelInkIsWhereTheGlyphsAreDrawn) {
  REQUIRE_FONTS();
  const struct {
    const lv_font_t* font;
    const char* text;
    lv_text_align_t align;
    int32_t letterSpace;
  } cases[] = {
      {&lv_font_montserrat_14, "Treble", LV_TEXT_ALIGN_LEFT, 0},
      {&lv_font_montserrat_20, "gypsy Q", LV_TEXT_ALIGN_RIGHT, 0},
      {&lv_font_montserrat_18, LV_SYMBOL_WARNING, LV_TEXT_ALIGN_LEFT, 0},
      {&lv_font_montserrat_48, "07B", LV_TEXT_ALIGN_CENTER, -4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    lv_obj_clean(screen);
    lv_obj_t* l = lv_label_create(screen);
    lv_obj_set_pos(l, 20, 10);
    lv_obj_set_size(l, 280, 150);
    lv_obj_set_style_text_font(l, c.font, 0);
    lv_obj_set_style_text_align(l, c.align, 0);
    lv_obj_set_style_text_letter_space(l, c.letterSpace, 0);
    lv_obj_set_style_text_color(l, lv_color_hex(0xFFFFFF), 0);
    lv_label_set_text(l, c.text);
    // The corner pixel lies outside the label, which starts at 20,10, so it gives the background
    // colour.
    const uint32_t background = pixel(0, 0);
    // The box starts inverted, so the first differing pixel sets all four edges.
    lv_area_t drawn{320, 170, -1, -1};
    for (int y = 0; y < 170; ++y)
      for (int x = 0; x < 320; ++x)
        if (pixel(x, y) != background)
          drawn = lv_area_t{std::min(drawn.x1, x), std::min(drawn.y1, y), std::max(drawn.x2, x), std::max(drawn.y2, y)};
    const lvgl::LabelInk ink = lvgl::labelInk(l);
    ASSERT_FALSE(ink.glyphs.empty());
    // The union of the glyph boxes gives the label's ink extent in display coordinates, as
    // fractions.
    double left = 320, top = 170, right = 0, bottom = 0;
    for (const lvgl::GlyphInk& g : ink.glyphs)
      left = std::min(left, g.left), top = std::min(top, g.top), right = std::max(right, g.right),
      bottom = std::max(bottom, g.bottom);
    // The reported box holds the outline's control points: a pixel that only a curve's control
    // point reaches, or that the outline only grazes, may stay dark.
    EXPECT_NEAR(drawn.x1, std::floor(left), 1);
    EXPECT_NEAR(drawn.y1, std::floor(top), 1);
    // The drawn edges are inclusive pixel indexes while right and bottom are coordinates. The last
    // lit column is therefore ceil(right) - 1.
    EXPECT_NEAR(drawn.x2, std::ceil(right) - 1, 1);
    EXPECT_NEAR(drawn.y2, std::ceil(bottom) - 1, 1);
    EXPECT_TRUE(textInsideLabels(screen));

    // The label's top is at y 10, so this height puts its last row at ceil(bottom) - 3. That is
    // two rows short of the ink's last row, ceil(bottom) - 1, which textInsideLabels must report
    // with the label's text in its message.
    lv_obj_set_height(l, int32_t(std::ceil(bottom)) - 10 - 2);
    // The layout is updated so the new height is in effect before the check.
    lv_obj_update_layout(l);
    ::testing::AssertionResult cut = textInsideLabels(screen);
    EXPECT_FALSE(cut);
    EXPECT_NE(std::string(cut.message()).find(c.text), std::string::npos) << cut.message();
  }
}

TEST_F(WidgetTest, BarValuesRangesAndModes) {
  lv_obj_t* b = lv_bar_create(screen);
  EXPECT_EQ(lv_bar_get_min_value(b), 0);
  EXPECT_EQ(lv_bar_get_max_value(b), 100);
  struct Case {
    int32_t set, got;
  } values[] = {{50, 50}, {-5, 0}, {101, 100}, {100, 100}};
  for (const Case& c : values) {
    lv_bar_set_value(b, c.set, LV_ANIM_OFF);
    EXPECT_EQ(lv_bar_get_value(b), c.got) << c.set;
  }
  lv_bar_set_range(b, 0, 10);  // the value is pulled in
  // The value 100 is pulled down to the new maximum of 10.
  EXPECT_EQ(lv_bar_get_value(b), 10);
  lv_bar_set_start_value(b, 3, LV_ANIM_OFF);  // only in range mode
  // The start value stays 0, as the bar is not yet in range mode.
  EXPECT_EQ(lv_bar_get_start_value(b), 0);

  // Range mode as the menu scroll bar and the tuner use it.
  lv_bar_set_mode(b, LV_BAR_MODE_RANGE);
  EXPECT_EQ(lv_bar_get_mode(b), LV_BAR_MODE_RANGE);
  lv_bar_set_value(b, 8, LV_ANIM_OFF);
  lv_bar_set_start_value(b, 3, LV_ANIM_OFF);
  EXPECT_EQ(lv_bar_get_start_value(b), 3);
  lv_bar_set_start_value(b, 9, LV_ANIM_OFF);  // not beyond the value
  // In range mode the start value is clamped to the current value, so 9 becomes 8.
  EXPECT_EQ(lv_bar_get_start_value(b), 8);

  // Where the indicator lies: horizontal from the left, vertical from the bottom.
  auto* hb = lvgl::as<lvgl::BarObj>(lv_bar_create(screen), lvgl::Kind::Bar);
  lv_obj_set_pos(hb, 10, 10);
  lv_obj_set_size(hb, 100, 10);
  lv_obj_set_style_pad_all(hb, 0, 0);
  lv_bar_set_value(hb, 25, LV_ANIM_OFF);
  lv_obj_update_layout(hb);
  lv_area_t a;
  ASSERT_TRUE(hb->indicatorArea(&a));
  EXPECT_EQ(a.x1, 10);
  // With value 25 of 100 over 100 pixels from x 10, the indicator covers x 10 to 34, which is 25
  // columns.
  EXPECT_EQ(a.x2, 34);
  lv_bar_set_value(hb, 0, LV_ANIM_OFF);
  // At value 0 there is no indicator area to report.
  EXPECT_FALSE(hb->indicatorArea(&a));
  lv_obj_set_size(hb, 8, 125);
  lv_bar_set_range(hb, 0, 8);
  lv_bar_set_mode(hb, LV_BAR_MODE_RANGE);
  lv_bar_set_value(hb, 8, LV_ANIM_OFF);
  lv_bar_set_start_value(hb, 3, LV_ANIM_OFF);
  lv_obj_update_layout(hb);
  ASSERT_TRUE(hb->indicatorArea(&a));
  EXPECT_EQ(a.y1, 10);
  // A vertical bar fills upward. The bar spans y 10 to 134; value 8 of 8 reaches the top, and
  // start 3 lifts the bottom by 125 * 3 / 8 = 46 in integer division, giving y2 = 88.
  EXPECT_EQ(a.y2, 10 + 124 - 125 * 3 / 8);
}

TEST_F(WidgetTest, SliderKeepsItsValueInRange) {
  lv_obj_t* s = lv_slider_create(screen);
  lv_slider_set_value(s, 33, LV_ANIM_OFF);
  EXPECT_EQ(lv_slider_get_value(s), 33);
  lv_slider_set_value(s, 360, LV_ANIM_OFF);
  // 360 is clamped to the default maximum of 100.
  EXPECT_EQ(lv_slider_get_value(s), 100);
  lv_slider_set_range(s, 0, 50);
  // Narrowing the range pulls the value down to the new maximum of 50.
  EXPECT_EQ(lv_slider_get_value(s), 50);
  EXPECT_EQ(lv_slider_get_max_value(s), 50);
}

TEST_F(WidgetTest, ButtonMatrixMapsWidthsAndControlFlags) {
  lv_obj_t* m = lv_buttonmatrix_create(screen);
  // "\n" starts a new row and "" ends the map, so the map holds six buttons in rows of three, two
  // and one. Button index 6 is past the end and gives null.
  static const char* map[] = {"123", "a", "b", "\n", "ABC", "c", "\n", "x", ""};
  lv_buttonmatrix_set_map(m, map);
  ASSERT_EQ(lv_buttonmatrix_get_button_count(m), 6u);
  EXPECT_STREQ(lv_buttonmatrix_get_button_text(m, 3), "ABC");
  EXPECT_EQ(lv_buttonmatrix_get_button_text(m, 6), nullptr);
  // The control values used here act as relative widths within each row. Row one has 2 + 1 + 1 = 4
  // units and row two 1 + 3 = 4 units.
  static const lv_buttonmatrix_ctrl_t ctrl[] = {2, 1, 1, 1, 3, 1};
  lv_buttonmatrix_set_ctrl_map(m, ctrl);
  lv_obj_set_pos(m, 0, 0);
  lv_obj_set_size(m, 100, 60);
  lv_obj_set_style_pad_all(m, 0, 0);
  lv_obj_set_style_pad_row(m, 0, 0);
  lv_obj_set_style_pad_column(m, 0, 0);
  lv_area_t a;
  ASSERT_TRUE(lv_buttonmatrix_get_button_area(m, 0, &a));
  // Button 0 takes 2 of 4 units of 100 pixels.
  EXPECT_EQ(a.x2 - a.x1 + 1, 50);  // width 2 of 4 units
  ASSERT_TRUE(lv_buttonmatrix_get_button_area(m, 4, &a));
  EXPECT_EQ(a.x1, 25);  // after "ABC" (1 of 4 units)
  // The matrix is 60 high with no row gap, so each of the three rows is 20 high and row two starts
  // at y 20.
  EXPECT_EQ(a.y1, 20);
  ASSERT_TRUE(lv_buttonmatrix_get_button_area(m, 5, &a));
  // "x" is alone in its row and takes the full width.
  EXPECT_EQ(a.x2 - a.x1 + 1, 100);
  EXPECT_FALSE(lv_buttonmatrix_get_button_area(m, 6, &a));

  lv_buttonmatrix_set_button_ctrl(m, 1, LV_BUTTONMATRIX_CTRL_CHECKED);
  EXPECT_EQ(LV_BUTTONMATRIX_CTRL_CHECKED, 256u);
  EXPECT_TRUE(lv_buttonmatrix_has_button_ctrl(m, 1, LV_BUTTONMATRIX_CTRL_CHECKED));
  EXPECT_FALSE(lv_buttonmatrix_has_button_ctrl(m, 2, LV_BUTTONMATRIX_CTRL_CHECKED));
  // Index 99 is past the last button, so the call changes nothing.
  lv_buttonmatrix_set_button_ctrl(m, 99, LV_BUTTONMATRIX_CTRL_CHECKED);  // ignored
  lv_buttonmatrix_clear_button_ctrl(m, 1, LV_BUTTONMATRIX_CTRL_CHECKED);
  EXPECT_FALSE(lv_buttonmatrix_has_button_ctrl(m, 1, LV_BUTTONMATRIX_CTRL_CHECKED));
  lv_buttonmatrix_set_map(m, map);  // a new map resets the controls
  // The control word 2 given to button 0 earlier no longer reads back once the map is set again.
  EXPECT_FALSE(lv_buttonmatrix_has_button_ctrl(m, 0, 2));
}

TEST_F(WidgetTest, CheckedButtonTakesTheItemsCheckedStyle) {
  screenTheme();
  // The style is static, so its storage stays valid while the matrix on the screen may refer to
  // it.
  static lv_style_t pressed;
  lv_style_init(&pressed);
  lv_style_set_bg_color(&pressed, lv_color_hex(0xFFFFFF));
  lv_style_set_bg_opa(&pressed, LV_OPA_COVER);
  lv_obj_t* m = lv_buttonmatrix_create(screen);
  static const char* map[] = {" ", " ", ""};
  lv_buttonmatrix_set_map(m, map);
  lv_obj_add_style(m, &pressed, LV_PART_ITEMS | LV_STATE_CHECKED);
  lv_obj_set_pos(m, 0, 0);
  lv_obj_set_size(m, 100, 40);
  lv_buttonmatrix_set_button_ctrl(m, 1, LV_BUTTONMATRIX_CTRL_CHECKED);
  lv_area_t a0, a1;
  lv_buttonmatrix_get_button_area(m, 0, &a0);
  lv_buttonmatrix_get_button_area(m, 1, &a1);
  // Each button is sampled at the centre of its area. Only button 1, which is checked, shows the
  // white from the items' checked style.
  EXPECT_EQ(pixel((a1.x1 + a1.x2) / 2, (a1.y1 + a1.y2) / 2), 0xFFFFFFu);
  EXPECT_NE(pixel((a0.x1 + a0.x2) / 2, (a0.y1 + a0.y2) / 2), 0xFFFFFFu);
}

TEST_F(WidgetTest, KeyboardModesSwitchMaps) {
  lv_obj_t* kb = lv_keyboard_create(screen);
  EXPECT_EQ(lv_keyboard_get_mode(kb), LV_KEYBOARD_MODE_TEXT_LOWER);
  // The display is 320 by 170. The keyboard is full width, half of 170 is 85, and it sits at the
  // bottom, so y = 170 - 85 = 85.
  EXPECT_EQ(lv_obj_get_width(kb), 320);  // 100 % x 50 % at the bottom
  EXPECT_EQ(lv_obj_get_height(kb), 85);
  EXPECT_EQ(lv_obj_get_y(kb), 85);
  static const char* lower[] = {"123", "a", "b", "\n", "ABC", "c", ""};
  static const char* numbers[] = {"ABC", "1", "2", "\n", "-", "3", "\n", "_", "0", ""};
  static const lv_buttonmatrix_ctrl_t lowerCtrl[] = {8, 4, 4, 8, 4};
  static const lv_buttonmatrix_ctrl_t numberCtrl[] = {4, 4, 6, 4, 6, 4, 6};
  lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_USER_1, lower, lowerCtrl);
  lv_keyboard_set_map(kb, LV_KEYBOARD_MODE_USER_3, numbers, numberCtrl);
  // Setting maps does not select one. Until a user mode is chosen, the keyboard has no buttons.
  EXPECT_EQ(lv_buttonmatrix_get_button_count(kb), 0u);  // no built-in maps
  lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_USER_1);
  EXPECT_EQ(lv_keyboard_get_mode(kb), LV_KEYBOARD_MODE_USER_1);
  ASSERT_EQ(lv_buttonmatrix_get_button_count(kb), 5u);
  EXPECT_STREQ(lv_buttonmatrix_get_button_text(kb, 1), "a");
  EXPECT_TRUE(lv_buttonmatrix_has_button_ctrl(kb, 0, 8));
  lv_buttonmatrix_set_button_ctrl(kb, 2, LV_BUTTONMATRIX_CTRL_CHECKED);
  // Switching modes loads that mode's control map. The checked flag set on button 2 is replaced by
  // the numbers map's 6.
  lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_USER_3);  // the mode's own controls replace the old ones
  ASSERT_EQ(lv_buttonmatrix_get_button_count(kb), 7u);
  EXPECT_STREQ(lv_buttonmatrix_get_button_text(kb, 0), "ABC");
  EXPECT_FALSE(lv_buttonmatrix_has_button_ctrl(kb, 2, LV_BUTTONMATRIX_CTRL_CHECKED));
  EXPECT_TRUE(lv_buttonmatrix_has_button_ctrl(kb, 2, 6));
  lv_keyboard_set_mode(kb, LV_KEYBOARD_MODE_USER_1);
  // Returning to USER_1 reloads its own controls, so the earlier checked flag is not restored.
  EXPECT_FALSE(lv_buttonmatrix_has_button_ctrl(kb, 2, LV_BUTTONMATRIX_CTRL_CHECKED));
  EXPECT_EQ(LV_KEYBOARD_MODE_USER_1, 4);
  EXPECT_EQ(LV_KEYBOARD_MODE_USER_3, 6);
}

TEST_F(WidgetTest, MessageBoxStacksTextsAndSharesTheFooter) {
  lv_obj_t* box = lv_msgbox_create(screen);
  lv_obj_set_size(box, 240, 120);
  lv_obj_t* t1 = lv_msgbox_add_text(box, "Are you sure?");
  lv_obj_t* t2 = lv_msgbox_add_text(box, "Message");
  EXPECT_STREQ(lv_label_get_text(t1), "Are you sure?");
  EXPECT_EQ(lv_obj_get_parent(t1), lv_msgbox_get_content(box));
  // The footer is absent until the first footer button is added.
  EXPECT_EQ(lv_msgbox_get_footer(box), nullptr);
  lv_obj_t* b0 = lv_msgbox_add_footer_button(box, "Back");
  lv_obj_t* b1 = lv_msgbox_add_footer_button(box, "Ok");
  ASSERT_NE(lv_msgbox_get_footer(box), nullptr);
  EXPECT_EQ(lv_obj_get_parent(b1), lv_msgbox_get_footer(box));
  EXPECT_STREQ(lv_label_get_text(lv_obj_get_child(b0, 0)), "Back");
  lv_area_t box_a, a1, a2, c0, c1;
  lv_obj_get_coords(box, &box_a);
  // The 240 by 120 box is centred on the 320 by 170 display: (320 - 240) / 2 = 40 and (170 - 120)
  // / 2 = 25.
  EXPECT_EQ(box_a.x1, 40);  // centred
  EXPECT_EQ(box_a.y1, 25);
  lv_obj_get_coords(t1, &a1);
  lv_obj_get_coords(t2, &a2);
  EXPECT_GT(a2.y1, a1.y2);
  lv_obj_get_coords(b0, &c0);
  lv_obj_get_coords(b1, &c1);
  EXPECT_NEAR(c0.x2 - c0.x1, c1.x2 - c1.x1, 1);  // equally wide, side by side
  EXPECT_GT(c1.x1, c0.x2);
  EXPECT_EQ(c0.y1, c1.y1);
  EXPECT_LE(c0.y2, box_a.y2);
  // The footer's buttons sit below the second text and inside the box.
  EXPECT_GT(c0.y1, a2.y2);
  lv_obj_delete(box);
  // Deleting the box also frees its content, texts and footer, leaving the screen empty.
  EXPECT_EQ(lv_obj_get_child_count(screen), 0u);
}

TEST_F(WidgetTest, ImageShowsItsSourceAsItIsAtEachDrawScaledPixelExact) {
  // Two pixels side by side: red, then blue.
  static uint8_t px[8] = {0, 0, 255, 255, 255, 0, 0, 255};
  static const lv_image_dsc_t dsc = {{0x19, LV_COLOR_FORMAT_XRGB8888, 0, 2, 1, 8, 0}, 8, px, nullptr};
  lv_obj_t* img = lv_image_create(screen);
  lv_image_set_src(img, &dsc);
  lv_obj_set_pos(img, 10, 10);
  // Without a set size, the image widget takes its source's width.
  EXPECT_EQ(lv_obj_get_width(img), 2);  // content size: the image's
  lv_obj_set_size(img, 8, 4);
  lv_image_set_inner_align(img, LV_IMAGE_ALIGN_STRETCH);
  // Antialiasing is off, so the stretched pixels have exact edges.
  lv_image_set_antialias(img, false);
  // Stretched, each of the two source pixels covers 4 by 4 display pixels: the first covers x 10
  // to 13 and the second x 14 to 17. Column 18 is outside the widget.
  EXPECT_EQ(pixel(10, 10), 0xFF0000u);
  EXPECT_EQ(pixel(13, 13), 0xFF0000u);
  EXPECT_EQ(pixel(14, 10), 0x0000FFu);
  EXPECT_EQ(pixel(17, 13), 0x0000FFu);
  EXPECT_EQ(pixel(18, 10), 0x15171Au);  // the screen beyond it
  // New pixels in the same source show at the next draw.
  px[0] = 255, px[2] = 0;
  // After invalidation, the next draw reads the changed buffer, as the following check shows.
  lv_obj_invalidate(img);
  EXPECT_EQ(pixel(10, 10), 0x0000FFu);
  // Unscaled and centred by default.
  lv_image_set_inner_align(img, LV_IMAGE_ALIGN_DEFAULT);
  // Unscaled, the 2 by 1 image sits (8 - 2) / 2 = 3 and (4 - 1) / 2 = 1 in from the widget's
  // corner at 10,10. Its first pixel lands at 13,11, and 10,10 shows the screen.
  EXPECT_EQ(pixel(13, 11), 0x0000FFu);
  EXPECT_EQ(pixel(10, 10), 0x15171Au);
}

TEST_F(WidgetTest, DisplayEventsComeWithEveryRefreshPass) {
  struct Seen {
    int start = 0, ready = 0;
  } seen;
  // The callback counts LV_EVENT_REFR_START as a start and every other event code it receives as
  // ready. It also checks that the target is the default display.
  auto cb = [](lv_event_t* e) {
    auto* s = static_cast<Seen*>(lv_event_get_user_data(e));
    (lv_event_get_code(e) == LV_EVENT_REFR_START ? s->start : s->ready)++;
    EXPECT_EQ(lv_event_get_target(e), lv_display_get_default());
  };
  lv_display_add_event_cb(display, cb, LV_EVENT_ALL, &seen);
  lv_timer_handler();  // something to draw
  lv_timer_handler();  // nothing changed: the events still come
  EXPECT_EQ(seen.start, 2);
  EXPECT_EQ(seen.ready, 2);
  // Removal returns the number of callbacks removed, and further refreshes leave the counts
  // unchanged.
  EXPECT_EQ(lv_display_remove_event_cb_with_user_data(display, cb, &seen), 1u);
  lv_timer_handler();
  EXPECT_EQ(seen.ready, 2);
}

TEST_F(WidgetTest, MalformedUtf8ReadsAsReplacementCharactersWithinTheText) {
  struct Case {
    std::string text;
    std::vector<uint32_t> points;
  } cases[] = {
      {"a\xC3\xA9", {'a', 0xE9}},
      {"\xC3", {0xFFFD}},                        // cut short by the end
      {"\xE2\x82", {0xFFFD}},                    // cut short by the end
      {"\x80z", {0xFFFD, 'z'}},                  // a stray continuation byte
      {"\xC0\xAF", {0xFFFD}},                    // overlong
      {"\xED\xA0\x80", {0xFFFD}},                // a surrogate
      {"\xF4\x90\x80\x80", {0xFFFD}},            // past U+10FFFF
      {"\xFF\xFE", {0xFFFD, 0xFFFD}},
      {"\xF0\x9F\x8E\xB8", {0x1F3B8}},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> got;
    // The loop checks that utf8Next advances at least one byte on each call and stops at the end
    // of the text. Malformed input therefore cannot stall it or read past the end.
    for (size_t i = 0; i < c.text.size();) {
      size_t before = i;
      got.push_back(lvgl::utf8Next(c.text, i));
      ASSERT_GT(i, before);
      ASSERT_LE(i, c.text.size());
    }
    EXPECT_EQ(got, c.points);
  }
  // A label of such bytes draws, also cut with dots.
  lv_obj_t* l = lv_label_create(screen);
  lv_obj_set_size(l, 30, 16);
  lv_label_set_long_mode(l, LV_LABEL_LONG_DOT);
  // The test expects only that frame() finishes drawing this dotted label.
  lv_label_set_text(l, "\xE2\x82\xE2\x82\xE2\x82\xE2\x82\xE2\x82\xE2\x82\xE2\x82\xE2");
  frame();
}

}  // namespace
