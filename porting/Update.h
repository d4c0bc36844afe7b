#pragma once
// Start-mode decision at power-up and the writer of a new application image received over the
// remote protocol ("supd" starts an upload, "upd" carries hexadecimal data).
#include <cstdint>
#include <string>

class Update {
 public:
  static constexpr int batch_size = 2048;
  static constexpr int max_image_bytes = 64 * 1024 * 1024;

  // Decides whether this process is the application or the update application; may first run the
  // installed image as a child and wait for it.
  static void initialize();
  static bool isEnabled() { return enabled; }
  static bool isRecovery() { return recovery; }
  // The data command word.
  static const char* getFormat() { return "upd"; }

  static std::string update_start(const std::string& size);
  static std::string update_data(const std::string& hex);
  static void update_abort();

  // Path of the installed application image ("/home/app_run" on the board).
  static std::string imagePath();
  // The command line that runs it, the path quoted for the shell.
  static std::string applicationCommand();
  // Forgets the start-mode decision (tests).
  static void resetForTest();

 private:
  static bool writeImage();
  // Runs the installed image as the application and waits for it; a stop signal meanwhile ends
  // this process too, once the application has ended.
  static void runApplication();

  static uint8_t* update_handle;
  static int update_bytes;
  static int received_bytes;
  static bool enabled;
  static bool recovery;
  static bool initialized;
};
