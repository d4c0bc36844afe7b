#pragma once
// The layout the generic screens share: a black base with a 7 px frame, a line under a title in
// Montserrat 24, and five rows of 25 px from y 39 (the node menu, the setup menu, the list screen
// and the chooser); a scroll bar on the right when there are more than five rows. Objects go on
// the active screen; every text is copied into its label.
#include <string>

#include "ui/lvgl/lv_types.h"

class Node;

class MenuLayout {
 public:
  static constexpr int visibleRows = 5;
  static constexpr int rowHeight = 25;

  // The title at (7, 6), 296 x 29, white, cut with dots.
  static lv_obj_t* title(const char* text);
  // The theme, the black base with its frame, the line under the title and the title.
  static void frame(const char* titleText);

  // Moves the selection one row down (or up) within the rows, scrolling by one row at the edges
  // of the five shown; it stops at the first and the last row.
  static void step(int* selected, int* top, int rowCount, bool down);

  // Width of a row: 306, or 292 when a scroll bar takes the right edge (more than five rows).
  static int rowWidth(int rowCount);
  // The scroll bar for `rowCount` rows of which `top` is the first shown (nothing for five or fewer).
  static void scrollBar(int rowCount, int top);
  // The box of visible row r (0..4), white when selected, else transparent.
  static lv_obj_t* rowBox(int r, int width, bool selected);
  // A text of row r at x, `width` wide, in Montserrat 20 cut with dots: black on the selected row,
  // white elsewhere.
  static lv_obj_t* rowText(int r, int x, int width, const std::string& text, bool selected);
  // A node's row r of a menu: box, name, and on the right a folder arrow, a hue slider for a
  // colour, or the value text. An edited node has no box, a white name and its value in a box of
  // its own (a white box under the slider for a colour). Each text is read from the node once.
  static void nodeRow(int r, int width, Node* node, bool selected, bool edited);
  // The Back row r.
  static void backRow(int r, int width, bool selected);
};
