#pragma once
// The screens' main widget colour (0xRRGGBB), which the application's compile pass keeps equal to
// the current preset's colour. Nothing on the screens reads it yet; it is kept for the widgets
// that will. One atomic word: the compile thread writes it, any thread may read it.

void set_main_color(int colour);
int get_main_color();
