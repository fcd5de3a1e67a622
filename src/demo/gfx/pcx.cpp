// pcx.cpp - the 256-colour PCX decoder used for every picture of the show.
//
// The whole file is read into far memory with one read and decoded from
// there. The header is skipped unread; the caller's width and height decide
// how many pixels are produced. Every read is checked against the bytes the
// file really delivered, so a short file, a missing file or a failed
// allocation never reads past the file's data nor writes past the N pixel
// bytes and 768 palette bytes: pixels decoded before the data ran out stay
// in the destination, the rest of it and every palette byte without a source
// byte are left as they were.
#include "gfx/pcx.h"

#include "pc/dos.h"

uint16_t pcx_load_count = 0;

// Reads the whole file (its size taken modulo 65536) into a new far block.
// Returns the block, or 0 when the file cannot be opened or measured or the
// memory cannot be had; *length receives the bytes actually read.
static uint8_t* pcx_read_file(const char* name, uint16_t* length) {
  *length = 0;
  DosFile* file = dos_fopen(name, "rb");
  if (!file) return 0;
  if (dos_fseek(file, 0L, DOS_SEEK_END) != 0) {
    dos_fclose(file);
    return 0;
  }
  const long end = dos_ftell(file);
  if (end < 0L || dos_fseek(file, 0L, DOS_SEEK_SET) != 0) {
    dos_fclose(file);
    return 0;
  }
  const uint16_t size = static_cast<uint16_t>(end);
  uint8_t* data = static_cast<uint8_t*>(farmalloc(static_cast<uint32_t>(size) + 1u));
  if (!data) {
    dos_fclose(file);
    return 0;
  }
  // One read of the whole file; a short read leaves only what arrived.
  const size_t got = dos_fread(data, 1, size, file);
  dos_fclose(file);
  *length = static_cast<uint16_t>(got);
  return data;
}

void load_pcx(const char* name, uint8_t* dst, int16_t width, int16_t height, uint8_t* palette) {
  uint16_t length = 0;
  uint8_t* data = pcx_read_file(name, &length);

  // Every call counts, also one whose file could not be read, so the dots
  // keep pace with the pictures asked for.
  pcx_load_count = static_cast<uint16_t>(pcx_load_count + 1u);
  if (pcx_load_count % 20u == 0u) cprintf(".");

  if (!data) return;

  // Pixel count in 16 bits: 160 x 720 gives 49664.
  const uint16_t total =
      static_cast<uint16_t>(static_cast<uint32_t>(static_cast<uint16_t>(width)) *
                            static_cast<uint32_t>(static_cast<uint16_t>(height)));
  uint32_t pos = 128u;
  uint32_t count = 0u;

  // One code at a time; the test follows the code, so at least one code is
  // consumed even when total is 0. A run's part beyond total is dropped.
  while (pos < length) {
    const uint8_t b = data[pos];
    pos = pos + 1u;
    if (b > 191u) {
      if (pos >= length) break;  // run byte without its value byte
      const uint8_t value = data[pos];
      pos = pos + 1u;
      uint32_t run = static_cast<uint32_t>(b & 0x3Fu);
      if (run > total - count) run = total - count;
      for (uint32_t i = 0u; i < run; ++i) dst[count + i] = value;
      count = count + run;
    } else {
      if (count < total) {
        dst[count] = b;
        count = count + 1u;
      }
    }
    if (count >= total) break;
  }

  // The marker byte, unread, then 256 x (R, G, B) down to 6 bits.
  pos = pos + 1u;
  for (uint32_t i = 0u; i < 768u && pos + i < length; ++i) {
    palette[i] = static_cast<uint8_t>(data[pos + i] >> 2);
  }

  farfree(data);
}

void pcx_state_reset() { pcx_load_count = 0; }
