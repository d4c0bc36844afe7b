// Text with FreeType faces drawn by cairo. Advances are whole pixels and glyphs sit on whole
// pixels, so a text looks the same wherever it is drawn and golden images stay stable.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unordered_map>

#include "ui/lvgl/lv_private.h"

const lv_font_t lv_font_montserrat_14 = {"Montserrat_500Medium", 14};
const lv_font_t lv_font_montserrat_16 = {"Montserrat_500Medium", 16};
const lv_font_t lv_font_montserrat_18 = {"Montserrat_500Medium", 18};
const lv_font_t lv_font_montserrat_20 = {"Montserrat_500Medium", 20};
const lv_font_t lv_font_montserrat_24 = {"Montserrat_500Medium", 24};
const lv_font_t lv_font_montserrat_26 = {"Montserrat_500Medium", 26};
const lv_font_t lv_font_montserrat_28 = {"Montserrat_500Medium", 28};
const lv_font_t lv_font_montserrat_40 = {"Montserrat_500Medium", 40};
const lv_font_t lv_font_montserrat_48 = {"Montserrat_500Medium", 48};

namespace {

const char* kSymbolFile = "fa-solid-900";

struct Face {
  FT_Face ft = nullptr;
  cairo_font_face_t* cairo = nullptr;
};

struct Glyph {
  bool symbol;          // from the symbol face
  unsigned long index;  // glyph index in its face; 0: none
  int32_t advance;
  // The box of the outline's points from the pen position on the baseline (y down); empty for a
  // blank glyph.
  double ink_x = 0, ink_y = 0, ink_w = 0, ink_h = 0;
};

struct SizedFont {
  cairo_scaled_font_t* text = nullptr;
  cairo_scaled_font_t* symbol = nullptr;
  int32_t line_height = 0, base_line = 0;
  int32_t underline_offset = 0, underline_thickness = 1;
  std::unordered_map<uint32_t, Glyph> glyphs;
};

struct Engine {
  FT_Library lib = nullptr;
  std::map<std::string, Face> faces;
  std::map<std::pair<std::string, int32_t>, SizedFont> fonts;
  bool missingReported = false;
};

Engine& engine() {
  static Engine e;
  return e;
}

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string fontsDir() {
  const char* env = std::getenv("PEDALYARD_FONTS");
  return env && *env ? env : PEDALYARD_FONTS_DIR;
}

// The npm layout that scripts/setup installs, or the files side by side in the directory.
std::string fontPath(const std::string& stem) {
  std::string dir = fontsDir();
  std::string npm = stem == kSymbolFile
                        ? dir + "/node_modules/@fortawesome/fontawesome-free/webfonts/" + stem + ".ttf"
                        : dir + "/node_modules/@expo-google-fonts/montserrat/" + stem.substr(stem.find('_') + 1) +
                              "/" + stem + ".ttf";
  if (exists(npm)) return npm;
  std::string flat = dir + "/" + stem + ".ttf";
  return exists(flat) ? flat : "";
}

Face* face(const std::string& stem) {
  Engine& e = engine();
  auto it = e.faces.find(stem);
  if (it != e.faces.end()) return it->second.ft ? &it->second : nullptr;
  Face& f = e.faces[stem];
  if (!e.lib && FT_Init_FreeType(&e.lib) != 0) return nullptr;
  std::string path = fontPath(stem);
  if (path.empty() || FT_New_Face(e.lib, path.c_str(), 0, &f.ft) != 0) {
    f.ft = nullptr;
    if (!e.missingReported) {
      e.missingReported = true;
      printf("ERROR (LCD): font %s not found in %s (run scripts/setup or set PEDALYARD_FONTS)\n", stem.c_str(),
             fontsDir().c_str());
    }
    return nullptr;
  }
  f.cairo = cairo_ft_font_face_create_for_ft_face(f.ft, FT_LOAD_NO_HINTING);
  // cairo may hold the face after we let go of it; it releases the FreeType face last.
  static const cairo_user_data_key_t key{};
  cairo_font_face_set_user_data(f.cairo, &key, f.ft, [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); });
  return &f;
}

cairo_scaled_font_t* scaled(Face* f, int32_t size) {
  if (!f) return nullptr;
  cairo_matrix_t m, id;
  cairo_matrix_init_scale(&m, size, size);
  cairo_matrix_init_identity(&id);
  cairo_font_options_t* o = cairo_font_options_create();
  cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
  cairo_scaled_font_t* s = cairo_scaled_font_create(f->cairo, &m, &id, o);
  cairo_font_options_destroy(o);
  return s;
}

