// moonvale-tool opl render: writes at chip samples into the synthesiser.
// The reference here applies, before each sample n, every not yet applied
// write whose SAMPLE is at most n, scanning the file's lines in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/opl2_synth.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/wav_read.h"

namespace {

struct Write {
  uint64_t sample;
  uint8_t reg;
  uint8_t value;
};

// Plain and slow on purpose-free rules: time moves one sample at a time and the list is rescanned
// from its top, so lines out of time order need no sorting. With {3000, ...} before {2000, ...},
// the scan at n = 2000 passes over the first and applies the second.
std::vector<int16_t> reference(const std::vector<Write>& writes, uint64_t length) {
  pc::Opl2Synth synth;
  std::vector<bool> applied(writes.size(), false);
  std::vector<int16_t> out(length);
  for (uint64_t n = 0; n < length; ++n) {
    for (size_t i = 0; i < writes.size(); ++i) {
      // The flag keeps a write from going in again at later samples, where its time is still at
      // most n. Writes that share a sample go in by list position, so the last one to a register
      // wins.
      if (!applied[i] && writes[i].sample <= n) {
        synth.write(writes[i].reg, writes[i].value);
        applied[i] = true;
      }
    }
    // One sample per call, so that a write can land between any two samples.
    synth.generate(&out[n], 1);
  }
  return out;
}

// A held sine on channel 0, set up at sample `at`.
std::vector<Write> tone(uint64_t at) {
  // The modulator (0x40) is turned down fully, which leaves the carrier's plain sine. The last
  // write holds the key-on bit, 0x20: 0x32 starts the note, and 0x12 elsewhere releases it at the
  // same pitch.
  return {{at, 0x20, 0x21}, {at, 0x23, 0x21}, {at, 0x40, 0x3F}, {at, 0x43, 0x00},
          {at, 0x60, 0xF0}, {at, 0x63, 0xF0}, {at, 0xA0, 0x41}, {at, 0xB0, 0x32}};
}

std::vector<Write> operator+(std::vector<Write> a, const std::vector<Write>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The two forms also vary the spacing and the trailing comment, so both runs test the line reader.
// SAMPLE stays decimal in either form.
std::string as_text(const std::vector<Write>& writes, bool hex) {
  std::string s = "# SAMPLE REG VAL\n\n";
  char line[64];
  for (const Write& w : writes) {
    std::snprintf(line, sizeof line, hex ? "%llu 0x%02X 0x%02x   # a write\n" : "%llu\t%u %u\n",
                  static_cast<unsigned long long>(w.sample), w.reg, w.value);
    s += line;
  }
  return s;
}

struct Rendered {
  int status = -1;
  std::string err;
  test::WavFile wav;
};

// A new directory for each call means that out.wav cannot come from an earlier run. It is read
// even after a failure, because the test of bad lines expects `wav.ok` to be false then.
Rendered render(const std::string& text) {
  test::TempDir dir;
  const auto path = dir.write("writes.txt", text);
  const test::ProcessResult r = test::run_tool({"opl", "render", path.string(), (dir.path() / "out.wav").string()});
  Rendered out;
  out.status = r.exit_status;
  out.err = r.err;
  out.wav = test::read_wav(dir.path() / "out.wav");
  return out;
}

TEST(OplTool, WritesAtSampleNAreAppliedBeforeSampleNInFileOrder) {
  struct Case {
    const char* what;
    std::vector<Write> writes;
  };
  const Case cases[] = {
      {"a tone from sample 0, turned down at 1000", tone(0) + std::vector<Write>{{1000, 0x43, 0x20}}},
      {"a tone from sample 777", tone(777)},
      {"lines out of time order", std::vector<Write>{{3000, 0xB0, 0x12}, {2000, 0xA0, 0x98}} + tone(5)},
      // The same writes at one sample in two orders: the last one decides
      // whether the note sounds on.
      {"key-off, then key-on", tone(100) + std::vector<Write>{{4000, 0xB0, 0x12}, {4000, 0xB0, 0x32}}},
      {"key-on, then key-off", tone(100) + std::vector<Write>{{4000, 0xB0, 0x32}, {4000, 0xB0, 0x12}}},
  };
  // The latest write is at 4000, so 2000 samples remain in which its effect can show.
  const uint64_t length = 6000;
  std::vector<std::vector<int16_t>> outputs;
  for (const Case& c : cases) {
    for (bool hex : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (hex ? ", hex" : ", decimal"));
      const Rendered r = render(as_text(c.writes, hex) + "end " + std::to_string(length) + "\n");
      ASSERT_EQ(r.status, 0) << r.err;
      ASSERT_TRUE(r.wav.ok);
      EXPECT_EQ(r.wav.rate_hz, 49716u);
      EXPECT_EQ(r.wav.channels, 1u);
      EXPECT_TRUE(r.wav.samples == reference(c.writes, length));
      // Kept once per case, so that an index here is the index in `cases`: 3 and 4 are the two key
      // orders. A case added before them moves these numbers.
      if (!hex) outputs.push_back(r.wav.samples);
    }
  }
  EXPECT_NE(outputs[3], outputs[4]);  // file order at one sample matters
}

TEST(OplTool, EndGivesTheLength) {
  struct Case {
    std::string tail;
    size_t samples;
  };
  // Length 0 still has to give a readable WAV. Without an end line the total is 103431 samples;
  // the tail of 99431 is one less than 2 x 49716, the rounded rate in the header.
  const Case cases[] = {
      {"end 0\n", 0},
      {"end 123\n", 123},
      {"end 0x100   # hex too\n# comments after it are fine\n\n", 256},
      {"end 500\n", 500},  // writes past the end are never heard
      {"", 4000 + 99431},  // without: the last write's sample plus 2 s
  };
  for (const Case& c : cases) {
    const Rendered r = render(as_text(tone(0) + std::vector<Write>{{4000, 0xB0, 0x12}}, false) + c.tail);
    ASSERT_EQ(r.status, 0) << c.tail << r.err;
    ASSERT_TRUE(r.wav.ok);
    EXPECT_EQ(r.wav.samples.size(), c.samples) << c.tail;
  }
}

TEST(OplTool, BadLinesNameTheLineAndLeaveNoFile) {
  struct Case {
    std::string text;
    int line;
  };
  const Case cases[] = {
      {"0 0x20 1\n12 0x20\n", 2},
      {"# c\nx 1 2\n", 2},
      {"1 256 0\n", 1},
      {"1 1 0x100\n", 1},
      {"\n\n-1 2 3\n", 3},
      {"1 2 3 4\n", 1},
      {"1 0xZZ 3\n", 1},
      {"end\n", 1},
      {"end 5\n1 2 3\n", 2},
      {"end 5\nend 6\n", 2},
      {"99999999999999999999 1 1\n", 1},
  };
  for (const Case& c : cases) {
    const Rendered r = render(c.text);
    EXPECT_EQ(r.status, 1) << c.text;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Searched for rather than compared whole, since the temporary directory's path may stand
    // before the file name.
    EXPECT_NE(r.err.find("writes.txt:" + std::to_string(c.line) + ": "), std::string::npos) << c.text << r.err;
    EXPECT_FALSE(r.wav.ok) << c.text;
  }
}

}  // namespace
