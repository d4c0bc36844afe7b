/*
 * Keeps style properties as lists of (property, value) pairs and resolves a property for an
 * object, part and state. Styles set through lv_obj_set_style_* are per-selector entries that the
 * object owns, kept at the front of its list; added styles are stored pointers appended in order.
 * styleValue asks findIn on the object first. For text properties only, it then asks each
 * ancestor's main part in that ancestor's own state, and falls back to defaultValue. Macros expand
 * the property lists into a setter and a getter per property.
 */
#include <algorithm>

#include "ui/lvgl/lv_private.h"

namespace {

// Only text properties are looked up on ancestors; every other property stops at the object
// itself.
bool inheritable(lv_style_prop_t p) {
  switch (p) {
    case LV_STYLE_TEXT_COLOR: case LV_STYLE_TEXT_OPA: case LV_STYLE_TEXT_FONT:
    case LV_STYLE_TEXT_LETTER_SPACE: case LV_STYLE_TEXT_LINE_SPACE: case LV_STYLE_TEXT_ALIGN:
    case LV_STYLE_TEXT_DECOR:
      return true;
    default:
      return false;
  }
}

lv_style_value_t defaultValue(lv_style_prop_t p) {
  lv_style_value_t v;
  switch (p) {
    case LV_STYLE_BG_COLOR: v.color = lv_color_white(); break;
    case LV_STYLE_BG_IMAGE_OPA: case LV_STYLE_BORDER_OPA: case LV_STYLE_SHADOW_OPA:
    case LV_STYLE_TEXT_OPA: case LV_STYLE_LINE_OPA:
      v.num = LV_OPA_COVER;
      break;
    case LV_STYLE_BG_GRAD_STOP: v.num = 255; break;
    case LV_STYLE_BORDER_SIDE: v.num = LV_BORDER_SIDE_FULL; break;
    case LV_STYLE_TEXT_FONT: v.ptr = LV_FONT_DEFAULT; break;
    default: break;  // numbers 0, colours black, pointers null
  }
  return v;
}

// An entry matches when its part equals `part` and every state bit it names is set in `state`. The
// matching entry with the highest state value wins. Entries that lack the property are skipped, so
// a lower-state entry that has it can still supply the value.
bool findIn(const lv_obj_t* obj, lv_part_t part, lv_state_t state, lv_style_prop_t prop, lv_style_value_t* out) {
  int best = -1;
  auto consider = [&](const lvgl::StyleEntry& e) {
    // The selector holds the part in bits 16..23 and the state in the low 16 bits.
    lv_part_t p = e.selector & 0xFF0000;
    lv_state_t s = lv_state_t(e.selector & 0xFFFF);
    // Because the test is <=, an equal-state entry found later never replaces one found earlier.
    // Local entries are seen first and added styles newest first, so locals beat added styles and
    // later additions beat earlier ones.
    if (p != part || (s & ~state) != 0 || int(s) <= best) return;
    lv_style_value_t v;
    if (lv_style_get_prop(e.style, prop, &v)) {
      *out = v;
      best = s;
    }
  };
  for (const auto& e : obj->styles)
    if (e.local) consider(e);
  for (auto it = obj->styles.rbegin(); it != obj->styles.rend(); ++it)
    if (!it->local) consider(*it);
  // best starts at -1 so that an entry with state 0 can still be found.
  return best >= 0;
}

// Returns the object's owned style for exactly this selector, inserting a new one at the front on
// first use. The unique_ptr holds the style itself, so the returned pointer stays valid when the
// vector moves entries.
lv_style_t* localStyle(lv_obj_t* obj, lv_style_selector_t selector) {
  for (auto& e : obj->styles)
    if (e.local && e.selector == selector) return e.own.get();
  auto own = std::make_unique<lv_style_t>();
  lv_style_t* s = own.get();
  obj->styles.insert(obj->styles.begin(), lvgl::StyleEntry{s, selector, true, std::move(own)});
  return s;
}

// A null object is ignored; every local change marks the object dirty.
void setLocal(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t v, lv_style_selector_t selector) {
  if (!obj) return;
  lv_style_set_prop(localStyle(obj, selector), prop, v);
  lvgl::markDirty(obj);
}

lv_style_value_t num(int32_t n) {
  lv_style_value_t v;
  v.num = n;
  return v;
}
lv_style_value_t color(lv_color_t c) {
  lv_style_value_t v;
  v.color = c;
  return v;
}
lv_style_value_t ptr(const void* p) {
  lv_style_value_t v;
  v.ptr = p;
  return v;
}

}  // namespace

void lv_style_init(lv_style_t* style) {
  if (style) style->props.clear();
}

// An existing property is overwritten in place, so each property appears at most once in a style.
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value) {
  if (!style) return;
  for (auto& [p, v] : style->props)
    if (p == prop) {
      v = value;
      return;
    }
  style->props.emplace_back(prop, value);
}

// When the property is absent, `value` is left untouched and false is returned.
bool lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value) {
  if (!style) return false;
  for (const auto& [p, v] : style->props)
    if (p == prop) {
      *value = v;
      return true;
    }
  return false;
}

