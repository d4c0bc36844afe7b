#pragma once
// Internals shared by the widget layer's files: the object and display records, style lookup,
// text layout and drawing helpers. Not for the screens.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/lvgl/lvgl.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace lvgl {

class DisplayOutput;

enum class Kind : uint8_t {
  Obj, Label, Bar, Slider, Button, Line, Scale, ButtonMatrix, Keyboard, Msgbox, MsgboxContent,
  MsgboxFooter, Image,
};

struct StyleEntry {
  const lv_style_t* style;
  lv_style_selector_t selector;
  bool local;
  std::unique_ptr<lv_style_t> own;  // the style of a local entry
};

struct DisplayEvent {
  lv_event_cb_t cb;
  lv_event_code_t filter;
  void* user_data;
};

struct DrawCtx {
  cairo_t* cr;
  lv_area_t clip;
};

}  // namespace lvgl

struct lv_obj_t {
  explicit lv_obj_t(lvgl::Kind k) : kind(k) {}
  virtual ~lv_obj_t();
  lv_obj_t(const lv_obj_t&) = delete;
  lv_obj_t& operator=(const lv_obj_t&) = delete;

  // Size of what the object itself shows (text, points), content box only; false: none.
  virtual bool selfSize(int32_t* w, int32_t* h) const;
  // Places children that the object arranges itself, before they are laid out.
  virtual void arrangeChildren();
  // Draws what the object shows between its background and its children.
  virtual void drawMain(lvgl::DrawCtx& ctx);
  // Whether the main part's border is drawn by drawMain itself.
  virtual bool drawsOwnBorder() const { return false; }

  lvgl::Kind kind;
  lv_obj_t* parent = nullptr;
  lv_display_t* disp = nullptr;  // screens only
  std::vector<lv_obj_t*> children;
  int32_t x = 0, y = 0;
  int32_t w = LV_SIZE_CONTENT, h = LV_SIZE_CONTENT;
  lv_align_t align = LV_ALIGN_DEFAULT;
  lv_area_t coords{0, 0, -1, -1};
  uint32_t flags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SCROLLABLE;
  lv_state_t state = LV_STATE_DEFAULT;
  int32_t scroll_x = 0, scroll_y = 0;
  std::vector<lvgl::StyleEntry> styles;  // local entries first, then added styles in order
};

struct lv_display_t {
  int32_t hor_res = 0, ver_res = 0;
  int32_t offset_x = 0, offset_y = 0;
  std::vector<lv_obj_t*> screens;
  lv_obj_t* active = nullptr;
  lv_theme_t* theme = nullptr;
  bool dirty = true;
  cairo_surface_t* surface = nullptr;  // the drawn frame, ARGB32
  std::vector<uint32_t> shown;         // the frame last handed to the output
  std::unique_ptr<lvgl::DisplayOutput> output;
  std::vector<lvgl::DisplayEvent> events;
};

namespace lvgl {

// Objects.
void initObject(lv_obj_t* obj, lv_obj_t* parent);  // attaches, themes, marks dirty
lv_display_t* displayOf(const lv_obj_t* obj);
void markDirty(const lv_obj_t* obj);
void markAllDirty();
lv_obj_t* createScreen(lv_display_t* disp);
void layoutScreen(lv_obj_t* screen);
void resolveSize(lv_obj_t* obj, int32_t parent_w, int32_t parent_h, int32_t* w, int32_t* h);
long liveObjects();  // objects created and not yet deleted
template <class T>
T* as(const lv_obj_t* obj, Kind k) {
  return obj && obj->kind == k ? static_cast<T*>(const_cast<lv_obj_t*>(obj)) : nullptr;
}

// Styles.
lv_style_value_t styleValue(const lv_obj_t* obj, lv_part_t part, lv_state_t state, lv_style_prop_t prop);
inline int32_t styleNum(const lv_obj_t* obj, lv_part_t part, lv_state_t state, lv_style_prop_t prop) {
  return styleValue(obj, part, state, prop).num;
}
inline lv_color_t styleColor(const lv_obj_t* obj, lv_part_t part, lv_state_t state, lv_style_prop_t prop) {
  return styleValue(obj, part, state, prop).color;
}
const lv_font_t* styleFont(const lv_obj_t* obj, lv_part_t part, lv_state_t state);
int32_t padLeft(const lv_obj_t* obj);    // padding + border width of the main part
int32_t padRight(const lv_obj_t* obj);
int32_t padTop(const lv_obj_t* obj);
int32_t padBottom(const lv_obj_t* obj);

// Theme.
void themeApply(lv_obj_t* obj);
lv_theme_t* themeForNewDisplay();
void themeForget();

// Text.
struct TextLine {
  size_t begin, end;
  int32_t width;
};
uint32_t utf8Next(std::string_view text, size_t& i);
int32_t lineHeight(const lv_font_t* font);
int32_t baseLine(const lv_font_t* font);  // pixels below the baseline in a line
int32_t textWidth(const lv_font_t* font, std::string_view text, int32_t letter_space);
// Lines of a text broken at "\n" and, when max_width is not LV_COORD_MAX, after spaces and
// punctuation (or inside a word longer than the width).
std::vector<TextLine> wrapText(const lv_font_t* font, std::string_view text, int32_t letter_space,
                               int32_t max_width);
// Draws one line with its baseline at y.
void drawText(cairo_t* cr, const lv_font_t* font, std::string_view text, int32_t x, int32_t baseline_y,
              int32_t letter_space, lv_color_t color, lv_opa_t opa);
void underline(const lv_font_t* font, int32_t* offset, int32_t* thickness);
// The box around a glyph's outline (its points, control points included) as drawText would draw
// the line (blank glyphs have none), in display pixels: pixel (x, y) spans x..x+1 and y..y+1, so
// any ink lies on the pixels from floor(left), floor(top) to ceil(right) - 1, ceil(bottom) - 1.
struct GlyphInk {
  uint32_t code_point;
  double left, top, right, bottom;
};
std::vector<GlyphInk> glyphInk(const lv_font_t* font, std::string_view text, int32_t x, int32_t baseline_y,
                               int32_t letter_space);
// What a laid-out label draws: its text area (the content box, which clips the text) and the ink
// of every glyph of the lines it draws, before that clip. Empty for other objects.
struct LabelInk {
  lv_area_t text_area;
  std::vector<GlyphInk> glyphs;
};
LabelInk labelInk(const lv_obj_t* label);
void fontsForget();
void imagesForget();
// An image descriptor's pixels as a new cairo surface (the caller destroys it); null when empty.
cairo_surface_t* imageSurfaceOf(const lv_image_dsc_t* dsc);

// Drawing.
void drawObject(DrawCtx& ctx, lv_obj_t* obj);
// Shadow, background and (unless skipped) border of one part over `area`.
void drawRect(DrawCtx& ctx, const lv_obj_t* obj, lv_part_t part, lv_state_t state, const lv_area_t& area,
              bool border = true);
void drawBorder(DrawCtx& ctx, const lv_obj_t* obj, lv_part_t part, lv_state_t state, const lv_area_t& area);
void setColor(cairo_t* cr, lv_color_t c, lv_opa_t opa);
void drawTextInArea(DrawCtx& ctx, const lv_obj_t* obj, lv_part_t part, lv_state_t state, std::string_view text,
                    const lv_area_t& area);  // one centred line

}  // namespace lvgl
