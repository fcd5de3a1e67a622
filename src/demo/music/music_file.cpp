// music_file.cpp - identifies music.dat and decodes it one event at a time.
//
// Layouts (little-endian):
//   IMF type 0  4-byte records (register, value, 16-bit delay) from offset 0.
//   IMF type 1  a 16-bit length (ignored), then records from offset 2 to the
//               end of the file.
//   DRO         "DBRAWOPL", then a 4-byte version:
//     1.0 (00 00 01 00): song length, data length, a hardware type of one or
//         four bytes, then commands: 00 d (delay d+1), 01 lo hi (delay
//         lo+256*hi+1, 16 bits), 02 / 03 (select bank 0 / 1), 04 r v (write
//         r), any other k v (write k).
//     2.0 (02 00 00 00): two lengths, hardware type, format, compression,
//         short and long delay codes, codemap length n and n codemap bytes,
//         then (code, value) pairs.

#include <cstring>

#include "music/music.h"

MusicFile music_file = {nullptr, MUSIC_IMF0};
MusicEvent music_event = {0, 0, 0};

uint8_t dro_short_delay_code = 0;
uint8_t dro_long_delay_code = 0;
uint8_t dro_codemap[256] = {};
uint16_t dro_bank = 0;

static const uint8_t dro_signature[8] = {'D', 'B', 'R', 'A', 'W', 'O', 'P', 'L'};
static const uint8_t dro_version_1_0[4] = {0x00, 0x00, 0x01, 0x00};
static const uint8_t dro_version_2_0[4] = {0x02, 0x00, 0x00, 0x00};

// Reads up to `count` bytes; returns how many arrived.
static size_t read_bytes(DosFile* stream, uint8_t* dst, size_t count) {
  return dos_fread(dst, 1, count, stream);
}

// A failed open leaves no stream behind.
static int16_t open_failed(MusicFile* file) {
  dos_fclose(file->stream);
  file->stream = nullptr;
  return 0;
}

int16_t music_open(MusicFile* file, const char* name) {
  // The decoder state belongs to the file being opened.
  dro_short_delay_code = 0;
  dro_long_delay_code = 0;
  memset(dro_codemap, 0, sizeof dro_codemap);
  dro_bank = 0;

  file->stream = dos_fopen(name, "rb");
  if (file->stream == nullptr) return 0;

  uint8_t head[8] = {};
  if (read_bytes(file->stream, head, 2) < 2) return open_failed(file);

  bool dro = false;
  if (head[0] == 'D' && head[1] == 'B') {
    dro = read_bytes(file->stream, head + 2, 6) == 6 && memcmp(head, dro_signature, 8) == 0;
  }

  if (!dro) {
    // IMF: type 0 has no header, so its first record starts at offset 0.
    if (head[0] == 0 && head[1] == 0) {
      file->type = MUSIC_IMF0;
      dos_fseek(file->stream, 0, DOS_SEEK_SET);
    } else {
      file->type = MUSIC_IMF1;
      dos_fseek(file->stream, 2, DOS_SEEK_SET);
    }
    return 1;
  }

  uint8_t version[4] = {};
  size_t version_read = read_bytes(file->stream, version, 4);

  if (version_read == 4 && memcmp(version, dro_version_1_0, 4) == 0) {
    // Offsets 12..23: song length, data length, hardware type.
    uint8_t header[12] = {};
    if (read_bytes(file->stream, header, 12) < 12) return open_failed(file);
    // A four-byte hardware type is below 256, so offsets 21..23 are zero;
    // otherwise the hardware type was one byte and the data starts at 21.
    if (header[9] != 0 || header[10] != 0 || header[11] != 0) {
      dos_fseek(file->stream, 21, DOS_SEEK_SET);
    }
    file->type = MUSIC_DRO1;
    return 1;
  }

  if (version_read == 4 && memcmp(version, dro_version_2_0, 4) == 0) {
    // Offsets 12..25: two lengths, hardware type, format, compression,
    // short and long delay codes, codemap length.
    uint8_t header[14] = {};
    if (read_bytes(file->stream, header, 14) < 14) return open_failed(file);
    if (header[9] != 0 || header[10] != 0) {
      cprintf("unsupported DRO 2.0 flags!\n");
      return open_failed(file);
    }
    dro_short_delay_code = header[11];
    dro_long_delay_code = header[12];
    size_t codemap_length = header[13];
    if (read_bytes(file->stream, dro_codemap, codemap_length) < codemap_length) {
      return open_failed(file);
    }
    file->type = MUSIC_DRO2;
    return 1;
  }

  cprintf("unsupported DRO version!\n");
  return open_failed(file);
}

