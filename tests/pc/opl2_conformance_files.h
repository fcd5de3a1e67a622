// opl2_conformance_files.h - reading the OPL2 conformance set: register
// streams (`TICK REG VAL` a line, `#` comments, `end N`, the format
// `moonvale-tool opl render` reads) and the chip's output as 16-bit mono
// WAV files. Bad input gives a message, never a crash or a read outside the
// file's bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace opl2_conformance {

struct Write {
  uint64_t tick;
  uint8_t reg;
  uint8_t value;
};

struct Stream {
  std::vector<Write> writes;  // in file order
  uint64_t samples = 0;       // from the `end` line
};

// A decimal or 0x-hex number no larger than `max`.
inline std::optional<uint64_t> parse_number(const std::string& text, uint64_t max) {
  size_t i = 0;
  uint64_t base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  if (i >= text.size()) return std::nullopt;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    uint64_t d = 99;
    if (c >= '0' && c <= '9') d = static_cast<uint64_t>(c - '0');
    if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<uint64_t>(c - 'a' + 10);
    if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<uint64_t>(c - 'A' + 10);
    if (d >= base || v > (max - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

// The stream in `text`; on bad input, nullopt and *error says which line.
inline std::optional<Stream> parse_stream(const std::string& text, std::string* error) {
  constexpr uint64_t kMaxSamples = 1u << 24;  // 5.6 minutes: far more than any stream of the set
  Stream s;
  bool ended = false;
  std::istringstream in(text);
  std::string line;
  for (size_t number = 1; std::getline(in, line); ++number) {
    const std::string where = "line " + std::to_string(number) + ": ";
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    if (f.empty()) continue;
    if (ended) {
      *error = where + "nothing may follow 'end'";
      return std::nullopt;
    }
    if (f[0] == "end") {
      const auto n = f.size() == 2 ? parse_number(f[1], kMaxSamples) : std::nullopt;
      if (!n) {
        *error = where + "expected 'end SAMPLES'";
        return std::nullopt;
      }
      s.samples = *n;
      ended = true;
      continue;
    }
    const auto tick = f.size() == 3 ? parse_number(f[0], kMaxSamples) : std::nullopt;
    const auto reg = f.size() == 3 ? parse_number(f[1], 255) : std::nullopt;
    const auto value = f.size() == 3 ? parse_number(f[2], 255) : std::nullopt;
    if (!tick || !reg || !value) {
      *error = where + "expected 'TICK REG VAL' (REG and VAL 0-255)";
      return std::nullopt;
    }
    s.writes.push_back({*tick, static_cast<uint8_t>(*reg), static_cast<uint8_t>(*value)});
  }
  if (!ended) {
    *error = "no 'end' line";
    return std::nullopt;
  }
  return s;
}

// The samples of a mono 16-bit PCM WAV file's bytes; on bad input, nullopt
// and *error says what is wrong.
inline std::optional<std::vector<int16_t>> parse_wav(const std::string& bytes, std::string* error) {
  const auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + k])) << (8 * k);
    return v;
  };
  const auto u16 = [&](size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    *error = "not a RIFF WAVE file";
    return std::nullopt;
  }
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = u32(at + 4);
    const size_t body = at + 8;
    if (size > bytes.size() - body) {
      *error = "chunk '" + bytes.substr(at, 4) + "' runs past the end of the file";
      return std::nullopt;
    }
    if (bytes.compare(at, 4, "fmt ") == 0) {
      if (size < 16 || u16(body) != 1 || u16(body + 2) != 1 || u16(body + 14) != 16) {
        *error = "want 16-bit mono PCM";
        return std::nullopt;
      }
      have_format = true;
    } else if (bytes.compare(at, 4, "data") == 0) {
      if (!have_format) {
        *error = "data before the format chunk";
        return std::nullopt;
      }
      std::vector<int16_t> samples(size / 2);
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(u16(body + 2 * i));
      return samples;
    }
    at = body + size + (size & 1);
  }
  *error = "no data chunk";
  return std::nullopt;
}

inline std::optional<std::string> read_file(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return std::nullopt;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    *error = "cannot read " + path;
    return std::nullopt;
  }
  return bytes.str();
}

}  // namespace opl2_conformance