const Glyph& glyph(SizedFont& sf, uint32_t cp) {
  auto it = sf.glyphs.find(cp);
  if (it != sf.glyphs.end()) return it->second;
  Glyph g{false, 0, 0};
  cairo_scaled_font_t* use = nullptr;
  if (sf.text) {
    FT_Face ft = cairo_ft_scaled_font_lock_face(sf.text);
    g.index = ft ? FT_Get_Char_Index(ft, cp) : 0;
    cairo_ft_scaled_font_unlock_face(sf.text);
    if (g.index) use = sf.text;
  }
  if (!g.index && sf.symbol) {
    FT_Face ft = cairo_ft_scaled_font_lock_face(sf.symbol);
    g.index = ft ? FT_Get_Char_Index(ft, cp) : 0;
    cairo_ft_scaled_font_unlock_face(sf.symbol);
    if (g.index) {
      use = sf.symbol;
      g.symbol = true;
    }
  }
  if (use) {
    cairo_glyph_t cg{g.index, 0, 0};
    cairo_text_extents_t ext;
    cairo_scaled_font_glyph_extents(use, &cg, 1, &ext);
    g.advance = int32_t(std::lround(ext.x_advance));
    g.ink_x = ext.x_bearing, g.ink_y = ext.y_bearing, g.ink_w = ext.width, g.ink_h = ext.height;
  }
  return sf.glyphs.emplace(cp, g).first->second;
}

SizedFont& sized(const lv_font_t* font) {
  if (!font) font = LV_FONT_DEFAULT;
  Engine& e = engine();
  auto key = std::make_pair(std::string(font->face), font->size);
  auto it = e.fonts.find(key);
  if (it != e.fonts.end()) return it->second;
  SizedFont& sf = e.fonts[key];
  Face* f = face(font->face);
  sf.text = scaled(f, font->size);
  sf.symbol = scaled(face(kSymbolFile), font->size);
  // Line height from the printable ASCII glyphs, as font converters measure it.
  double ascent = 0, descent = 0;
  if (sf.text) {
    for (uint32_t c = 0x21; c < 0x7F; ++c) {
      const Glyph& g = glyph(sf, c);
      if (!g.index || g.symbol) continue;
      cairo_glyph_t cg{g.index, 0, 0};
      cairo_text_extents_t ext;
      cairo_scaled_font_glyph_extents(sf.text, &cg, 1, &ext);
      ascent = std::max(ascent, -ext.y_bearing);
      descent = std::max(descent, ext.height + ext.y_bearing);
    }
    sf.base_line = int32_t(std::ceil(descent));
    sf.line_height = int32_t(std::ceil(ascent)) + sf.base_line;
    sf.underline_offset = std::max(1, int32_t(std::lround(-f->ft->underline_position * double(font->size) /
                                                          f->ft->units_per_EM)));
    sf.underline_thickness = std::max(1, int32_t(std::lround(f->ft->underline_thickness * double(font->size) /
                                                             f->ft->units_per_EM)));
  } else {
    sf.line_height = font->size;
  }
  return sf;
}

// Calls `place(code point, glyph, pen)` for each glyph of one line drawn from x: the pen moves by
// whole pixels, so drawing and measuring agree to the pixel.
template <class Place>
void walkGlyphs(SizedFont& sf, std::string_view text, int32_t x, int32_t letter_space, Place place) {
  int32_t pen = x;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = lvgl::utf8Next(text, i);
    if (cp == '\n' || cp == '\r') continue;
    const Glyph& g = glyph(sf, cp);
    place(cp, g, pen);
    pen += g.advance + letter_space;
  }
}

}  // namespace

int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space) {
  if (!txt) return 0;
  return lvgl::textWidth(font, std::string_view(txt, length), letter_space);
}

int32_t lv_font_get_line_height(const lv_font_t* font) { return sized(font).line_height; }

bool lv_font_files_found() { return face(LV_FONT_DEFAULT->face) && face(kSymbolFile); }

