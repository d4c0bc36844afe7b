// Runs the unit's whole chain (all sixteen blocks) offline over a 48000 Hz mono or stereo WAV file
// (a stereo file is the unit's two inputs, a mono file input 1 alone, as the running unit plays
// them) and writes a stereo float WAV file, as fast as the chain runs:
//
//   pedalyard_render [--nam-amp SLOT:FILE.nam] [--nam-drive SLOT:FILE.nam] [--ir SLOT:FILE.wav]
//                    INPUT.wav OUTPUT.wav [NODE_LINES]
//
// The options put files into the slot lists (each may be given more than once), under the file's
// base name, as a remote transfer would. NODE_LINES is a text file of node lines as a remote client
// writes them, one per line, such as root\app\output\pst\level:{"value":3.5}; they are applied
// before the first buffer. A line "@SECONDS" starts lines applied when the run reaches that time
// of the input, for example a preset change in the middle. The run is deterministic (see
// OfflineUnit): the same files give the same output, byte for byte.
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/WavFileCodec.h"
#include "effects/NamPlayer.h"
#include "nodes/Node.h"
#include "tools/render/OfflineUnit.h"

namespace {
constexpr const char* TAG = "render";

// On the board each model player's worker has a core of its own at real-time priority. A render
// has no deadline to keep, and on a PC those cores are one and the same processor for every render
// on the machine: renders side by side (a test suite) would queue there behind each other and
// behind whatever else holds it. The render's workers run at ordinary priority on any processor
// the render may use; the output is the same, as every buffer waits for them.
cpu_set_t renderProcessors;
void workerRunsAnywhere() {
  sched_param ordinary{};
  pthread_setschedparam(pthread_self(), SCHED_OTHER, &ordinary);
  sched_setaffinity(0, sizeof renderProcessors, &renderProcessors);
}

// Node lines to apply once the run has processed `block` buffers.
struct Section {
  size_t block = 0;
  std::vector<std::pair<int, std::string>> lines;  // line number, text
};

bool readScript(const std::string& path, std::vector<Section>& sections) {
  std::ifstream file(path);
  if (!file) {
    printf("ERROR (%s): cannot read %s\n", TAG, path.c_str());
    return false;
  }
  sections.assign(1, Section{});
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '@') {
      char* end = nullptr;
      const double seconds = std::strtod(line.c_str() + 1, &end);
      if (end == line.c_str() + 1 || *end != '\0' || !(seconds >= 0)) {
        printf("ERROR (%s): %s:%d: not a time: %s\n", TAG, path.c_str(), number, line.c_str());
        return false;
      }
      const auto block = static_cast<size_t>(seconds * 3000.0 + 0.5);
      if (block < sections.back().block) {
        printf("ERROR (%s): %s:%d: times must not go back\n", TAG, path.c_str(), number);
        return false;
      }
      sections.push_back(Section{block, {}});
      continue;
    }
    sections.back().lines.emplace_back(number, line);
  }
  return true;
}

// Applies every line; false at the first line whose node does not exist or may not be written. A
// line that changes nothing (the same value, or one the node refuses) is reported.
bool applySection(OfflineUnit& unit, const Section& section, const std::string& path) {
  int applied = 0;
  for (const auto& [number, line] : section.lines) {
    if (unit.apply(line)) {
      ++applied;
      continue;
    }
    Node* node = unit.root()->pathToNode(Node::parsePathValue(line).first);
    if (node == nullptr || node->getName()[0] == '_') {
      printf("ERROR (%s): %s:%d: no writable node: %s\n", TAG, path.c_str(), number, line.c_str());
      return false;
    }
    printf("W (%s): %s:%d: %s unchanged (the same value, or refused)\n", TAG, path.c_str(), number,
           node->getPath().c_str());
  }
  if (section.block == 0)
    printf("I (%s): %d node lines applied from %s\n", TAG, applied, path.c_str());
  else
    printf("I (%s): %d node lines applied at %.3f s\n", TAG, applied, static_cast<double>(section.block) / 3000.0);
  return true;
}

// "SLOT:FILE" into its two parts.
bool slotArgument(const std::string& text, int& slot, std::string& file) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + colon) return false;
  slot = static_cast<int>(value);
  file = text.substr(colon + 1);
  return !file.empty();
}

int usage(const char* self) {
  fprintf(stderr,
          "usage: %s [--nam-amp SLOT:FILE.nam] [--nam-drive SLOT:FILE.nam] [--ir SLOT:FILE.wav] INPUT.wav OUTPUT.wav "
          "[NODE_LINES]\n",
          self);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  struct SlotFile {
    std::string option;
    int slot;
    std::string file;
  };
  std::vector<SlotFile> slotFiles;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--nam-amp" || arg == "--nam-drive" || arg == "--ir") {
      SlotFile put{arg, 0, ""};
      if (i + 1 >= argc || !slotArgument(argv[++i], put.slot, put.file)) return usage(argv[0]);
      slotFiles.push_back(put);
    } else if (arg.rfind("--", 0) == 0) {
      return usage(argv[0]);
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) return usage(argv[0]);

  if (sched_getaffinity(0, sizeof renderProcessors, &renderProcessors) == 0)
    NamPlayer::setWorkerStartHook(&workerRunsAnywhere);
  OfflineUnit unit;
  if (!unit.ready()) return 1;
  for (const SlotFile& put : slotFiles) {
    const bool ok = put.option == "--ir" ? unit.putImpulseResponse(put.slot, put.file)
                                         : unit.putModel(put.option == "--nam-amp", put.slot, put.file);
    if (!ok) return 1;
  }
  std::vector<Section> sections(1);
  if (positional.size() == 3) {
    if (!readScript(positional[2], sections)) return 1;
    if (!applySection(unit, sections[0], positional[2])) return 1;
  }

  WavFileCodec codec(positional[0], positional[1], WavFileCodec::Play::Offline);
  if (!unit.attach(codec)) return 1;
  const auto start = std::chrono::steady_clock::now();
  size_t next = 1;
  for (;;) {
    for (; next < sections.size() && sections[next].block <= unit.blocks(); ++next)
      if (!applySection(unit, sections[next], positional[2])) return 1;
    if (!unit.step() && codec.inputEnded()) break;
  }
  codec.close();
  for (; next < sections.size(); ++next)
    printf("W (%s): %s: the lines at %.3f s lie beyond the end of the input\n", TAG, positional[2].c_str(),
           static_cast<double>(sections[next].block) / 3000.0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (codec.outputFailed()) return 1;
  const double audio = static_cast<double>(unit.blocks()) * 16 / 48000;
  printf("I (%s): %zu buffers (%.3f s of audio), %zu compile passes, in %.3f s (%.0fx real time)\n", TAG,
         unit.blocks(), audio, unit.compilePasses(), seconds, seconds > 0 ? audio / seconds : 0.0);
  return 0;
}
