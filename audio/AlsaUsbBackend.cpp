#include "audio/AlsaUsbBackend.h"

#include <alsa/asoundlib.h>
#include <cstdio>
#include <cstring>

namespace {
constexpr const char* TAG = "Alsa";

snd_pcm_t* pcm(UsbAudioBackend::Stream* stream) { return reinterpret_cast<snd_pcm_t*>(stream); }

// The ranges a freshly opened stream offers.
void print_supported_configurations(snd_pcm_t* handle, char const* label) {
  snd_pcm_hw_params_t* params;
  snd_pcm_hw_params_alloca(&params);
  if (snd_pcm_hw_params_any(handle, params) < 0) return;
  unsigned rateMin = 0, rateMax = 0, channelsMin = 0, channelsMax = 0;
  snd_pcm_uframes_t bufferMin = 0, bufferMax = 0;
  snd_pcm_hw_params_get_rate_min(params, &rateMin, nullptr);
  snd_pcm_hw_params_get_rate_max(params, &rateMax, nullptr);
  snd_pcm_hw_params_get_channels_min(params, &channelsMin);
  snd_pcm_hw_params_get_channels_max(params, &channelsMax);
  snd_pcm_hw_params_get_buffer_size_min(params, &bufferMin);
  snd_pcm_hw_params_get_buffer_size_max(params, &bufferMax);
  printf("I (%s): %s supported configurations:\n", TAG, label);
  printf("I (%s): Sample rate: %u - %u Hz\n", TAG, rateMin, rateMax);
  printf("I (%s): Channels: %u - %u\n", TAG, channelsMin, channelsMax);
  printf("I (%s): Buffer size: %lu - %lu frames\n", TAG, static_cast<unsigned long>(bufferMin),
         static_cast<unsigned long>(bufferMax));
}
}  // namespace

AlsaUsbBackend::AlsaUsbBackend(AlsaUsbNames names) : names_(std::move(names)) {}

bool AlsaUsbBackend::cardListed() {
  FILE* file = fopen(names_.cardsFile.c_str(), "r");
  if (file == nullptr) return false;
  char line[256];
  bool found = false;
  while (!found && fgets(line, sizeof(line), file) != nullptr)
    found = strstr(line, names_.cardName.c_str()) != nullptr;
  fclose(file);
  return found;
}

