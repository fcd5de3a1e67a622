// fault_checks.h - what the fault tests look at after a run: the trace's
// events, the show's shutdown at its end, a DRO capture's completeness and
// what is left in a folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace faults {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct TraceEvent {
  uint64_t us = 0;
  std::string ev;  // from "ev" to the end, without conventional_peak: "ev":"pit","divisor":2130
};

inline std::vector<TraceEvent> trace_events(const std::filesystem::path& trace) {
  std::vector<TraceEvent> events;
  std::stringstream lines(read_text(trace));
  for (std::string line; std::getline(lines, line);) {
    const size_t ev = line.find("\"ev\":");
    const size_t us = line.find("\"us\":");
    if (ev == std::string::npos || us == std::string::npos) continue;
    std::string event = line.substr(ev, line.size() - ev - 1);
    const size_t peak = event.find(",\"conventional_peak\":");
    if (peak != std::string::npos) event.resize(peak);
    events.push_back({std::stoull(line.substr(us + 5)), event});
  }
  return events;
}

// The show's own shutdown after Escape, as the trace's last lines.
inline const std::vector<std::string>& shutdown_events() {
  static const std::vector<std::string> events = {
      "\"ev\":\"key\",\"code\":27",
      "\"ev\":\"pit\",\"divisor\":65535",
      "\"ev\":\"vector\",\"int\":8,\"to\":\"bios\"",
      "\"ev\":\"mode\",\"mode\":3",
      "\"ev\":\"xms\",\"fn\":10,\"handle\":1,\"kb\":0,\"ok\":1",
      "\"ev\":\"xms\",\"fn\":10,\"handle\":2,\"kb\":0,\"ok\":1",
      "\"ev\":\"xms\",\"fn\":10,\"handle\":3,\"kb\":0,\"ok\":1",
      "\"ev\":\"exit\",\"code\":0",
  };
  return events;
}

inline std::vector<std::string> last_events(const std::vector<TraceEvent>& events, size_t n) {
  std::vector<std::string> tail;
  for (size_t i = events.size() > n ? events.size() - n : 0; i < events.size(); ++i) tail.push_back(events[i].ev);
  return tail;
}

// The length in milliseconds a DRO 2.0 capture's header gives, or -1 when
// the file is not complete (its sizes do not match).
inline long long dro_length_ms(const std::filesystem::path& path) {
  const std::string b = read_text(path);
  auto u8 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(b[at])); };
  auto u32 = [&](size_t at) { return u8(at) | u8(at + 1) << 8 | u8(at + 2) << 16 | u8(at + 3) << 24; };
  if (b.size() < 26 || b.compare(0, 8, "DBRAWOPL") != 0 || u8(8) != 2) return -1;
  const uint32_t pairs = u32(12);
  const uint32_t codemap = u8(25);
  if (b.size() != 26 + codemap + 2 * static_cast<size_t>(pairs)) return -1;
  return u32(16);
}

// Frames in a Y4M file of w x h 4:4:4, or -1 when it is not whole frames.
inline long long y4m_frames(const std::filesystem::path& path, int w, int h) {
  const std::string b = read_text(path);
  const size_t header = b.find('\n');
  if (b.compare(0, 9, "YUV4MPEG2") != 0 || header == std::string::npos) return -1;
  const size_t frame = 6 + static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  const size_t body = b.size() - header - 1;
  if (body % frame != 0) return -1;
  for (size_t at = header + 1; at < b.size(); at += frame) {
    if (b.compare(at, 6, "FRAME\n") != 0) return -1;
  }
  return static_cast<long long>(body / frame);
}

// The names in a folder, hidden ones too, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline size_t count_lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

}  // namespace faults
