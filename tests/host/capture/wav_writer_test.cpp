// WAV files: the header's fields for any rate and channel count, the
// samples little-endian after it, and nothing under the final name unless
// the file was finished.
#include "host/capture/wav_writer.h"

#include <cmath>

#include "host/capture/chip_wav_writer.h"
#include "support/wav_read.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::filesystem::path& p) {
  // Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
  // cannot be opened reads as no bytes at all.
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le32(const Bytes& b, size_t at) {
  // Built by shifts, so the result does not depend on the host's byte order. The top byte is
  // widened first because a promoted int shifted by 24 could run into the sign bit. There is no
  // bounds check: callers make sure of the size beforehand.
  return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24));
}
uint16_t le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
std::string tag(const Bytes& b, size_t at) { return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4); }

// Files in the folder other than `keep` (temporaries left behind).
std::vector<std::string> others(const std::filesystem::path& dir, const std::string& keep = "") {
  std::vector<std::string> names;
  // Lists one level only, and folders as well as files; the failure test counts on seeing its
  // folder here.
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename() != keep) names.push_back(e.path().filename().string());
  }
  return names;
}

TEST(WavWriter, HeaderFieldsAndSamples) {
  struct Case {
    uint32_t rate;
    uint16_t channels;
    size_t frames;
  };
  // The rows include a frame count that splits unevenly (4801 into 2400 and 2401), six channels,
  // and no frames at all, which must still give a complete 44-byte header.
  const Case cases[] = {{49716, 1, 1000}, {48000, 2, 4801}, {8000, 6, 3}, {44100, 2, 0}, {96000, 1, 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz x " + std::to_string(c.channels));
    test::TempDir dir;
    const std::filesystem::path path = dir.path() / "out.wav";
    std::vector<int16_t> samples(c.frames * c.channels);
    // The unsigned sum wraps and the cast keeps the low 16 bits, so values of both signs turn up:
    // -30000, -22081 and so on up to 25433, then -32184 at index 8.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 7919 - 30000);
    host::WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open(path.string(), c.rate, c.channels, &error)) << error;
    // In two pieces: the header is fixed up at close.
    const size_t half = c.frames / 2;
    EXPECT_TRUE(wav.write(samples.data(), half));
    // The count is in frames but the pointer moves in samples, hence the multiplication: for 4801
    // stereo frames the second write starts at sample 4800 and takes 2401 frames.
    EXPECT_TRUE(wav.write(samples.data() + half * c.channels, c.frames - half));
    EXPECT_EQ(wav.frames_written(), c.frames);
    ASSERT_TRUE(wav.close(&error)) << error;

    const Bytes b = read_file(path);
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
    // An assertion, since the reads below index the bytes unchecked. 4801 stereo frames are 19204
    // data bytes, so the file has 19248.
    ASSERT_EQ(b.size(), 44u + data_bytes);
    EXPECT_EQ(tag(b, 0), "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes, hence 36.
    EXPECT_EQ(le32(b, 4), 36u + data_bytes);
    EXPECT_EQ(tag(b, 8), "WAVE");
    EXPECT_EQ(tag(b, 12), "fmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1u);  // PCM
    EXPECT_EQ(le16(b, 22), c.channels);
    EXPECT_EQ(le32(b, 24), c.rate);
    // Bytes per second, then bytes per frame: 48000 Hz stereo gives 192000 and 4.
    EXPECT_EQ(le32(b, 28), c.rate * 2u * c.channels);
    EXPECT_EQ(le16(b, 32), 2u * c.channels);
    EXPECT_EQ(le16(b, 34), 16u);
    EXPECT_EQ(tag(b, 36), "data");
    EXPECT_EQ(le32(b, 40), data_bytes);
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(static_cast<int16_t>(le16(b, 44 + 2 * i)), samples[i]) << "sample " << i;
    }
    EXPECT_TRUE(others(dir.path(), "out.wav").empty());
  }
}

TEST(WavWriter, NothingUnderTheFinalNameUntilClosed) {
  test::TempDir dir;
  const std::filesystem::path path = dir.path() / "song.wav";
  // Puts 13 bytes under the final name first, so the test can tell an untouched file from a
  // replaced or deleted one.
  dir.write("song.wav", std::string("an older file"));
  const int16_t samples[4] = {1, 2, 3, 4};
  {
    host::WavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open(path.string(), 48000, 2, &error)) << error;
    wav.write(samples, 2);
    // Until close the old file stands as it was.
    EXPECT_EQ(read_file(path), Bytes({'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r', ' ', 'f', 'i', 'l', 'e'}));
    // Destroyed unclosed: abandoned, the temporary removed.
  }
  EXPECT_EQ(read_file(path).size(), 13u);
  EXPECT_TRUE(others(dir.path(), "song.wav").empty());
}

