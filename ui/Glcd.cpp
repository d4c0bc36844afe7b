#include "ui/Glcd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

uint8_t glcd_buffer[1024];
int glcd_x_offset = 0;

namespace {

uint8_t currentPage = 0;
const int8_t kPotDx[33] = {-4, -5, -6, -6, -7, -7, -7, -7, -7, -6, -6, -5, -4, -3, -2, -1, 0,
                           1,  2,  3,  4,  5,  6,  6,  7,  7,  7,  7,  7,  6,  6,  5,  4};
const int8_t kPotDy[33] = {-6, -5, -4, -3, -2, -1, 0, 1,  2,  3,  4,  5,  6,  6,  7,  7, 7,
                           7,  7,  6,  6,  5,  4,  3, 2, 1, 0, -1, -2, -3, -4, -5, -6};

bool fixedWidth(const uint8_t* font) { return font[0] == 0 && font[1] < 2; }

// Column x of a glyph's band; returns the width of char c (0: not in the font).
int glyphWidth(const uint8_t* font, uint8_t c) {
  uint8_t first = font[4], count = font[5];
  if (c < first || c >= first + count) return 0;
  return fixedWidth(font) ? font[2] : font[6 + (c - first)];
}

const uint8_t* glyphData(const uint8_t* font, uint8_t c) {
  uint8_t first = font[4], count = font[5], height = font[3];
  int bytesPerColumn = (height - 1) / 8 + 1;
  if (fixedWidth(font)) return font + 6 + size_t(c - first) * font[2] * bytesPerColumn;
  size_t offset = 0;
  for (int i = 0; i < c - first; ++i) offset += font[6 + i];
  return font + 6 + count + offset * bytesPerColumn;
}

void hline(int x0, int x1, int y, uint8_t mode) {
  if (x0 > x1) std::swap(x0, x1);
  for (int x = x0; x <= x1; ++x) glcd_drawPixel(uint8_t(x), uint8_t(y), mode);
}

uint8_t degreeSign(uint8_t x, uint8_t y, const uint8_t* font, uint8_t mode) {
  uint8_t h = font[3];
  uint8_t r = h < 8 ? h / 6 : h / 8;
  if (mode != 255) glcd_drawCircle(uint8_t(x + r), uint8_t(y + 2 * r), r, mode);
  return uint8_t(x + 2 * r + 1);
}

int charAdvance(uint8_t c, const uint8_t* font) {
  if (c == 176) {
    uint8_t h = font[3];
    uint8_t r = h < 8 ? h / 6 : h / 8;
    return 2 * r + 1;
  }
  return glyphWidth(font, c);
}

// Within lo..hi; NaN counts as lo.
float clampFinite(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

int charIndex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return 10 + c - 'a';
  if (c >= 'A' && c <= 'Z') return 10 + c - 'A';
  switch (c) {
    case ' ': return 36;
    case '_': return 37;
    case '-': return 38;
    case ':': return 39;
    case '.': return 40;
    case '+': return 41;
    default: return 0;
  }
}

}  // namespace

void glcd_initialize() { std::memset(glcd_buffer, 0, sizeof glcd_buffer); }
void glcd_clear(bool filled) { std::memset(glcd_buffer, filled ? 0xFF : 0, sizeof glcd_buffer); }
void glcd_set_x_offset(int offset) { glcd_x_offset = offset; }
void glcd_write(uint8_t, const uint8_t*) {}

void glcd_flushPage() {
  currentPage = uint8_t((currentPage + 1) & 7);
  uint8_t page[128];
  for (int x = 0; x < 128; ++x) page[x] = glcd_buffer[(127 - x) * 8 + currentPage];
  glcd_write(currentPage, page);
}

void glcd_flushAll() {
  for (int i = 0; i < 8; ++i) glcd_flushPage();
}

