#pragma once
// Immediate-mode drawing into a 128 x 64 one-bit page buffer in memory. Column x, row y live at
// byte (127 - x) * 8 + y / 8, bit y % 8. The buffer is never sent to a device here.
//
// Mode of every routine: 0 clear, 2 invert, 3 invert the rows below the pattern inside its 8-row
// window, 255 (characters only) draw nothing but still advance, any other value set.
// Text routines return the x after the last character.
#include <cstddef>
#include <cstdint>

extern uint8_t glcd_buffer[1024];
extern int glcd_x_offset;

// GLCD fonts: 6-byte header (size 2 bytes, width, height, first char, char count), a width table
// for variable fonts, glyphs band by band. The built-in fixed 3 x 5 font, chars 32..127:
extern const uint8_t glcd_font_small[];
// Digit font: 3 column bytes per char, glyph in bits 3..7 (see getFontAddress).
extern const uint8_t glcd_font_digits[];
// Big 5 x 7 font: 5 column bytes per char, same char set (see getBigFontAddress).
extern const uint8_t glcd_font_big[];

// Clears the buffer.
void glcd_initialize();
// Fills the buffer with 0xFF (true) or 0.
void glcd_clear(bool filled);
// Stores the horizontal offset for a transfer.
void glcd_set_x_offset(int offset);
// Hands the next page (0..7, wrapping) to glcd_write.
void glcd_flushPage();
// Hands all eight pages to glcd_write.
void glcd_flushAll();
// Page transfer: does nothing in this system.
void glcd_write(uint8_t page, const uint8_t* data);

// Writes an 8-row strip whose bit 0 lands on row y, combined by mode.
void glcd_writeByteBufferedAt(uint8_t x, uint8_t y, uint8_t value, uint8_t mode);
// Whether a pixel is set (for tests and mirrors).
bool glcd_getPixel(uint8_t x, uint8_t y);
void glcd_drawPixel(uint8_t x, uint8_t y, uint8_t mode);
// Bresenham line from (x0, y0).
void glcd_drawLine(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t mode);
// Outline of the rectangle between two corners.
void glcd_drawRect(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t mode);
// All pixels between two corners, both included, in any order.
void glcd_fillRect(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t mode);
// Midpoint circle, outline or filled.
void glcd_drawCircle(uint8_t cx, uint8_t cy, uint8_t r, uint8_t mode);
void glcd_fillCircle(uint8_t cx, uint8_t cy, uint8_t r, uint8_t mode);

// One GLCD-font char; when xmin != xmax only columns xmin..xmax are written. A char outside the
// font draws nothing and returns x.
uint8_t glcd_drawCharLimited(uint8_t x, uint8_t y, uint8_t xmin, uint8_t xmax, char c, const uint8_t* font,
                             uint8_t mode);
uint8_t glcd_drawChar2(uint8_t x, uint8_t y, char c, const uint8_t* font, uint8_t mode);
// Text in the built-in 3 x 5 font, 4 pixels per char.
uint8_t glcd_drawString(uint8_t x, uint8_t y, const char* text, uint8_t mode);
// Text in a font, each char 1 pixel after the previous one.
uint8_t glcd_drawStringFont(uint8_t x, uint8_t y, const char* text, const uint8_t* font, uint8_t mode);
// The same clipped to xmin..xmax.
uint8_t glcd_drawStringFontLimited(uint8_t xmin, uint8_t y, uint8_t xmax, const char* text, const uint8_t* font,
                                   uint8_t mode);
// The same, stopping at the first char that would start at or beyond xmax.
uint8_t glcd_drawStringFontLimitedCut(uint8_t xmin, uint8_t y, uint8_t xmax, const char* text,
                                      const uint8_t* font, uint8_t mode);
// Centred in a field of w chars of 4 pixels: starts at x + (w - length) * 2.
uint8_t glcd_drawStringFontCentered(uint8_t x, uint8_t y, uint8_t w, const char* text, const uint8_t* font,
                                    uint8_t mode);