TEST(WavWriter, FailuresAreOneLineNamingTheFile) {
  test::TempDir dir;
  // A folder already holds the wanted name, so no file can take its place.
  std::filesystem::create_directories(dir.path() / "folder.wav");
  struct Case {
    std::string path;
    uint32_t rate;
    uint16_t channels;
  };
  const Case cases[] = {
      {(dir.path() / "missing" / "out.wav").string(), 48000, 2},
      {(dir.path() / "folder.wav").string(), 48000, 2},
      {(dir.path() / "zero.wav").string(), 0, 2},
      {(dir.path() / "none.wav").string(), 48000, 0},
  };
  for (const Case& c : cases) {
    host::WavWriter wav;
    std::string error;
    EXPECT_FALSE(wav.open(c.path, c.rate, c.channels, &error)) << c.path;
    // The message must hold the path exactly as it was passed to open.
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(wav.is_open());
  }
  // The folder made above is the only entry allowed: a refused open leaves no temporary, no empty
  // file and no newly made parent folder.
  EXPECT_EQ(others(dir.path()), std::vector<std::string>{"folder.wav"});
}

TEST(WavChipWriter, NativeAsItIsAnd48kAtTheExactLength) {
  struct Case {
    host::ChipWavWriter::Form form;
    size_t samples;
    size_t piece;
  };
  const Case cases[] = {{host::ChipWavWriter::Form::kNative, 12345, 1000},
                        {host::ChipWavWriter::Form::kStereo48k, 49716, 710},
                        {host::ChipWavWriter::Form::kStereo48k, 1, 1},
                        {host::ChipWavWriter::Form::kStereo48k, 100000, 4096},
                        {host::ChipWavWriter::Form::kStereo48k, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.samples) + " samples");
    test::TempDir dir;
    std::vector<int16_t> chip(c.samples);
    // Runs from -10000 to 9999. The subtraction wraps in size_t and the cast brings back the
    // negative value.
    for (size_t i = 0; i < chip.size(); ++i) chip[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
    host::ChipWavWriter wav;
    std::string error;
    ASSERT_TRUE(wav.open((dir.path() / "chip.wav").string(), c.form, &error)) << error;
    // With no samples the loop does not run, and close must still produce a readable file.
    for (size_t at = 0; at < chip.size(); at += c.piece) wav.add(chip.data() + at, std::min(c.piece, chip.size() - at));
    ASSERT_TRUE(wav.close(&error)) << error;
    const test::WavFile w = test::read_wav(dir.path() / "chip.wav");
    ASSERT_TRUE(w.ok);
    if (c.form == host::ChipWavWriter::Form::kNative) {
      // The header holds whole numbers, so the chip's 49715.92 Hz is stored as 49716.
      EXPECT_EQ(w.rate_hz, 49716u);
      EXPECT_EQ(w.channels, 1u);
      EXPECT_TRUE(w.samples == chip);
    } else {
      EXPECT_EQ(w.rate_hz, 48000u);
      EXPECT_EQ(w.channels, 2u);
      // Exact, unlike the two frames of slack in the resampler's own test: 1 sample gives 0.97, so
      // 1 frame, and 100000 give 96548.56, so 96549.
      EXPECT_EQ(w.frames(), static_cast<size_t>(std::llround(c.samples * 48000.0 / (1193182.0 / 24))));
    }
  }
}

}  // namespace
