#include "host/capture/recorder.h"

#include <cstdio>
#include <filesystem>

#include "host/capture/ffmpeg_pipe.h"
#include "host/capture/file_kind.h"
#include "host/capture/png_sequence_writer.h"
#include "host/capture/y4m_writer.h"

namespace host {

std::optional<VideoFormat> parse_video_format(const std::string& path) {
  const std::string ext = lower_extension(path);
  if (ext.empty()) return VideoFormat::kPngFolder;
  if (ext == ".y4m") return VideoFormat::kY4m;
  if (ext == ".mkv" || ext == ".mp4") return VideoFormat::kFfmpeg;
  return std::nullopt;
}

VideoFormat video_format_for(const std::string& path) {
  return parse_video_format(path).value_or(VideoFormat::kPngFolder);
}

FrameRate video_rate(int fps) {
  if (fps == 60) return {60, 1};
  return {pc::VgaTiming::kDotClockHz, pc::VgaTiming::kDotsPerLine * pc::VgaTiming::kLinesPerFrame};
}

uint64_t frame_for_60(uint64_t m) {
  const uint64_t num = pc::VgaTiming::kDotClockHz;
  const uint64_t den = pc::VgaTiming::kDotsPerLine * pc::VgaTiming::kLinesPerFrame * 60;
  return static_cast<uint64_t>(static_cast<unsigned __int128>(m) * num / den);
}

Recorder::Recorder() = default;
Recorder::~Recorder() { abandon(); }

bool Recorder::open(const RecordOptions& options, std::string* error) {
  abandon();
  options_ = options;
  error_.clear();
  started_ = false;
  held_ = false;
  frames_ = 0;
  regs_.fill(0);
  reg_written_.fill(false);
  if (!options.audio_path.empty()) {
    wav_ = std::make_unique<ChipWavWriter>();
    if (!wav_->open(options.audio_path, ChipWavWriter::Form::kStereo48k, error)) {
      wav_.reset();
      return false;
    }
  }
  if (!options.video_path.empty()) {
    const VideoFormat format = video_format_for(options.video_path);
    const bool native = options.video_width == 0;
    if (native && format != VideoFormat::kPngFolder) {
      if (error) *error = "cannot record to " + options.video_path + ": --video-size native is for a folder of PNG files";
      abandon();
      return false;
    }
    const FrameRate rate = video_rate(options.video_fps);
    bool ok = false;
    std::unique_ptr<VideoSink> sink;
    if (format == VideoFormat::kY4m) {
      auto y4m = std::make_unique<Y4mWriter>();
      ok = y4m->open(options.video_path, options.video_width, options.video_height, rate, options.chroma420, error);
      sink = std::move(y4m);
    } else if (format == VideoFormat::kFfmpeg) {
      // With sound recorded, the .mkv / .mp4 carries it too.
      auto ff = std::make_unique<FfmpegPipe>();
      FfmpegPipe::Settings settings;
      settings.width = options.video_width;
      settings.height = options.video_height;
      settings.rate = rate;
      settings.wav_path = options.audio_path;
      settings.quality = options.quality;
      ok = ff->open(options.video_path, settings, error);
      sink = std::move(ff);
    } else {
      auto png = std::make_unique<PngSequenceWriter>();
      ok = png->open(options.video_path, options.video_width, options.video_height, error);
      sink = std::move(png);
    }
    if (!ok) {
      abandon();
      return false;
    }
    video_ = std::make_unique<VideoPipeline>(std::move(sink));
  }
  if (!options.opl_path.empty()) {
    if (!dro_.open(options.opl_path, error)) {
      abandon();
      return false;
    }
    dro_open_ = true;
  }
  open_ = options.any();
  return true;
}

void Recorder::fail(const std::string& why) {
  if (error_.empty()) error_ = why;
  abandon();
}

void Recorder::event(pc::Machine& machine, const pc::MachineEvent& e) {
  if (!open_ || e.kind != pc::MachineEvent::Kind::kOpl) return;
  const uint8_t reg = static_cast<uint8_t>(e.value);
  const uint8_t value = static_cast<uint8_t>(e.value2);
  regs_[reg] = value;
  reg_written_[reg] = true;
  if (started_ && dro_open_) dro_.write(machine.clock().cycles(), reg, value);
}

void Recorder::audio(const int16_t* samples, size_t n) {
  // Samples before the first recorded refresh belong to the skipped part.
  // A write that fails gives the recording up there and then (the show is
  // stopped at the next refresh), naming the file that failed.
  if (open_ && started_ && wav_ && !wav_->add(samples, n)) fail(wav_->error());
}

void Recorder::begin(pc::Machine& machine, uint64_t frame_index) {
  started_ = true;
  first_frame_ = frame_index;
  if (dro_open_) {
    const uint64_t now = machine.clock().cycles();
    dro_.set_start(now);
    // A capture that starts late begins with the chip's registers as they
    // stand, so that it plays from the same state.
    for (int r = 0; r < 256; ++r) {
      if (reg_written_[static_cast<size_t>(r)]) dro_.write(now, static_cast<uint8_t>(r), regs_[static_cast<size_t>(r)]);
    }
  }
}

// The picture as the monitor shows it; the video pipeline scales it.
const pc::Image& Recorder::prepare(pc::Machine& machine, uint64_t frame_index) {
  machine.vga().scan_out(picture_, frame_index);
  return picture_;
}

void Recorder::put(const pc::Image& frame) {
  if (!video_->write_frame(frame)) {
    fail(video_->failed() ? video_->error() : "cannot record to " + options_.video_path + ": a frame could not be written");
    return;
  }
  ++frames_;
}

void Recorder::refresh(pc::Machine& machine, uint64_t frame_index) {
  if (!open_) return;
  if (!started_) {
    if (machine.clock().cycles() < start_cycle_) return;
    begin(machine, frame_index);
  }
  if (video_) {
    if (options_.video_fps == 60) {
      // Output frame m (due at m / 60 s) shows the emulated frame on screen
      // then; it is written once that moment has passed, at the next
      // emulated refresh, so the recording never runs past the show's end.
      if (held_) {
        while (open_ && first_frame_ + frame_for_60(frames_) == held_frame_) put(held_picture_);
        held_ = false;
      }
      if (open_ && first_frame_ + frame_for_60(frames_) == frame_index) {
        const pc::Image& frame = prepare(machine, frame_index);
        held_picture_ = frame;
        held_frame_ = frame_index;
        held_ = true;
      }
    } else {
      put(prepare(machine, frame_index));
    }
  }
  if (open_ && wav_ && wav_->chip_samples() >= ChipWavWriter::max_chip_samples(ChipWavWriter::Form::kStereo48k)) {
    fail("cannot record to " + options_.audio_path + ": the sound is too long for a WAV file");
  }
}

bool Recorder::close(const pc::Machine& machine, std::string* error) {
  if (!open_) {
    if (error) *error = error_;
    return error_.empty();
  }
  // The pictures first (the likeliest to fail), the sound last; after a
  // failure the files not yet complete are given up.
  std::string why;
  bool ok = true;
  // A video that carries the sound reads it from the finished WAV, so the
  // WAV is completed first; should the video then fail, the WAV made for
  // it goes too.
  const bool sound_first = video_ && wav_ && video_->takes_sound();
  if (sound_first) {
    ok = wav_->close(&why);
    wav_.reset();
  }
  if (video_) {
    if (ok) {
      ok = video_->close(&why);
      std::error_code ec;
      if (!ok && sound_first && std::filesystem::is_regular_file(options_.audio_path, ec)) {
        std::remove(options_.audio_path.c_str());
      }
    }
    video_.reset();
  }
  if (ok && dro_open_) {
    dro_open_ = false;
    ok = dro_.close(started_ ? machine.clock().cycles() : 0, &why);
  }
  if (ok && wav_) {
    ok = wav_->close(&why);
    wav_.reset();
  }
  if (!ok) {
    error_ = why;
    if (error) *error = why;
  }
  abandon();
  return ok;
}

void Recorder::abandon() {
  wav_.reset();  // a writer destroyed without close() removes its temporary
  if (video_) {
    video_->abandon();
    video_.reset();
  }
  if (dro_open_) {
    dro_.abandon();
    dro_open_ = false;
  }
  open_ = false;
}

}  // namespace host
