#include "effects/nam/NeuralModel.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "effects/nam/Lstm.h"
#include "effects/nam/ModelFile.h"
#include "effects/nam/WaveNet.h"
#include "porting/LogText.h"

namespace NeuralAudio {

namespace {

const char* TAG = "NeuralModel";

// The level an interface delivers at full scale and the loudness the unit plays models at.
constexpr double kInterfaceLevelDbu = 12.0;
constexpr double kTargetLoudnessDb = -18.0;

// The caller may hand over only the extension, ".nam", which the path library reads as a file
// name without one; so the name's ending is compared instead.
bool isNamFile(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.size() < 4) return false;
  name = name.substr(name.size() - 4);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == ".nam";
}

bool readAll(std::istream& stream, std::string& text, std::string& error) {
  char chunk[65536];
  while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
    text.append(chunk, static_cast<size_t>(stream.gcount()));
    if (text.size() > ModelLimits::kMaxTextBytes) {
      error = "the model text is too large";
      return false;
    }
  }
  if (stream.bad()) {
    error = "the model text could not be read";
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<NeuralModel> NeuralModel::CreateFromStream(std::istream& stream, std::filesystem::path path,
                                                           const ModelOptions& options) {
  std::string error;
  try {
    std::string text;
    ModelFile file;
    if (!isNamFile(path)) {
      error = path.string();
      error.append(" is not a .nam model");
    } else if (options.maxBlockSize < 1 || options.maxBlockSize > kMaxBlockSizeLimit) {
      error = "block size " + std::to_string(options.maxBlockSize) + " is outside 1.." +
              std::to_string(kMaxBlockSizeLimit);
    } else if (readAll(stream, text, error) && parseModelFile(text, file, error)) {
      std::unique_ptr<NeuralModel> model;
      if (file.architecture == ModelFile::Architecture::WaveNet) {
        model = std::make_unique<WaveNetModel>(file, options);
      } else {
        model = std::make_unique<LstmModel>(file, options);
      }
      model->sampleRate_ = file.sampleRate;
      model->inputAdjustmentDb_ =
          file.inputLevelDbu ? static_cast<float>(kInterfaceLevelDbu - *file.inputLevelDbu) : 0.0f;
      model->outputAdjustmentDb_ =
          file.loudness ? static_cast<float>(kTargetLoudnessDb - *file.loudness) : 0.0f;
      return model;
    }
  } catch (const std::exception& e) {
    error = std::string("the model could not be built: ") + e.what();
  } catch (...) {
    error = "the model could not be built";
  }
  // The error quotes the file's own bytes (its architecture name, the parser's "last read"), which
  // come from whoever uploaded it.
  std::printf("ERROR (%s): Model refused: %s\n", TAG, logText(error).c_str());
  return nullptr;
}

}  // namespace NeuralAudio
