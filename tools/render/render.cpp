// Runs the unit's block chain offline over a 48000 Hz mono or stereo WAV file and writes a stereo
// float WAV file:
//
//   pedalyard_render INPUT.wav OUTPUT.wav [NODE_LINES]
//
// NODE_LINES is a text file of node lines as a remote client writes them, one per line, such as
// root\sys\alias:{"value":"take 1"}; they are applied to the tree before the first buffer. The run
// is deterministic: one compile pass before the first buffer and one per 30 buffers (10 ms of
// audio), whatever the speed of the machine. The unit's state starts from its defaults: the tool
// works in a temporary home directory, so no stored value of a unit on this PC takes part.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/Varnock.h"
#include "audio/OfflineRunner.h"
#include "audio/WavFileCodec.h"
#include "nodes/Node.h"
#include "nodes/System.h"
#include "porting/HostProfile.h"
#include "porting/Platform.h"

namespace {
constexpr const char* TAG = "render";

// Applies every non-empty line; false at the first line whose node does not exist or may not be
// written. A line that changes nothing (the same value, or one the node refuses) is reported.
bool applyNodeLines(Node* root, const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    printf("ERROR (%s): cannot read %s\n", TAG, path.c_str());
    return false;
  }
  std::string line;
  int number = 0, applied = 0;
  while (std::getline(file, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (root->parseJSON(line)) {
      ++applied;
      continue;
    }
    Node* node = root->pathToNode(Node::parsePathValue(line).first);
    if (node == nullptr || node->getName()[0] == '_') {
      printf("ERROR (%s): %s:%d: no writable node: %s\n", TAG, path.c_str(), number, line.c_str());
      return false;
    }
    printf("W (%s): %s:%d: %s unchanged (the same value, or refused)\n", TAG, path.c_str(), number,
           node->getPath().c_str());
  }
  printf("I (%s): %d node lines applied from %s\n", TAG, applied, path.c_str());
  return true;
}

struct TemporaryHome {
  TemporaryHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pedalyard_render.XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path = pattern;
  }
  ~TemporaryHome() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    fprintf(stderr, "usage: %s INPUT.wav OUTPUT.wav [NODE_LINES]\n", argv[0]);
    return 2;
  }
  TemporaryHome home;
  if (home.path.empty()) {
    printf("ERROR (%s): cannot create a temporary home directory\n", TAG);
    return 1;
  }
  // The host profile as the application (not the updater), on an empty home.
  setenv("PEDALYARD_HOST", "1", 1);
  setenv("PEDALYARD_HOME", home.path.c_str(), 1);
  setenv("APP_CALLED", "1", 1);
  HostProfile::reload();
  platform_select();
  System::initialize("kt0712");
  new Varnock(System::appNode(), System::rootNode());

  if (argc == 4 && !applyNodeLines(System::rootNode(), argv[3])) return 1;

  WavFileCodec codec(argv[1], argv[2], false);
  OfflineRunner runner(codec);
  if (!runner.ready()) return 1;
  const auto start = std::chrono::steady_clock::now();
  runner.run(SIZE_MAX, [&] { return codec.inputEnded(); });
  codec.close();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (codec.outputFailed()) return 1;
  const double audio = static_cast<double>(runner.blocks()) * 16 / 48000;
  printf("I (%s): %zu buffers (%.3f s of audio), %zu compile passes, in %.3f s (%.0fx real time)\n",
         TAG, runner.blocks(), audio, runner.compilePasses(), seconds, seconds > 0 ? audio / seconds : 0.0);
  return 0;
}