// The generated getters use the object's current state; a null object gives 0 (black for colours).
#define LV_STYLE_DEF_NUM(name, ID, type)                                                      \
  void lv_style_set_##name(lv_style_t* style, type value) {                                   \
    lv_style_set_prop(style, LV_STYLE_##ID, num(int32_t(value)));                             \
  }                                                                                           \
  void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector) {    \
    setLocal(obj, LV_STYLE_##ID, num(int32_t(value)), selector);                              \
  }                                                                                           \
  type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part) {                         \
    return obj ? type(lvgl::styleNum(obj, part, obj->state, LV_STYLE_##ID)) : type(0);        \
  }
#define LV_STYLE_DEF_COLOR(name, ID)                                                              \
  void lv_style_set_##name(lv_style_t* style, lv_color_t value) {                                 \
    lv_style_set_prop(style, LV_STYLE_##ID, color(value));                                        \
  }                                                                                               \
  void lv_obj_set_style_##name(lv_obj_t* obj, lv_color_t value, lv_style_selector_t selector) {  \
    setLocal(obj, LV_STYLE_##ID, color(value), selector);                                         \
  }                                                                                               \
  lv_color_t lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part) {                       \
    return obj ? lvgl::styleColor(obj, part, obj->state, LV_STYLE_##ID) : lv_color_black();       \
  }
LV_STYLE_NUM_PROPS(LV_STYLE_DEF_NUM)
LV_STYLE_COLOR_PROPS(LV_STYLE_DEF_COLOR)

void lv_style_set_text_font(lv_style_t* style, const lv_font_t* value) {
  lv_style_set_prop(style, LV_STYLE_TEXT_FONT, ptr(value));
}
void lv_obj_set_style_text_font(lv_obj_t* obj, const lv_font_t* value, lv_style_selector_t selector) {
  setLocal(obj, LV_STYLE_TEXT_FONT, ptr(value), selector);
}
const lv_font_t* lv_obj_get_style_text_font(const lv_obj_t* obj, lv_part_t part) {
  return obj ? lvgl::styleFont(obj, part, obj->state) : LV_FONT_DEFAULT;
}
void lv_style_set_bg_image_src(lv_style_t* style, const void* value) {
  lv_style_set_prop(style, LV_STYLE_BG_IMAGE_SRC, ptr(value));
}
void lv_obj_set_style_bg_image_src(lv_obj_t* obj, const void* value, lv_style_selector_t selector) {
  setLocal(obj, LV_STYLE_BG_IMAGE_SRC, ptr(value), selector);
}
const void* lv_obj_get_style_bg_image_src(const lv_obj_t* obj, lv_part_t part) {
  return obj ? lvgl::styleValue(obj, part, obj->state, LV_STYLE_BG_IMAGE_SRC).ptr : nullptr;
}

// pad_all sets the four sides as separate properties; later per-side calls replace just that side.
void lv_style_set_pad_all(lv_style_t* style, int32_t value) {
  lv_style_set_pad_top(style, value);
  lv_style_set_pad_bottom(style, value);
  lv_style_set_pad_left(style, value);
  lv_style_set_pad_right(style, value);
}
void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector) {
  lv_obj_set_style_pad_top(obj, value, selector);
  lv_obj_set_style_pad_bottom(obj, value, selector);
  lv_obj_set_style_pad_left(obj, value, selector);
  lv_obj_set_style_pad_right(obj, value, selector);
}

// The style is stored as a pointer, not copied, after any local entries; adding the same style
// twice gives two entries.
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector) {
  if (!obj || !style) return;
  obj->styles.push_back(lvgl::StyleEntry{style, selector, false, nullptr});
  lvgl::markDirty(obj);
}

namespace lvgl {

lv_style_value_t styleValue(const lv_obj_t* obj, lv_part_t part, lv_state_t state, lv_style_prop_t prop) {
  lv_style_value_t v;
  // After the object itself, each ancestor is checked in its own state and on its main part only.
  for (const lv_obj_t* o = obj; o; o = o->parent) {
    if (findIn(o, part, o == obj ? state : o->state, prop, &v)) return v;
    if (!inheritable(prop)) break;
    part = LV_PART_MAIN;
  }
  return defaultValue(prop);
}

const lv_font_t* styleFont(const lv_obj_t* obj, lv_part_t part, lv_state_t state) {
  // A style that sets a null font still resolves to the default font.
  auto f = static_cast<const lv_font_t*>(styleValue(obj, part, state, LV_STYLE_TEXT_FONT).ptr);
  return f ? f : LV_FONT_DEFAULT;
}

// Padding includes the border width, so it gives the content box's inset from coords.
int32_t padLeft(const lv_obj_t* o) {
  return styleNum(o, LV_PART_MAIN, o->state, LV_STYLE_PAD_LEFT) + styleNum(o, LV_PART_MAIN, o->state, LV_STYLE_BORDER_WIDTH);
}
int32_t padRight(const lv_obj_t* o) {
  return styleNum(o, LV_PART_MAIN, o->state, LV_STYLE_PAD_RIGHT) + styleNum(o, LV_PART_MAIN, o->state, LV_STYLE_BORDER_WIDTH);
}
int32_t padTop(const lv_obj_t* o) {
  return styleNum(o, LV_PART_MAIN, o->state, LV_STYLE_PAD_TOP) + styleNum(o, LV_PART_MAIN, o->state, LV_STYLE_BORDER_WIDTH);
}
int32_t padBottom(const lv_obj_t* o) {
  return styleNum(o, LV_PART_MAIN, o->state, LV_STYLE_PAD_BOTTOM) + styleNum(o, LV_PART_MAIN, o->state, LV_STYLE_BORDER_WIDTH);
}

}  // namespace lvgl
