#include "gfx/display.h"

#include "gfx/screens.h"
#include "pc/dos.h"

int16_t hires_bank = 0;

void set_video_mode(uint8_t mode) {
  REGS regs{};
  regs.h.ah = 0x00;
  regs.h.al = mode;
  int86(0x10, &regs, &regs);
}

void et4000_unlock() {
  outp(0x3BF, 0x03);
  outp(0x3D8, 0xA0);
}

void set_palette(const uint8_t* palette) {
  outp(0x3C8, 0);
  // The 768 data writes as one string output: the same writes, one by one.
  outp_block(0x3C9, palette, 768);
}

void wait_vretrace() {
  while (inp(0x3DA) & 0x08) {
  }
  while (!(inp(0x3DA) & 0x08)) {
  }
}

void present_vga() {
  wait_vretrace();
  movedata(FP_SEG(vga_buffer), FP_OFF(vga_buffer), 0xA000, 0x0000, SCREEN_BYTES);
}

void present_text() { movedata(FP_SEG(text_buffer), FP_OFF(text_buffer), 0xB800, 0x0000, TEXT_BUFFER_BYTES); }

void hires_put_pixel(int16_t x, int16_t y, uint8_t colour) {
  const int16_t bank = static_cast<int16_t>(y >> 6);
  if (bank != hires_bank) {
    hires_bank = bank;
    outp(0x3CD, static_cast<uint8_t>(bank & 0x0F));
  }
  const uint16_t offset = static_cast<uint16_t>(x + (y % 64) * 1024);
  pokeb(0xA000, offset, colour);
}

void hires_put_pixels(int16_t x, int16_t y, const uint8_t* colours, int16_t n) {
  // hires_put_pixel for x, x + 1, ... in turn: the pixels share the row, so
  // the bank test gives the same bank for each and only the first can write
  // it (nothing else sets the bank between them: the timer handler never
  // does), and their offsets follow one another, wrapping inside the
  // segment as the 16-bit sums do.
  const int16_t bank = static_cast<int16_t>(y >> 6);
  if (bank != hires_bank) {
    hires_bank = bank;
    outp(0x3CD, static_cast<uint8_t>(bank & 0x0F));
  }
  const uint16_t offset = static_cast<uint16_t>(x + (y % 64) * 1024);
  pokeb_block(0xA000, offset, colours, static_cast<uint32_t>(n));
}

void set_map_mask(uint8_t mask) {
  outp(0x3C4, 2);
  outp(0x3C5, mask);
}

void display_state_reset() { hires_bank = 0; }
