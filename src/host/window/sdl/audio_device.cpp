/*
 * Opens SDL's default audio output and lets its callback pull samples from an AudioStream. open()
 * starts by closing what was open, and its failures after the subsystem has started go through
 * close(), so nothing stays half open.
 */
#include "host/window/sdl/audio_device.h"

#include <SDL.h>

#include <span>

namespace host::window {

namespace {

// SDL gives the length in bytes: 256 stereo frames of 16-bit samples are 1024 bytes, so 512 values
// are pulled.
void feed(void* userdata, Uint8* bytes, int len) {
  auto* stream = static_cast<AudioStream*>(userdata);
  const size_t values = static_cast<size_t>(len) / sizeof(int16_t);
  stream->pull(std::span<int16_t>(reinterpret_cast<int16_t*>(bytes), values));
}

std::string one_line(const char* text) {
  std::string s = text && *text ? text : "unknown error";
  for (char& c : s) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

}  // namespace

bool AudioDevice::open(AudioStream& stream, std::string* error) {
  close();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = "no audio driver (" + one_line(SDL_GetError()) + ")";
    return false;
  }
  subsystem_ = true;
  const char* driver = SDL_GetCurrentAudioDriver();
  // A driver that lists no output at all has nothing to open (and some
  // would only print their own complaints trying).
  if (SDL_GetNumAudioDevices(0) == 0) {
    // The message is built before close(), while the audio subsystem is still up.
    if (error) *error = "no audio output device" + (driver ? " on " + std::string(driver) : std::string());
    close();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kAudioRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = kAudioChannels;
  want.samples = kBufferFrames;
  want.callback = &feed;
  want.userdata = &stream;
  SDL_AudioSpec have{};
  // With no changes allowed (the last 0), SDL converts to the wanted format itself, so feed() can
  // rely on 16-bit samples.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    if (error) {
      *error = "cannot open an audio device" + (driver ? " on " + std::string(driver) : std::string()) + " (" +
               one_line(SDL_GetError()) + ")";
    }
    close();
    return false;
  }
  device_ = id;
  driver_ = driver ? driver : "";
  buffer_frames_ = have.samples;
  // SDL opens devices paused; the callback starts pulling real sound here.
  SDL_PauseAudioDevice(id, 0);
  return true;
}

// The device goes before its subsystem. Each step checks and resets its own member, so a repeated
// call does nothing.
void AudioDevice::close() {
  if (device_ != 0) {
    SDL_CloseAudioDevice(device_);
    device_ = 0;
  }
  if (subsystem_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }
}

}  // namespace host::window