int16_t music_next_event(MusicFile* file, MusicEvent* event) {
  if (file->stream == nullptr) return -1;

  switch (file->type) {
    case MUSIC_IMF0:
    case MUSIC_IMF1: {
      uint8_t record[4];
      // A short read at the end leaves the event as it was.
      if (read_bytes(file->stream, record, 4) < 4) return -1;
      event->reg = record[0];
      event->value = record[1];
      event->delay = static_cast<uint16_t>(record[2] | (record[3] << 8));
      return 1;
    }

    case MUSIC_DRO1: {
      event->reg = 0;
      event->value = 0;
      event->delay = 0;
      int code = dos_fgetc(file->stream);
      if (code == DOS_EOF) return -1;
      switch (code) {
        case 0x00: {
          int d = dos_fgetc(file->stream);
          if (d == DOS_EOF) return -1;
          event->delay = static_cast<uint16_t>(d + 1);
          return 2;
        }
        case 0x01: {
          int lo = dos_fgetc(file->stream);
          if (lo == DOS_EOF) return -1;
          int hi = dos_fgetc(file->stream);
          if (hi == DOS_EOF) return -1;
          // FF FF + 1 wraps to a delay of 0.
          event->delay = static_cast<uint16_t>((hi << 8) + lo + 1);
          return 2;
        }
        case 0x02:
          dro_bank = 0;
          return 0;
        case 0x03:
          dro_bank = 0x100;
          return 0;
        case 0x04: {
          int r = dos_fgetc(file->stream);
          if (r == DOS_EOF) return -1;
          int v = dos_fgetc(file->stream);
          if (v == DOS_EOF) return -1;
          event->reg = static_cast<uint16_t>(r | dro_bank);
          event->value = static_cast<uint8_t>(v);
          return 1;
        }
        default: {
          event->reg = static_cast<uint16_t>(code | dro_bank);
          int v = dos_fgetc(file->stream);
          if (v == DOS_EOF) return -1;
          event->value = static_cast<uint8_t>(v);
          return 1;
        }
      }
    }

    case MUSIC_DRO2: {
      event->reg = 0;
      event->value = 0;
      event->delay = 0;
      int code = dos_fgetc(file->stream);
      if (code == DOS_EOF) return -1;
      // The short delay code is tested first: it wins when both are equal.
      if (code == dro_short_delay_code) {
        int v = dos_fgetc(file->stream);
        if (v == DOS_EOF) return -1;
        event->delay = static_cast<uint16_t>(v + 1);
        return 2;
      }
      if (code == dro_long_delay_code) {
        int v = dos_fgetc(file->stream);
        if (v == DOS_EOF) return -1;
        // Kept to the 16-bit delay field: code FF wraps to 0.
        event->delay = static_cast<uint16_t>((v << 8) + 256);
        return 2;
      }
      // Bit 7 of the code selects the second bank.
      event->reg = static_cast<uint16_t>(dro_codemap[code & 0x7F] | ((code & 0x80) << 1));
      int v = dos_fgetc(file->stream);
      if (v == DOS_EOF) return -1;
      event->value = static_cast<uint8_t>(v);
      return 1;
    }

    default:
      return 0;
  }
}

void music_close(MusicFile* file) {
  if (file->stream == nullptr) return;
  dos_fclose(file->stream);
  file->stream = nullptr;
}

void music_file_state_reset() {
  music_file = {nullptr, MUSIC_IMF0};
  music_event = {0, 0, 0};
  dro_short_delay_code = 0;
  dro_long_delay_code = 0;
  std::memset(dro_codemap, 0, sizeof dro_codemap);
  dro_bank = 0;
}
