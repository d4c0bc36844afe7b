#pragma once
// The unit's whole chain run offline, for developer tools and benchmarks: the application object
// without board support or screens, on a temporary home (no stored value of a unit on this PC
// takes part), driven buffer by buffer from a codec.
//
// A run is the same every time: the unit's clock is the audio clock (333.3 us per buffer), the
// compile side runs on that clock (OfflineRunner), and every model player finishes its block before
// the next buffer, as a player that keeps up on the unit does.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CodecInterface;
class NamedSource;
class NamPlayer;
class Node;
class OfflineRunner;
class Varnock;

class OfflineUnit {
 public:
  // Builds the unit; ready() says whether it could.
  OfflineUnit();
  ~OfflineUnit();
  OfflineUnit(const OfflineUnit&) = delete;
  OfflineUnit& operator=(const OfflineUnit&) = delete;

  bool ready() const { return app_ != nullptr; }
  Varnock& app() { return *app_; }
  Node* root() const;

  // Puts a ".nam" file into a slot of the amp player's list (amp true) or the drive player's, under
  // the file's base name. False (logged) when it cannot be read, does not fit or has no usable name.
  bool putModel(bool amp, int slot, const std::string& path);
  // Puts an impulse response into a slot of the IR list: the first channel of a 48000 Hz WAV file,
  // cut or padded with silence to 2048 taps. False (logged) when that cannot be done.
  bool putImpulseResponse(int slot, const std::string& path);
  // Applies one written node line as a remote client's "write" does; false when no node took it.
  bool apply(const std::string& line);

  // Makes `codec` the unit's codec; false when it does not start. The calling thread is the one
  // that steps: it takes the audio thread's floating-point mode.
  bool attach(CodecInterface& codec);
  // Processes one buffer if the codec has one (compile passes as they fall due); false when none.
  bool step();
  size_t blocks() const;
  size_t compilePasses() const;

 private:
  static bool slotName(const std::string& path, std::string& name);
  void waitForPlayers() const;

  std::string home_;
  // The names of the board's two control sources, which the controllers list.
  std::vector<std::unique_ptr<NamedSource>> sources_;
  Varnock* app_ = nullptr;
  std::unique_ptr<OfflineRunner> runner_;
};
