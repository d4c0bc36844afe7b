#pragma once
// Start-mode decision at power-up and the writer of a new application image received over the
// remote protocol ("supd" starts an upload, "upd" carries hexadecimal data).
//
// An upload belongs to the client that started it: while it runs, every other client's "supd" and
// "upd" is refused and changes nothing, and it is dropped when its client goes away or stays
// silent for silenceUs. Uploads run on the communication thread only. Every line a client can make
// it repeat is told once, then at most once a second with a count, each size or cause apart.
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

  // An upload whose client sends nothing for this long is dropped.
  static constexpr int64_t silenceUs = 10000000;

  // `client` names the sender (a number the transports give each of their clients, never 0 for a
  // remote one).
  static std::string update_start(const std::string& size, uint64_t client = 0);
  static std::string update_data(const std::string& hex, uint64_t client = 0);
  static void update_abort();
  // The client went away: its upload, if one runs, is dropped.
  static void clientGone(uint64_t client);
  // Drops an upload whose client has been silent for longer than silenceUs (every pass of the
  // communication thread).
  static void dropSilent(int64_t nowUs);
  // Tells the log lines held back whose second is over (every pass of the communication thread).
  static void tellHeldLines(int64_t nowUs);
  // True while an upload runs (tests).
  static bool uploading() { return update_handle != nullptr; }

  // Path of the installed application image ("/home/app_run" on the board).
  static std::string imagePath();
  // Where an upload writes the image before it replaces the installed one.
  static std::string temporaryImagePath();
  // The command line that runs it, the path quoted for the shell.
  static std::string applicationCommand();
  // Forgets the start-mode decision (tests).
  static void resetForTest();

 private:
  static bool writeImage();
  static void removeLeftoverImage();
  // False, told in the log, when another client's upload runs.
  static bool ownedBy(uint64_t client, int64_t nowUs);
  static void drop(const char* why);
  // Runs the installed image as the application and waits for it; a stop signal meanwhile ends
  // this process too, once the application has ended.
  static void runApplication();

  static uint8_t* update_handle;
  static int update_bytes;
  static int received_bytes;
  static bool enabled;
  static bool recovery;
  static bool initialized;
  // The client whose upload runs, and the time it was last heard.
  static uint64_t owner;
  static int64_t heardUs;
};
