#pragma once
// The host profile: on a PC the unit runs with simulated board devices, selected by environment
// variables read once at start. On the board none is set and every default is the board's.
#include <string>

class HostProfile {
 public:
  // PEDALYARD_HOST=1.
  static bool isHost();
  // The directory standing for "/home/" (PEDALYARD_HOME), always ending in '/'.
  static const std::string& home();
  // home() + relative.
  static std::string homePath(const std::string& relative);
  // An environment value of the profile, or `fallback` when unset or empty.
  static std::string value(const char* name, const std::string& fallback = "");
  // Reads the environment again (tests change it).
  static void reload();
};