uint8_t glcd_drawStringCentered(uint8_t x, uint8_t y, uint8_t w, const char* text, uint8_t mode);
// Ends the text at x; returns its measured width.
uint8_t glcd_drawStringFontRightAligned(uint8_t x, uint8_t y, const char* text, const uint8_t* font, uint8_t mode);
// A text longer than max chars shows max chars from pos % (length - max + 1).
uint8_t glcd_drawStringFontTrim(uint8_t x, uint8_t y, uint8_t max, int pos, const char* text, const uint8_t* font,
                                uint8_t mode);
uint8_t glcd_drawStringFontRightAlignedTrim(uint8_t x, uint8_t y, uint8_t max, int pos, const char* text,
                                            const uint8_t* font, uint8_t mode);
// A digit-font char on a cleared box (x - 1, y - 1)..(x + 3, y + 6).
uint8_t glcd_drawChar(uint8_t x, uint8_t y, char c, uint8_t mode);
// A big-font char on a cleared box (x - 1, y - 1)..(x + 5, y + 8).
uint8_t glcd_drawBigChar(uint8_t x, uint8_t y, char c, uint8_t mode);
// Draw nothing: they only walk the text.
uint8_t glcd_drawBigString(uint8_t x, uint8_t y, const char* text, uint8_t mode);
uint8_t glcd_drawBigStringCentered(uint8_t x, uint8_t y, uint8_t w, const char* text, uint8_t mode);
// "%d" and "%3.2f" in the built-in font.
uint8_t glcd_drawInt(uint8_t x, uint8_t y, int value, uint8_t mode);
uint8_t glcd_drawFloat(uint8_t x, uint8_t y, uint8_t mode, float value);
// Eight lowercase hexadecimal digits in the digit font.
uint8_t glcd_drawHex(uint8_t x, uint8_t y, uint32_t value, uint8_t mode);
// A byte as three digit-font digits, leading zeros blank.
uint8_t glcd_drawCharInt(uint8_t x, uint8_t y, uint8_t value, uint8_t mode);
// A knob (size 7 only: a filled circle of radius 8 with an inverted pointer); returns x + 17, or
// x for another size.
uint8_t glcd_drawPot(uint8_t x, uint8_t y, uint8_t size, uint8_t mode, float min, float max, float value);
uint8_t glcd_drawPotLog(uint8_t x, uint8_t y, uint8_t size, uint8_t mode, float min, float max, float value);
// A slider track with a knob of radius r along its longer side.
void glcd_drawBar1(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t r, bool filled, uint8_t mode, float min,
                   float max, float value);
// A frame with a three-column level bar in dB between minDb and maxDb (level 0 counts as -160 dB).
void glcd_drawVu(uint8_t x0, uint8_t y0, uint8_t x1, uint8_t y1, uint8_t mode, float level, float maxDb, float minDb);
// A 5-pixel arrow with a 2-pixel head / a filled triangle of the given size.
void glcd_drawSmallArrow(uint8_t x, uint8_t y, bool right, uint8_t mode);
void glcd_drawArrow(uint8_t x, uint8_t y, uint8_t size, bool right, uint8_t mode);
// ORs a 1024-byte image (8 rows of pages, 128 bytes each, left to right), optionally shifted.
void glcd_drawFullImage(const uint8_t* image);
void glcd_drawFullImageOffset(const uint8_t* image, int offset);
// An image stored band by band like a glyph, `width` bytes per band.
void glcd_drawImage(const uint8_t* image, uint8_t x, uint8_t y, uint8_t height, uint8_t width, uint8_t mode);
// A square icon, one byte per pixel row by row: with `flag` each byte is the pixel's mode, else
// zero bytes set and others clear.
void glcd_drawIcon(uint8_t x, uint8_t y, const uint8_t* pixels, uint8_t size, bool flag);
// A horizontal bar (x0, y0)..(x1, y0 + 4): a frame with an arrow at each end and a thumb at pos / total.
void glcd_drawScrollBar(uint8_t x0, uint8_t y0, uint8_t x1, int total, int pos);

// Byte offset of a char in the digit font ("0".."9" 0..9, letters 10..35, " _-:.+" 36..41, else 0) x 3.
int getFontAddress(char c);
// The same index x 5 for the big font.
int getBigFontAddress(char c);
// True for "0".."9".
bool isValue(char c);
bool isBigValue(char c);