int AlsaUsbBackend::openStream(bool capture, Stream** stream) {
  *stream = nullptr;
  const char* device = capture ? names_.captureDevice.c_str() : names_.playbackDevice.c_str();
  snd_pcm_t* handle = nullptr;
  int err = snd_pcm_open(&handle, device, capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                         SND_PCM_NONBLOCK);
  if (err < 0) {
    printf(capture ? "ERROR (%s): unable to open pcm device for capture: %s\n\n"
                   : "ERROR (%s): unable to open pcm device for playback: %s\n\n",
           TAG, snd_strerror(err));
    return err;
  }
  *stream = reinterpret_cast<Stream*>(handle);
  print_supported_configurations(handle, capture ? "capture" : "playback");

  snd_pcm_hw_params_t* params;
  snd_pcm_hw_params_alloca(&params);
  unsigned rate = 48000;
  snd_pcm_uframes_t period = 32;
  snd_pcm_uframes_t buffer = 256;
  const char* failure = nullptr;
  if ((err = snd_pcm_hw_params_any(handle, params)) < 0)
    failure = "ERROR (%s): cannot initialize hardware parameter structure: %s\n\n";
  else if ((err = snd_pcm_hw_params_set_access(handle, params, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0)
    failure = "ERROR (%s): cannot set access type: %s\n\n";
  else if ((err = snd_pcm_hw_params_set_format(handle, params, SND_PCM_FORMAT_S32_LE)) < 0)
    failure = "ERROR (%s): cannot set sample format: %s\n\n";
  else if ((err = snd_pcm_hw_params_set_rate_near(handle, params, &rate, nullptr)) < 0)
    failure = "ERROR (%s): cannot set sample rate: %s\n\n";
  else if ((err = snd_pcm_hw_params_set_channels(handle, params, 2)) < 0)
    failure = "ERROR (%s): cannot set channel count: %s\n\n";
  else if ((err = snd_pcm_hw_params_set_period_size_near(handle, params, &period, nullptr)) < 0)
    failure = "ERROR (%s): cannot set period size: %s\n\n";
  else if ((err = snd_pcm_hw_params_set_buffer_size_near(handle, params, &buffer)) < 0)
    failure = "ERROR (%s): cannot set buffer size: %s\n\n";
  else if ((err = snd_pcm_hw_params(handle, params)) < 0)
    failure = "ERROR (%s): cannot set parameters: %s\n\n";
  if (failure != nullptr) {
    printf(failure, TAG, snd_strerror(err));
    return err;
  }
  printf(capture ? "I (%s): Capture initialized successfully:\n"
                 : "I (%s): Playback initialized successfully:\n",
         TAG);
  printf("I (%s): Sample rate: %d Hz\n", TAG, static_cast<int>(rate));
  printf("I (%s): Channels: %d\n", TAG, 2);
  printf("I (%s): Buffer size: %lu frames\n", TAG, static_cast<unsigned long>(buffer));
  printf("I (%s): Period size: %lu frames\n", TAG, static_cast<unsigned long>(period));
  return 0;
}

void AlsaUsbBackend::closeStream(Stream* stream) {
  if (stream != nullptr) snd_pcm_close(pcm(stream));
}

int AlsaUsbBackend::delay(Stream* stream, int64_t* frames) {
  snd_pcm_sframes_t value = 0;
  int err = snd_pcm_delay(pcm(stream), &value);
  if (err == 0) *frames = value;
  return err;
}

long AlsaUsbBackend::writeFrames(Stream* stream, const int32_t* data, long frames) {
  return snd_pcm_writei(pcm(stream), data, static_cast<snd_pcm_uframes_t>(frames));
}

long AlsaUsbBackend::readFrames(Stream* stream, int32_t* data, long frames) {
  return snd_pcm_readi(pcm(stream), data, static_cast<snd_pcm_uframes_t>(frames));
}

int AlsaUsbBackend::prepare(Stream* stream) { return snd_pcm_prepare(pcm(stream)); }

bool AlsaUsbBackend::preparedOrRunning(Stream* stream) {
  snd_pcm_state_t state = snd_pcm_state(pcm(stream));
  return state == SND_PCM_STATE_PREPARED || state == SND_PCM_STATE_RUNNING;
}

int AlsaUsbBackend::setSpeed(bool playback, int value) {
  snd_ctl_t* ctl = nullptr;
  const std::string& device = playback ? names_.playbackControl : names_.captureControl;
  if (snd_ctl_open(&ctl, device.c_str(), SND_CTL_NONBLOCK) < 0) return 1;
  snd_ctl_elem_value_t* element;
  snd_ctl_elem_value_alloca(&element);
  snd_ctl_elem_value_set_numid(element, 1);
  snd_ctl_elem_value_set_integer(element, 0, value);
  if (snd_ctl_elem_write(ctl, element) < 0) {
    printf("ERROR (%s): Set PCM speed not found\n", TAG);
    snd_ctl_close(ctl);
    return 1;
  }
  snd_ctl_close(ctl);
  return 0;
}

bool AlsaUsbBackend::captureVolume(long* min, long* max, long* volume) {
  snd_mixer_t* mixer = nullptr;
  if (snd_mixer_open(&mixer, 0) < 0) return false;
  if (snd_mixer_attach(mixer, names_.mixerDevice.c_str()) < 0 ||
      snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
    snd_mixer_close(mixer);
    return false;
  }
  snd_mixer_selem_id_t* id;
  snd_mixer_selem_id_alloca(&id);
  snd_mixer_selem_id_set_index(id, 0);
  snd_mixer_selem_id_set_name(id, names_.mixerElement.c_str());
  snd_mixer_elem_t* element = snd_mixer_find_selem(mixer, id);
  if (element == nullptr) {
    printf("ERROR (%s): Controllo mixer '%s' non trovato\n\n", "Alsa USB",
           names_.mixerElement.c_str());
    snd_mixer_close(mixer);
    return false;
  }
  if (!snd_mixer_selem_has_capture_volume(element)) {
    snd_mixer_close(mixer);
    return false;
  }
  snd_mixer_selem_get_capture_volume_range(element, min, max);
  snd_mixer_selem_get_capture_volume(element, SND_MIXER_SCHN_FRONT_LEFT, volume);
  snd_mixer_close(mixer);
  return true;
}