namespace lvgl {

uint32_t utf8Next(std::string_view s, size_t& i) {
  // Texts come from remote clients too: every sequence that is not well-formed UTF-8 (a stray
  // continuation byte, a sequence cut short by the end, an overlong form, a surrogate, a code
  // point past U+10FFFF) reads as U+FFFD and never takes a byte beyond the text.
  auto b = [&](size_t k) { return k < s.size() ? uint8_t(s[k]) : uint8_t(0); };
  uint8_t c = b(i);
  ++i;
  if (c < 0x80) return c;
  int n = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (n == 0 || c >= 0xF5) return 0xFFFD;
  uint32_t cp = n == 3 ? c & 0x07 : n == 2 ? c & 0x0F : c & 0x1F;
  for (int k = 0; k < n; ++k) {
    if ((b(i) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (b(i) & 0x3F);
    ++i;
  }
  static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return cp;
}

int32_t lineHeight(const lv_font_t* font) { return sized(font).line_height; }
int32_t baseLine(const lv_font_t* font) { return sized(font).base_line; }

void underline(const lv_font_t* font, int32_t* offset, int32_t* thickness) {
  SizedFont& sf = sized(font);
  *offset = sf.underline_offset;
  *thickness = sf.underline_thickness;
}

int32_t textWidth(const lv_font_t* font, std::string_view text, int32_t letter_space) {
  SizedFont& sf = sized(font);
  int32_t w = 0;
  int n = 0;
  for (size_t i = 0; i < text.size();) {
    uint32_t cp = utf8Next(text, i);
    if (cp == '\n' || cp == '\r') continue;
    w += glyph(sf, cp).advance + letter_space;
    ++n;
  }
  return n ? w - letter_space : 0;
}

std::vector<TextLine> wrapText(const lv_font_t* font, std::string_view text, int32_t letter_space, int32_t max_width) {
  SizedFont& sf = sized(font);
  std::vector<TextLine> lines;
  size_t begin = 0;
  while (true) {
    size_t i = begin, brk = std::string_view::npos;
    int32_t w = 0;
    bool first = true;
    size_t end = text.size();
    size_t next = text.size();
    while (i < text.size()) {
      size_t at = i;
      uint32_t cp = utf8Next(text, i);
      if (cp == '\n') {
        end = at;
        next = i;
        break;
      }
      int32_t adv = glyph(sf, cp).advance + (first ? 0 : letter_space);
      if (max_width != LV_COORD_MAX && w + adv > max_width && !first) {
        if (brk != std::string_view::npos) {
          end = next = brk;
        } else {
          end = next = at;
        }
        break;
      }
      w += adv;
      first = false;
      if (cp == ' ' || cp == ',' || cp == '.' || cp == ';' || cp == ':' || cp == '-' || cp == '_') brk = i;
    }
    std::string_view line = text.substr(begin, end - begin);
    while (!line.empty() && line.back() == ' ' && next != text.size()) line.remove_suffix(1);
    lines.push_back(TextLine{begin, begin + line.size(), textWidth(font, line, letter_space)});
    if (next >= text.size()) {
      if (next == text.size() && end != text.size() && text.back() == '\n')
        lines.push_back(TextLine{text.size(), text.size(), 0});
      break;
    }
    begin = next;
  }
  return lines;
}

void drawText(cairo_t* cr, const lv_font_t* font, std::string_view text, int32_t x, int32_t baseline_y,
              int32_t letter_space, lv_color_t color, lv_opa_t opa) {
  SizedFont& sf = sized(font);
  if (!sf.text) return;
  setColor(cr, color, opa);
  std::vector<cairo_glyph_t> run;
  bool runSymbol = false;
  auto flush = [&]() {
    if (run.empty()) return;
    cairo_set_scaled_font(cr, runSymbol ? sf.symbol : sf.text);
    cairo_show_glyphs(cr, run.data(), int(run.size()));
    run.clear();
  };
  walkGlyphs(sf, text, x, letter_space, [&](uint32_t, const Glyph& g, int32_t pen) {
    if (!g.index) return;
    if (g.symbol != runSymbol) flush();
    runSymbol = g.symbol;
    run.push_back(cairo_glyph_t{g.index, double(pen), double(baseline_y)});
  });
  flush();
}

std::vector<GlyphInk> glyphInk(const lv_font_t* font, std::string_view text, int32_t x, int32_t baseline_y,
                               int32_t letter_space) {
  SizedFont& sf = sized(font);
  std::vector<GlyphInk> inks;
  if (!sf.text) return inks;
  walkGlyphs(sf, text, x, letter_space, [&](uint32_t cp, const Glyph& g, int32_t pen) {
    if (!g.index || g.ink_w <= 0 || g.ink_h <= 0) return;
    const double left = pen + g.ink_x, top = baseline_y + g.ink_y;
    inks.push_back(GlyphInk{cp, left, top, left + g.ink_w, top + g.ink_h});
  });
  return inks;
}

void fontsForget() {
  Engine& e = engine();
  for (auto& [k, sf] : e.fonts) {
    if (sf.text) cairo_scaled_font_destroy(sf.text);
    if (sf.symbol) cairo_scaled_font_destroy(sf.symbol);
  }
  e.fonts.clear();
  for (auto& [k, f] : e.faces) {
    if (f.cairo) cairo_font_face_destroy(f.cairo);  // the face is released with its cairo face
  }
  e.faces.clear();
  e.missingReported = false;
}

}  // namespace lvgl
