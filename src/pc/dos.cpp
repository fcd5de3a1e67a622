// The dos.h run-time: every function forwards to the machine bound to this
// thread (Machine::bind / Machine::run).
#include "pc/dos.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/machine.h"

namespace {

// Precondition for nearly every call here: a machine is bound to the calling thread. The pointer
// is dereferenced without a check.
pc::Machine& m() { return *pc::Machine::current(); }

// The sum is taken in 32 bits and is not cut to 20: B800:0010 gives 0xB8010, and FFFF:FFFF gives
// 0x10FFEF.
uint32_t linear(uint16_t seg, uint16_t off) { return (static_cast<uint32_t>(seg) << 4) + off; }

}  // namespace

void outp(uint16_t port, uint8_t value) { m().port_write(port, value); }
uint8_t inp(uint16_t port) { return m().port_read(port); }
void outp_block(uint16_t port, const uint8_t* bytes, uint32_t n) { m().port_write_block(port, bytes, n); }
void outpw(uint16_t port, uint16_t value) { m().port_write_words(port, &value, 1); }
void outpw_block(uint16_t port, const uint16_t* words, uint32_t n) { m().port_write_words(port, words, n); }

void _disable() { m().set_interrupt_flag(false); }
void _enable() { m().set_interrupt_flag(true); }

InterruptHandler _dos_getvect(uint8_t vector) {
  pc::Machine& machine = m();
  machine.spend(machine.profile().software_int);
  return machine.get_vector(vector);
}

void dos_setvect_named(uint8_t vector, InterruptHandler handler, const char* name) {
  m().set_vector(vector, handler, name);
}

int int86(int intno, const REGS* in, REGS* out) { return int86x(intno, in, out, nullptr); }

// The results are gathered in a local record and copied out only after the interrupt returns, so
// `in` and `out` may be the same record.
int int86x(int intno, const REGS* in, REGS* out, SREGS* segs) {
  REGS result{};
  m().software_interrupt(intno, *in, result, segs);
  *out = result;
  return out->x.ax;
}

void far_call(uint16_t seg, uint16_t off, const REGS* in, REGS* out, SREGS* segs) {
  REGS result{};
  m().far_call(seg, off, *in, result, segs);
  *out = result;
}

// A request that fails costs the same time as one that succeeds.
void* farmalloc(uint32_t bytes) {
  pc::Machine& machine = m();
  machine.spend(machine.profile().memory_alloc);
  void* block = machine.memory().allocate(bytes);
  machine.note_conventional_use();
  return block;
}

void farfree(void* block) {
  pc::Machine& machine = m();
  machine.spend(machine.profile().memory_alloc);
  // Freeing nullptr releases nothing but is still charged.
  if (block) machine.memory().release(block);
}

uint32_t farcoreleft() { return m().memory().largest_free(); }

void _fmemset(void* dst, uint8_t value, uint32_t n) {
  pc::Machine& machine = m();
  if (dst && n) std::memset(dst, value, n);
  // The charge depends on n alone, so a call skipped for a null pointer costs as much as a real
  // fill.
  machine.spend(machine.profile().memory_byte * n);
}

void _fmemcpy(void* dst, const void* src, uint32_t n) {
  pc::Machine& machine = m();
  // memmove keeps overlapping ranges correct, whichever of the two starts first.
  if (dst && src && n) std::memmove(dst, src, n);
  // Twice n, as each byte is read once and written once.
  machine.spend(machine.profile().memory_byte * 2 * n);
}

// With FP_OFF this gives the normalized address, whose offset is 0 to 15: linear 0x12345 becomes
// 1234:0005. Null and pointers outside the arena both give 0000:0000.
uint16_t FP_SEG(const void* p) {
  pc::MemoryArena& arena = m().memory();
  if (!p || !arena.contains(p)) return 0;
  return static_cast<uint16_t>(arena.linear_of(p) >> 4);
}

uint16_t FP_OFF(const void* p) {
  pc::MemoryArena& arena = m().memory();
  if (!p || !arena.contains(p)) return 0;
  return static_cast<uint16_t>(arena.linear_of(p) & 0xF);
}

// Different pairs can name the same byte: 1234:0005 and 1230:0045 are both linear 0x12345.
void* MK_FP(uint16_t seg, uint16_t off) { return m().memory().at_linear(linear(seg, off)); }

// Only the low 16 bits of n count: 0x10000 copies nothing and 0x10010 copies 16 bytes.
void movedata(uint16_t srcseg, uint16_t srcoff, uint16_t dstseg, uint16_t dstoff, uint32_t n) {
  // A string move steps 16-bit offsets: each side wraps inside its segment.
  n &= 0xFFFF;
  pc::Machine& machine = m();
  while (n > 0) {
    const uint32_t src_room = 0x10000u - srcoff;
    const uint32_t dst_room = 0x10000u - dstoff;
    // A run stops at whichever segment end comes first. With srcoff FFF0h, dstoff 0 and n 20h, the
    // first run is 10h bytes, then srcoff wraps to 0 and a second run moves the rest. Both rooms
    // are at least 1, so the loop always advances.
    const uint32_t run = std::min(n, std::min(src_room, dst_room));
    machine.move_data(linear(srcseg, srcoff), linear(dstseg, dstoff), run);
    srcoff = static_cast<uint16_t>(srcoff + run);
    dstoff = static_cast<uint16_t>(dstoff + run);
    n -= run;
  }
}

