/*
 * Collects register writes in memory with their time since the start, and turns them into a DRO
 * 2.0 file when the recording ends. Each write is stamped in whole milliseconds as it arrives;
 * closing encodes the list in one go and commits the bytes. The start has to be set before the
 * first write, since stamps are not recomputed later.
 */
#include "host/capture/dro_writer.h"

#include <algorithm>
#include <array>

#include "host/capture/dro_format.h"
#include "pc/clock.h"

namespace host {

bool DroWriter::open(const std::string& path, std::string* error) {
  writes_.clear();
  return file_.open(path, error);
}

uint64_t DroWriter::millisecond(uint64_t cycles) {
  // The product is taken in 128 bits, so that a large cycle count times 1000 cannot wrap before
  // the division.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(cycles) * 1000 / pc::kPitHz);
}

void DroWriter::write(uint64_t cycle, uint8_t reg, uint8_t value) {
  writes_.push_back({millisecond(cycle >= start_ ? cycle - start_ : 0), reg, value});
}

bool DroWriter::opl2_register_exists(uint8_t r) {
  if (r == 0x01 || r == 0x02 || r == 0x03 || r == 0x04 || r == 0x08 || r == 0xBD) return true;
  if ((r >= 0xA0 && r <= 0xA8) || (r >= 0xB0 && r <= 0xB8) || (r >= 0xC0 && r <= 0xC8)) return true;
  const int group = r & 0xE0;
  if (group == 0x20 || group == 0x40 || group == 0x60 || group == 0x80 || group == 0xE0) {
    const int slot = r & 0x1F;
    // Each group has 18 operator slots in three runs of six: offsets 0x00-0x05, 0x08-0x0D and
    // 0x10-0x15. So 0x25 exists, while 0x26 and 0x36 do not.
    return slot < 0x16 && (slot & 7) < 6;
  }
  return false;
}

std::vector<uint8_t> DroWriter::encode(const std::vector<Write>& all, uint64_t length_ms) {
  constexpr size_t kMaxCodes = 126;
  std::array<int, 256> code{};
  code.fill(-1);
  std::vector<uint8_t> codemap;
  auto collect = [&](bool only_existing) {
    code.fill(-1);
    codemap.clear();
    for (const Write& w : all) {
      if (only_existing && !opl2_register_exists(w.reg)) continue;
      if (code[w.reg] < 0) {
        code[w.reg] = static_cast<int>(codemap.size());
        codemap.push_back(w.reg);
      }
    }
  };
  collect(false);
  // The second pass leaves at most 123 registers, so the delay codes always fit behind them.
  if (codemap.size() > kMaxCodes) collect(true);
  const uint8_t short_code = static_cast<uint8_t>(codemap.size());
  const uint8_t long_code = static_cast<uint8_t>(codemap.size() + 1);

  std::vector<uint8_t> body;
  uint64_t now = 0;
  uint64_t pairs = 0;
  auto pair = [&](uint8_t a, uint8_t b) {
    body.push_back(a);
    body.push_back(b);
    ++pairs;
  };
  auto wait_until = [&](uint64_t ms) {
    uint64_t d = ms - now;
    while (d >= 256) {
      // A wait of 1000 ms becomes 3 blocks (long code, 2) and then the remaining 232 ms (short
      // code, 231).
      const uint64_t blocks = std::min<uint64_t>(d / 256, 255);  // long code n: (n+1) x 256 ms
      pair(long_code, static_cast<uint8_t>(blocks - 1));
      d -= blocks * 256;
    }
    if (d > 0) pair(short_code, static_cast<uint8_t>(d - 1));
    now = ms;
  };
  for (const Write& w : all) {
    if (code[w.reg] < 0) continue;
    if (w.ms > now) wait_until(w.ms);
    pair(static_cast<uint8_t>(code[w.reg]), w.value);
  }
  if (length_ms > now) wait_until(length_ms);

  auto u32 = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); };
  std::vector<uint8_t> out;
  out.reserve(dro::kHeader2Bytes + codemap.size() + body.size());
  dro::append_header2(out, u32(pairs), u32(length_ms), short_code, long_code, codemap);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

bool DroWriter::close(uint64_t end_cycle, std::string* error) {
  const uint64_t length = millisecond(end_cycle >= start_ ? end_cycle - start_ : 0);
  // The length never ends before the last write, even when the end cycle given is earlier.
  const std::vector<uint8_t> bytes = encode(writes_, std::max(length, writes_.empty() ? 0 : writes_.back().ms));
  file_.write(bytes.data(), bytes.size());
  return file_.commit(error);
}

}  // namespace host
