#include "tools/render/OfflineUnit.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/Varnock.h"
#include "audio/AudioProcessor.h"
#include "audio/OfflineRunner.h"
#include "controls/Control.h"
#include "controls/Source.h"
#include "effects/IrLoader.h"
#include "effects/NamPlayer.h"
#include "nodes/Node.h"
#include "nodes/NodeList.h"
#include "nodes/System.h"
#include "porting/Clock.h"
#include "porting/FloatMode.h"
#include "porting/HostProfile.h"
#include "porting/Platform.h"

// A source that only names itself: the tree then holds the controllers' nodes as on the unit,
// while nothing ever sends.
class NamedSource : public Source {
 public:
  using Source::Source;
  ~NamedSource() = default;
};

namespace {
constexpr const char* TAG = "render";

// The unit's clock during an offline run: it advances with the buffers, not with the machine.
constexpr int64_t kClockStartUs = 1000000;
std::atomic<size_t> buffersDone{0};
int64_t audioClock() {
  return kClockStartUs + static_cast<int64_t>(buffersDone.load(std::memory_order_relaxed) * 1000000 / 3000);
}

// The throw-away home holds every slot of the lists (about 50 MB, written at start); in memory
// when the machine offers a memory file system.
std::string makeHome() {
  std::error_code error;
  const std::filesystem::path shm = "/dev/shm";
  const std::filesystem::path base =
      std::filesystem::is_directory(shm, error) && access(shm.c_str(), W_OK) == 0 ? shm
                                                                                   : std::filesystem::temp_directory_path();
  std::string pattern = (base / "pedalyard_render.XXXXXX").string();
  return mkdtemp(pattern.data()) == nullptr ? "" : pattern;
}
}  // namespace

OfflineUnit::OfflineUnit() {
  home_ = makeHome();
  if (home_.empty()) {
    printf("ERROR (%s): cannot create a temporary home directory\n", TAG);
    return;
  }
  // The host profile as the application (not the updater), on the empty home.
  setenv("PEDALYARD_HOST", "1", 1);
  setenv("PEDALYARD_HOME", home_.c_str(), 1);
  setenv("APP_CALLED", "1", 1);
  HostProfile::reload();
  platform_select();
  buffersDone.store(0);
  setTimeSource(&audioClock);
  System::initialize("kt0712");
  // No board: only the names of its two control sources.
  Varnock::Parts parts;
  parts.board = [this]() -> VarnockBoard* {
    sources_.push_back(std::make_unique<NamedSource>("midi", "MIDI"));
    sources_.push_back(std::make_unique<NamedSource>("ctrl", "Ctrl"));
    return nullptr;
  };
  app_ = new Varnock(System::appNode(), System::rootNode(), parts);
}

OfflineUnit::~OfflineUnit() {
  runner_.reset();
  Control::clear();
  setTimeSource(nullptr);
  std::error_code ignored;
  if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
}

Node* OfflineUnit::root() const { return System::rootNode(); }

bool OfflineUnit::slotName(const std::string& path, std::string& name) {
  name = std::filesystem::path(path).stem().string();
  if (name.size() > static_cast<size_t>(NodeList::maxNameLength)) name.resize(NodeList::maxNameLength);
  if (NodeList::isValidName(name) && !name.empty()) return true;
  printf("ERROR (%s): %s: the file's name cannot name a slot\n", TAG, path.c_str());
  return false;
}

bool OfflineUnit::putModel(bool amp, int slot, const std::string& path) {
  std::string name;
  if (!slotName(path, name)) return false;
  NamPlayer* player = amp ? app_->getNamAmp() : app_->getNamDrive();
  if (slot < 0 || slot >= NamPlayer::kSlots) {
    printf("ERROR (%s): model slot %d outside 0..%d\n", TAG, slot, NamPlayer::kSlots - 1);
    return false;
  }
  player->loadModelFromFile(name, path, slot);
  if (player->getList()->nameAt(slot) != name) return false;
  printf("I (%s): %s slot %d holds %s\n", TAG, player->getList()->getName(), slot, name.c_str());
  return true;
}

bool OfflineUnit::putImpulseResponse(int slot, const std::string& path) {
  std::string name;
  if (!slotName(path, name)) return false;
  NodeList* list = app_->getIrLoader()->getList();
  if (slot < 0 || slot >= list->getElementCount()) {
    printf("ERROR (%s): impulse response slot %d outside 0..%d\n", TAG, slot, list->getElementCount() - 1);
    return false;
  }
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    printf("ERROR (%s): cannot read %s: %s\n", TAG, path.c_str(), sf_strerror(nullptr));
    return false;
  }
  if (info.samplerate != 48000 || info.channels < 1) {
    printf("ERROR (%s): %s is not a 48000 Hz WAV file\n", TAG, path.c_str());
    sf_close(file);
    return false;
  }
  const sf_count_t frames = std::min<sf_count_t>(info.frames, IrLoader::kTaps);
  std::vector<float> interleaved(static_cast<size_t>(frames * info.channels));
  const sf_count_t got = sf_readf_float(file, interleaved.data(), frames);
  sf_close(file);
  if (info.frames > IrLoader::kTaps)
    printf("W (%s): %s: %lld taps, the first %d used\n", TAG, path.c_str(), static_cast<long long>(info.frames),
           IrLoader::kTaps);
  std::vector<float> taps(IrLoader::kTaps, 0.0f);
  for (sf_count_t i = 0; i < got; ++i) taps[static_cast<size_t>(i)] = interleaved[static_cast<size_t>(i * info.channels)];
  list->setElementAt(slot, name, reinterpret_cast<const uint8_t*>(taps.data()));
  if (list->nameAt(slot) != name) return false;
  printf("I (%s): %s slot %d holds %s\n", TAG, list->getName(), slot, name.c_str());
  return true;
}

bool OfflineUnit::apply(const std::string& line) { return System::rootNode()->parseJSON(line); }

bool OfflineUnit::attach(CodecInterface& codec) {
  // Processed here with the audio thread's arithmetic: denormals flushed to zero.
  enableFlushToZero();
  runner_ = std::make_unique<OfflineRunner>(codec);
  return runner_->ready();
}

void OfflineUnit::waitForPlayers() const {
  // A model's block takes microseconds here, but milliseconds under emulation or on a busy
  // machine: after a short spin the wait sleeps, so that it does not take a processor from the
  // worker it waits for, nor from whatever runs beside it.
  constexpr int kSpins = 200;
  constexpr timespec kNap{0, 20000};
  for (NamPlayer* player : NamPlayer::instances)
    for (int spins = 0; player->isBusy(); ++spins)
      if (spins < kSpins)
        sched_yield();
      else
        nanosleep(&kNap, nullptr);
}

bool OfflineUnit::step() {
  waitForPlayers();
  if (!runner_->step()) return false;
  buffersDone.fetch_add(1, std::memory_order_relaxed);
  return true;
}

size_t OfflineUnit::blocks() const { return runner_ ? runner_->blocks() : 0; }

size_t OfflineUnit::compilePasses() const { return runner_ ? runner_->compilePasses() : 0; }