void pokeb(uint16_t seg, uint16_t off, uint8_t value) { m().poke(linear(seg, off), value); }
uint8_t peekb(uint16_t seg, uint16_t off) { return m().peek(linear(seg, off)); }

void pokeb_block(uint16_t seg, uint16_t off, const uint8_t* bytes, uint32_t n) {
  pc::Machine& machine = m();
  // The usual case, with no wrap, takes one call. `off` is at most FFFFh, so the subtraction
  // cannot fall below 1.
  if (n <= 0x10000u - off) {
    machine.poke_block(linear(seg, off), bytes, n);
    return;
  }
  // Each part runs up to the end of the segment, where the offset wraps to 0.
  while (n > 0) {
    // With off FFFEh and n 5, two bytes go to FFFEh and three to offset 0.
    const uint32_t run = std::min(n, 0x10000u - off);
    machine.poke_block(linear(seg, off), bytes, run);
    bytes += run;
    n -= run;
    off = static_cast<uint16_t>(off + run);
  }
}

int cprintf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up `args`; a second pass over the same arguments needs its own copy.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return n;
  }
  // n leaves out the terminator, so 511 characters still fit the buffer and 512 take the second
  // pass.
  if (static_cast<size_t>(n) < sizeof small) {
    m().console_write(std::string_view(small, static_cast<size_t>(n)));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, copy);
    // Drops the terminator that vsnprintf needed room for, so that no zero byte reaches the
    // console.
    big.resize(static_cast<size_t>(n));
    m().console_write(big);
  }
  va_end(copy);
  return n;
}

int kbhit() { return m().key_waiting() ? 1 : 0; }
int getch() { return m().read_key(); }

void textmode(int mode) { m().set_text_mode(mode); }
void clrscr() { m().clear_text_screen(); }
int gettextmode() {
  pc::Machine& machine = m();
  machine.spend(machine.profile().software_int);
  return machine.text_mode_number();
}

// The open is charged even when it fails. The drive owns the returned file until dos_fclose.
DosFile* dos_fopen(const char* name, const char* mode) {
  pc::Machine& machine = m();
  machine.spend(machine.profile().file_open);
  if (!name || !mode) return nullptr;
  return machine.drive().open(name, mode);
}

size_t dos_fread(void* dst, size_t size, size_t count, DosFile* file) {
  pc::Machine& machine = m();
  const size_t before = file ? file->pos : 0;
  const size_t items = pc::DosDrive::read(file, dst, size, count);
  // Time follows the bytes passed over in the file, not those delivered: in text mode "A\r\nB"
  // delivers three bytes but moves the position by four.
  const size_t moved = file ? file->pos - before : 0;
  machine.spend(machine.profile().file_byte * moved + machine.profile().software_int);
  return items;
}

int dos_fgetc(DosFile* file) {
  pc::Machine& machine = m();
  machine.spend(machine.profile().file_byte);
  return pc::DosDrive::getc(file);
}

// A call at the end of the data moves nothing and so costs nothing.
char* dos_fgets(char* dst, int size, DosFile* file) {
  pc::Machine& machine = m();
  const size_t before = file ? file->pos : 0;
  char* result = pc::DosDrive::gets(file, dst, size);
  const size_t moved = file ? file->pos - before : 0;
  machine.spend(machine.profile().file_byte * moved);
  return result;
}

int dos_fseek(DosFile* file, long offset, int whence) {
  pc::Machine& machine = m();
  machine.spend(machine.profile().software_int);
  return pc::DosDrive::seek(file, offset, whence);
}

long dos_ftell(DosFile* file) { return pc::DosDrive::tell(file); }
// The flag is set by a read that comes up short, not by reaching the end: after reading exactly
// the last byte this is still 0. A successful dos_fseek clears it.
int dos_feof(DosFile* file) { return file && file->eof ? 1 : 0; }

int dos_fclose(DosFile* file) {
  if (!file) return DOS_EOF;
  pc::Machine& machine = m();
  // The drive looks the pointer up in its list of open files before deleting it; one that is not
  // listed gives DOS_EOF.
  const bool held = machine.drive().close(file);
  machine.spend(machine.profile().software_int);
  return held ? 0 : DOS_EOF;
}

// The exception unwinds the program's frames and runs their destructors; a catch-all on the way
// must rethrow it, or the program does not end.
void dos_exit(int status) { throw pc::ProcessExit{status}; }

int dos_atexit(void (*handler)()) { return m().add_exit_handler(handler) ? 0 : 1; }

void* dos_stack_reserve(uint16_t bytes) { return m().stack_reserve(bytes); }
void dos_stack_release(uint16_t bytes) { m().stack_release(bytes); }

long dos_time() {
  pc::Machine& machine = m();
  machine.spend(machine.profile().software_int);
  return static_cast<long>(machine.time_of_day_seconds());
}

void dos_srand(unsigned seed) { m().seed_random(seed); }
int dos_rand() { return m().next_random(); }

void dos_mark_scene(int scene) { m().mark_scene(scene); }
// The address is passed on, not the count, so the counter must outlive the machine's use of it.
void dos_mark_clock(const volatile int32_t* ticks) { m().mark_clock(ticks); }
