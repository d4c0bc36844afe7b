#pragma once
// The screens' main widget colour (0xRRGGBB). The application's compile pass keeps it equal to the
// current preset's colour; screens read it while they draw. One atomic word.
class AccentColor {
 public:
  static int get();
  static void set(int rgb);
};
