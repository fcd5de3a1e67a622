// The block forms of dos.h (outp_block, outpw_block, pokeb_block) against
// the calls they stand for, made one by one: the same device state, the
// same clock, and every interrupt taken at the same moment, seeing the same
// state, also when its handler writes the card in the middle of a block.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "pc/dos.h"
#include "support/test_machine.h"

namespace {

// What the timer handler saw each time it ran.
struct Seen {
  uint64_t units;
  uint8_t map_mask;
  uint8_t bank;
  uint8_t dac_write_index;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{units " << s.units << ", mask " << int{s.map_mask} << ", bank " << int{s.bank} << ", DAC index "
      << int{s.dac_write_index} << "}";
}

// What a run left: the handler's view at each interrupt, the clock, the
// DAC, the display memory and every port write an observer saw.
struct Outcome {
  std::vector<Seen> seen;
  uint64_t units = 0;
  std::array<uint8_t, 768> dac{};
  std::vector<uint8_t> memory;
  std::vector<std::pair<uint16_t, uint8_t>> observed;
};

pc::Machine* g_machine = nullptr;
std::vector<Seen>* g_seen = nullptr;
int g_interrupts = 0;

// Records what it sees, then writes the card as a handler might: the DAC
// write index, the sequencer index and the bank change under a block.
void meddling_handler() {
  pc::Machine& m = *g_machine;
  g_seen->push_back({m.clock().units(), m.vga().map_mask(), m.vga().write_bank(), inp(0x3C8)});
  ++g_interrupts;
  outp(0x3C8, static_cast<uint8_t>(g_interrupts * 7));
  outp(0x3C4, static_cast<uint8_t>(g_interrupts & 3));
  outp(0x3CD, static_cast<uint8_t>(g_interrupts & 1));
  outp(0x20, 0x20);
}

Outcome run(uint8_t mode, uint16_t divisor, bool observe, const std::function<void()>& program) {
  test::TestMachine t;
  Outcome out;
  g_machine = &t.machine;
  g_seen = &out.seen;
  g_interrupts = 0;
  if (observe) {
    t.machine.set_port_observer([&out](uint16_t port, uint8_t value) { out.observed.emplace_back(port, value); });
  }
  REGS r{};
  r.h.al = mode;
  int86(0x10, &r, &r);
  outp(0x3BF, 0x03);
  outp(0x3D8, 0xA0);
  _dos_setvect(0x08, meddling_handler);
  outp(0x43, 0x36);
  outp(0x40, static_cast<uint8_t>(divisor));
  outp(0x40, static_cast<uint8_t>(divisor >> 8));
  program();
  out.units = t.machine.clock().units();
  out.dac = t.machine.vga().dac();
  for (uint32_t bank = 0; bank < 2; ++bank) {
    outp(0x3CD, static_cast<uint8_t>(bank << 4));
    for (uint32_t off = 0; off < 0x10000; ++off) out.memory.push_back(peekb(0xA000, static_cast<uint16_t>(off)));
  }
  return out;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37 + (i >> 3));
  return bytes;
}

struct Pair {
  const char* what;
  uint8_t mode;
  std::function<void()> one_by_one;
  std::function<void()> block;
};

const std::vector<uint8_t> kPalette = pattern(768, 5);
const std::vector<uint8_t> kPixels = pattern(3000, 11);
std::vector<uint16_t> words() {
  std::vector<uint16_t> w(500);
  for (size_t i = 0; i < w.size(); ++i) w[i] = static_cast<uint16_t>((i % 3 == 0 ? 0x02 : 0x01) | (i & 0x0F) << 8);
  return w;
}
const std::vector<uint16_t> kWords = words();

const std::vector<Pair>& pairs() {
  static const std::vector<Pair> all = {
      {"a palette upload, begun inside an entry", 0x13,
       [] {
         outp(0x3C8, 0);
         outp(0x3C9, 9);
         for (uint8_t b : kPalette) outp(0x3C9, b);
       },
       [] {
         outp(0x3C8, 0);
         outp(0x3C9, 9);
         outp_block(0x3C9, kPalette.data(), 768);
       }},
      {"bytes to a port outside the card", 0x13, [] { for (uint8_t b : kPalette) outp(0x61, b); },
       [] { outp_block(0x61, kPalette.data(), 768); }},
      {"sequencer words", 0x13,
       [] {
         for (uint16_t w : kWords) {
           outp(0x3C4, static_cast<uint8_t>(w));
           outp(0x3C5, static_cast<uint8_t>(w >> 8));
         }
       },
       [] { outpw_block(0x3C4, kWords.data(), static_cast<uint32_t>(kWords.size())); }},
      {"one word", 0x13,
       [] {
         outp(0x3C4, 0x02);
         outp(0x3C5, 0x05);
       },
       [] { outpw(0x3C4, 0x0502); }},
      {"video stores wrapping in the segment, some planes masked", 0x38,
       [] {
         outp(0x3C4, 2);
         outp(0x3C5, 0x0B);
         for (size_t i = 0; i < kPixels.size(); ++i) pokeb(0xA000, static_cast<uint16_t>(0xFA00 + i), kPixels[i]);
       },
       [] {
         outp(0x3C4, 2);
         outp(0x3C5, 0x0B);
         pokeb_block(0xA000, 0xFA00, kPixels.data(), static_cast<uint32_t>(kPixels.size()));
       }},
      {"short runs of stores", 0x38,
       [] {
         for (uint16_t at = 0; at < 2400; at += 4) {
           for (uint16_t j = 0; j < 4; ++j) pokeb(0xA000, static_cast<uint16_t>(at * 3 + j), kPixels[at + j]);
         }
       },
       [] {
         for (uint16_t at = 0; at < 2400; at += 4) pokeb_block(0xA000, static_cast<uint16_t>(at * 3), &kPixels[at], 4);
       }},
      {"empty blocks between two reads of the input status", 0x13,
       [] {
         for (int i = 0; i < 40; ++i) inp(0x3DA);
       },
       [] {
         for (int i = 0; i < 40; ++i) {
           inp(0x3DA);
           outp_block(0x3C9, kPalette.data(), 0);
           outpw_block(0x3C4, kWords.data(), 0);
           pokeb_block(0xA000, 0, kPixels.data(), 0);
         }
       }},
      {"stores outside the window (text memory in a graphics mode)", 0x13,
       [] {
         for (size_t i = 0; i < 600; ++i) pokeb(0xB800, static_cast<uint16_t>(i), kPixels[i]);
       },
       [] { pokeb_block(0xB800, 0, kPixels.data(), 600); }},
  };
  return all;
}

TEST(DosBlocks, SameAsTheCallsOneByOne) {
  // Timer periods shorter than a block, about as long, and longer.
  for (const uint16_t divisor : {37, 300, 1193, 0}) {
    for (const bool observe : {false, true}) {
      for (const Pair& p : pairs()) {
        SCOPED_TRACE(testing::Message() << p.what << ", divisor " << divisor << (observe ? ", observed" : ""));
        const Outcome a = run(p.mode, divisor, observe, p.one_by_one);
        const Outcome b = run(p.mode, divisor, observe, p.block);
        EXPECT_EQ(a.seen, b.seen);
        EXPECT_EQ(a.units, b.units);
        EXPECT_EQ(a.dac, b.dac);
        EXPECT_EQ(a.memory == b.memory, true);
        EXPECT_EQ(a.observed, b.observed);
        if (divisor == 37) {
          EXPECT_GT(a.seen.size(), 3u);  // interrupts did fall inside the block
        }
      }
    }
  }
}

}  // namespace