void glcd_writeByteBufferedAt(uint8_t x, uint8_t y, uint8_t value, uint8_t mode) {
  if (mode == 255) return;
  x &= 127;
  unsigned shift = y % 8;
  uint8_t* col = glcd_buffer + (127 - x) * 8;
  uint8_t& lo = col[(y / 8) & 7];
  uint8_t& hi = col[((y + 8) / 8) & 7];
  uint16_t word = uint16_t(lo | (hi << 8));
  uint16_t bits = uint16_t(value << shift);
  switch (mode) {
    case 0: word = uint16_t(word & ~bits); break;
    case 2: word ^= bits; break;
    case 3: word ^= uint16_t(uint8_t(~value) << shift); break;
    default: word |= bits; break;
  }
  lo = uint8_t(word);
  if (shift) hi = uint8_t(word >> 8);
}

bool glcd_getPixel(uint8_t x, uint8_t y) {
  return (glcd_buffer[(127 - (x & 127)) * 8 + ((y / 8) & 7)] >> (y % 8)) & 1;
}

void glcd_drawPixel(uint8_t x, uint8_t y, uint8_t mode) { glcd_writeByteBufferedAt(x, y, 1, mode); }

void glcd_drawLine(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t mode) {
  int x = x0, y = y0, dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  while (true) {
    glcd_drawPixel(uint8_t(x), uint8_t(y), mode);
    if (x == x1 && y == y1) break;
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

void glcd_drawRect(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t mode) {
  glcd_drawLine(x0, y0, x0, y1, mode);
  glcd_drawLine(x0, y1, x1, y1, mode);
  glcd_drawLine(x1, y1, x1, y0, mode);
  glcd_drawLine(x1, y0, x0, y0, mode);
}

void glcd_fillRect(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t mode) {
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) hline(x0, x1, y, mode);
}

void glcd_drawCircle(uint8_t cx, uint8_t cy, uint8_t r, uint8_t mode) {
  // The eight octants meet on shared points; each is drawn once so that inverting stays exact.
  std::set<std::pair<int, int>> points;
  int x = r, y = 0, d = 1 - 2 * r;
  while (x >= y) {
    for (auto [px, py] : {std::pair{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}})
      points.emplace(px, py);
    ++y;
    if (d < 0) d += 4 * y + 2;
    else --x, d += 4 * (y - x) + 2;
  }
  for (auto [px, py] : points) glcd_drawPixel(uint8_t(cx + px), uint8_t(cy + py), mode);
}

void glcd_fillCircle(uint8_t cx, uint8_t cy, uint8_t r, uint8_t mode) {
  int x = r, y = 0, d = 1 - 2 * r;
  // Each row once, so that inverting modes stay exact.
  std::vector<int> half(r + 1, 0);
  while (x >= y) {
    half[y] = std::max(half[y], x);
    half[x] = std::max(half[x], y);
    ++y;
    if (d < 0) d += 4 * y + 2;
    else --x, d += 4 * (y - x) + 2;
  }
  for (int row = 0; row <= r; ++row) {
    hline(cx - half[row], cx + half[row], cy + row, mode);
    if (row) hline(cx - half[row], cx + half[row], cy - row, mode);
  }
}

uint8_t glcd_drawCharLimited(uint8_t x, uint8_t y, uint8_t xmin, uint8_t xmax, char ch, const uint8_t* font,
                             uint8_t mode) {
  auto c = uint8_t(ch);
  if (c == 176) return degreeSign(x, y, font, mode);
  int w = glyphWidth(font, c);
  if (w == 0) return x;
  if (mode != 255) {
    uint8_t height = font[3];
    int bands = (height - 1) / 8 + 1;
    const uint8_t* g = glyphData(font, c);
    for (int b = 0; b < bands; ++b)
      for (int i = 0; i < w; ++i) {
        int px = x + i;
        if (xmin != xmax && (px < xmin || px > xmax)) continue;
        uint8_t v = g[b * w + i];
        if (b == bands - 1 && height > 8 && height % 8) v = uint8_t(v >> (bands * 8 - height));
        glcd_writeByteBufferedAt(uint8_t(px), uint8_t(y + b * 8), v, mode);
      }
  }
  return uint8_t(x + w);
}

uint8_t glcd_drawChar2(uint8_t x, uint8_t y, char c, const uint8_t* font, uint8_t mode) {
  return glcd_drawCharLimited(x, y, 0, 0, c, font, mode);
}

uint8_t glcd_drawString(uint8_t x, uint8_t y, const char* text, uint8_t mode) {
  for (; text && *text; ++text) {
    glcd_drawChar2(x, y, *text, glcd_font_small, mode);
    x = uint8_t(x + 4);
  }
  return x;
}

uint8_t glcd_drawStringFont(uint8_t x, uint8_t y, const char* text, const uint8_t* font, uint8_t mode) {
  for (; text && *text; ++text) x = uint8_t(glcd_drawChar2(x, y, *text, font, mode) + 1);
  return x;
}

uint8_t glcd_drawStringFontLimited(uint8_t xmin, uint8_t y, uint8_t xmax, const char* text, const uint8_t* font,
                                   uint8_t mode) {
  uint8_t x = xmin;
  for (; text && *text; ++text) x = uint8_t(glcd_drawCharLimited(x, y, xmin, xmax, *text, font, mode) + 1);
  return x;
}

uint8_t glcd_drawStringFontLimitedCut(uint8_t xmin, uint8_t y, uint8_t xmax, const char* text,
                                      const uint8_t* font, uint8_t mode) {
  uint8_t x = xmin;
  for (; text && *text && x < xmax; ++text) x = uint8_t(glcd_drawCharLimited(x, y, xmin, xmax, *text, font, mode) + 1);
  return x;
}

uint8_t glcd_drawStringFontCentered(uint8_t x, uint8_t y, uint8_t w, const char* text, const uint8_t* font,
                                    uint8_t mode) {
  int len = text ? int(std::strlen(text)) : 0;
  return glcd_drawStringFont(uint8_t(x + (w - len) * 2), y, text, font, mode);
}

uint8_t glcd_drawStringCentered(uint8_t x, uint8_t y, uint8_t w, const char* text, uint8_t mode) {
  int len = text ? int(std::strlen(text)) : 0;
  return glcd_drawString(uint8_t(x + (w - len) * 2), y, text, mode);
}

uint8_t glcd_drawStringFontRightAligned(uint8_t x, uint8_t y, const char* text, const uint8_t* font, uint8_t mode) {
  int width = 0;
  for (const char* p = text; p && *p; ++p) width += charAdvance(uint8_t(*p), font) + 1;
  glcd_drawStringFont(uint8_t(x - width), y, text, font, mode);
  return uint8_t(width);
}

namespace {

const char* window(const char* text, uint8_t max, int pos, char* buf, size_t size) {
  size_t len = text ? std::strlen(text) : 0;
  if (len <= max || max == 0) return text ? text : "";
  size_t start = size_t(((pos % int(len - max + 1)) + int(len - max + 1)) % int(len - max + 1));
  size_t n = std::min<size_t>(max, size - 1);
  std::memcpy(buf, text + start, n);
  buf[n] = 0;
  return buf;
}

}  // namespace

uint8_t glcd_drawStringFontTrim(uint8_t x, uint8_t y, uint8_t max, int pos, const char* text, const uint8_t* font,
                                uint8_t mode) {
  char buf[256];
  return glcd_drawStringFont(x, y, window(text, max, pos, buf, sizeof buf), font, mode);
}

uint8_t glcd_drawStringFontRightAlignedTrim(uint8_t x, uint8_t y, uint8_t max, int pos, const char* text,
                                            const uint8_t* font, uint8_t mode) {
  char buf[256];
  return glcd_drawStringFontRightAligned(x, y, window(text, max, pos, buf, sizeof buf), font, mode);
}

uint8_t glcd_drawChar(uint8_t x, uint8_t y, char c, uint8_t mode) {
  glcd_fillRect(uint8_t(x - 1), uint8_t(y - 1), uint8_t(x + 3), uint8_t(y + 6), uint8_t(mode ^ 1));
  const uint8_t* g = glcd_font_digits + getFontAddress(c);
  for (int i = 0; i < 3; ++i) glcd_writeByteBufferedAt(uint8_t(x + i), uint8_t(y - 3), g[i], mode);
  return uint8_t(x + 4);
}

uint8_t glcd_drawBigChar(uint8_t x, uint8_t y, char c, uint8_t mode) {
  glcd_fillRect(uint8_t(x - 1), uint8_t(y - 1), uint8_t(x + 5), uint8_t(y + 8), uint8_t(mode ^ 1));
  const uint8_t* g = glcd_font_big + getBigFontAddress(c);
  for (int i = 0; i < 5; ++i) glcd_writeByteBufferedAt(uint8_t(x + i), y, g[i], mode);
  return uint8_t(x + 6);
}

uint8_t glcd_drawBigString(uint8_t x, uint8_t, const char* text, uint8_t) {
  for (const char* p = text; p && *p; ++p) {
  }
  return x;
}

uint8_t glcd_drawBigStringCentered(uint8_t x, uint8_t y, uint8_t, const char* text, uint8_t mode) {
  return glcd_drawBigString(x, y, text, mode);
}

uint8_t glcd_drawInt(uint8_t x, uint8_t y, int value, uint8_t mode) {
  char buf[16];
  snprintf(buf, sizeof buf, "%d", value);
  return glcd_drawString(x, y, buf, mode);
}

uint8_t glcd_drawFloat(uint8_t x, uint8_t y, uint8_t mode, float value) {
  char buf[48];
  snprintf(buf, sizeof buf, "%3.2f", double(value));
  return glcd_drawString(x, y, buf, mode);
}

uint8_t glcd_drawHex(uint8_t x, uint8_t y, uint32_t value, uint8_t mode) {
  char buf[9];
  snprintf(buf, sizeof buf, "%08x", unsigned(value));
  for (const char* p = buf; *p; ++p) x = glcd_drawChar(x, y, *p, mode);
  return x;
}

uint8_t glcd_drawCharInt(uint8_t x, uint8_t y, uint8_t value, uint8_t mode) {
  char buf[4];
  snprintf(buf, sizeof buf, "%3u", unsigned(value));
  for (const char* p = buf; *p; ++p) x = glcd_drawChar(x, y, *p, mode);
  return x;
}

uint8_t glcd_drawPot(uint8_t x, uint8_t y, uint8_t size, uint8_t mode, float min, float max, float value) {
  if (size != 7) return x;
  // Clamped as a float: converting a NaN or an out-of-range float to int is undefined.
  float t = max != min ? (value - min) * 32 / (max - min) : 0.0f;
  int i = int(clampFinite(t, 0.0f, 32.0f));
  glcd_fillCircle(x, y, 8, mode);
  glcd_drawLine(x, y, uint8_t(x + kPotDx[i]), uint8_t(y - kPotDy[i]), 2);
  return uint8_t(x + 17);
}

uint8_t glcd_drawPotLog(uint8_t x, uint8_t y, uint8_t size, uint8_t mode, float min, float max, float value) {
  return glcd_drawPot(x, y, size, mode, std::log10(min), std::log10(max), std::log10(value));
}

void glcd_drawBar1(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t r, bool filled, uint8_t mode, float min,
                   float max, float value) {
  glcd_drawRect(x0, y0, x1, y1, mode);
  float t = max != min ? clampFinite((value - min) / (max - min), 0.0f, 1.0f) : 0.0f;
  int w = x1 - x0, h = y1 - y0;
  int cx, cy;
  if (std::abs(w) >= std::abs(h)) {
    cx = x0 + int(std::lround(t * w));
    cy = (y0 + y1) / 2;
  } else {
    cx = (x0 + x1) / 2;
    cy = y1 - int(std::lround(t * h));
  }
  if (filled) glcd_fillCircle(uint8_t(cx), uint8_t(cy), r, mode);
  else glcd_drawCircle(uint8_t(cx), uint8_t(cy), r, mode);
}

void glcd_drawVu(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t mode, float level, float maxDb, float minDb) {
  glcd_drawRect(x0, y0, x1, y1, mode);
  float db = level > 0 ? 20.0f * std::log10(level) : -160.0f;
  db = std::max(db, minDb);
  int inner = y1 - y0 - 1;
  int fill = maxDb != minDb ? int(clampFinite((db - minDb) / (maxDb - minDb), 0.0f, 1.0f) * inner) : 0;
  int cx = (x0 + x1) / 2;
  for (int k = 0; k < fill; ++k) hline(cx - 1, cx + 1, y1 - 1 - k, mode);
}

void glcd_drawSmallArrow(uint8_t x, uint8_t y, bool right, uint8_t mode) {
  hline(x, x + 4, y, mode);
  int tip = right ? x + 4 : x;
  int back = right ? -1 : 1;
  for (int k = 1; k <= 2; ++k) {
    glcd_drawPixel(uint8_t(tip + back * k), uint8_t(y - k), mode);
    glcd_drawPixel(uint8_t(tip + back * k), uint8_t(y + k), mode);
  }
}

void glcd_drawArrow(uint8_t x, uint8_t y, uint8_t size, bool right, uint8_t mode) {
  for (int k = 0; k < size; ++k) {
    // Widest at the back, one pixel at the tip.
    int col = right ? x + k : x + size - 1 - k;
    int half = size - 1 - k;
    for (int dy = -half; dy <= half; ++dy) glcd_drawPixel(uint8_t(col), uint8_t(y + dy), mode);
  }
}

void glcd_drawFullImage(const uint8_t* image) { glcd_drawFullImageOffset(image, 0); }

void glcd_drawFullImageOffset(const uint8_t* image, int offset) {
  for (int page = 0; page < 8; ++page)
    for (int x = 0; x < 128; ++x) {
      int dx = x + offset;
      if (dx < 0 || dx > 127) continue;
      glcd_buffer[(127 - dx) * 8 + page] |= image[page * 128 + x];
    }
}

void glcd_drawImage(const uint8_t* image, uint8_t x, uint8_t y, uint8_t height, uint8_t width, uint8_t mode) {
  if (!image || width == 0 || height == 0) return;
  int bands = (height - 1) / 8 + 1;
  for (int b = 0; b < bands; ++b)
    for (int i = 0; i < width; ++i) glcd_writeByteBufferedAt(uint8_t(x + i), uint8_t(y + b * 8), image[b * width + i], mode);
}

void glcd_drawIcon(uint8_t x, uint8_t y, const uint8_t* pixels, uint8_t size, bool flag) {
  for (int r = 0; r < size; ++r)
    for (int c = 0; c < size; ++c) {
      uint8_t p = pixels[r * size + c];
      glcd_drawPixel(uint8_t(x + c), uint8_t(y + r), flag ? p : uint8_t(p == 0 ? 1 : 0));
    }
}

void glcd_drawScrollBar(uint8_t x0, uint8_t y0, uint8_t x1, int total, int pos) {
  glcd_drawRect(uint8_t(x0 + 4), y0, uint8_t(x1 - 4), uint8_t(y0 + 4), 1);
  glcd_drawArrow(x0, uint8_t(y0 + 2), 3, false, 1);
  glcd_drawArrow(uint8_t(x1 - 2), uint8_t(y0 + 2), 3, true, 1);
  int len = x1 - x0 - 10;
  if (total <= 0 || len <= 0) return;
  int at = x0 + 5 + int(int64_t(std::clamp(pos, 0, total)) * len / total);
  glcd_fillRect(uint8_t(std::max<int>(x0 + 5, at - 1)), uint8_t(y0 + 1), uint8_t(std::min<int>(x1 - 5, at + 1)),
                uint8_t(y0 + 3), 1);
}

int getFontAddress(char c) { return charIndex(c) * 3; }
int getBigFontAddress(char c) { return charIndex(c) * 5; }
bool isValue(char c) { return c >= '0' && c <= '9'; }
bool isBigValue(char c) { return isValue(c); }
