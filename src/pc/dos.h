// dos.h - the one platform header of the demo.
//
// It looks like the DOS C run-time of the period and nothing more: port I/O,
// the CPU interrupt flag, interrupt vectors, software interrupts with register
// records, far memory, video memory access by segment:offset, the console,
// the keyboard, text modes and DOS files. Every call reaches the virtual PC
// (src/pc) that is running the program, costs virtual time according to the
// machine profile, and is a safe point at which a pending timer interrupt is
// delivered.
//
// The names follow the period's run-time where one existed (outp, inp,
// _disable, _enable, _dos_getvect, _dos_setvect, int86, int86x, farmalloc,
// farfree, FP_SEG, FP_OFF, movedata, pokeb, peekb, cprintf, kbhit, getch,
// textmode, clrscr). Files carry a dos_ prefix so that they never clash with
// the host's C library.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- I/O ports --------------------------------------------------------------
void outp(uint16_t port, uint8_t value);
uint8_t inp(uint16_t port);
// The block form of outp (the processor's REP OUTSB): the n bytes to the one
// port in turn, exactly as n calls of outp(port, bytes[i]) make them, each
// with its cost and its safe point; runs with no interrupt due are done in
// one step.
void outp_block(uint16_t port, const uint8_t* bytes, uint32_t n);
// A 16-bit OUT to a pair of byte ports (an index and its data register, as
// the sequencer's 0x3C4/0x3C5): the low byte to `port`, then the high byte
// to `port + 1`, exactly as those two outp calls make them.
void outpw(uint16_t port, uint16_t value);
// The block form of outpw (REP OUTSW): outpw(port, words[i]) for each word
// in turn, each byte with its cost and its safe point; runs with no
// interrupt due are done in one step.
void outpw_block(uint16_t port, const uint16_t* words, uint32_t n);

// ---- CPU interrupt flag -----------------------------------------------------
void _disable();  // CLI
void _enable();   // STI

// ---- Interrupt vectors ------------------------------------------------------
// A handler runs with interrupts disabled and returns with an interrupt
// return; calling a saved handler directly (`saved()`) is the period's
// "pushf; call far" chaining.
using InterruptHandler = void (*)();

InterruptHandler _dos_getvect(uint8_t vector);
// The name is kept for the machine's trace; use the _dos_setvect macro.
void dos_setvect_named(uint8_t vector, InterruptHandler handler, const char* name);
#define _dos_setvect(vector, handler) dos_setvect_named((vector), (handler), #handler)

// ---- Software interrupts ----------------------------------------------------
struct WORDREGS {
  uint16_t ax, bx, cx, dx, si, di, cflag, flags;
};
struct BYTEREGS {
  uint8_t al, ah, bl, bh, cl, ch, dl, dh;
};
union REGS {
  WORDREGS x;
  BYTEREGS h;
};
struct SREGS {
  uint16_t es, cs, ss, ds;
};

// INT n with the given registers; returns AX after the call.
int int86(int intno, const REGS* in, REGS* out);
int int86x(int intno, const REGS* in, REGS* out, SREGS* segs);

// A far call to a real-mode entry point (seg:off) with registers, as used for
// driver entry points returned by a multiplex interrupt.
void far_call(uint16_t seg, uint16_t off, const REGS* in, REGS* out, SREGS* segs);

// ---- Far memory (conventional memory) ---------------------------------------
// Blocks come from the 640 KB arena; each starts on a paragraph boundary, so
// FP_OFF of a block is small and a whole 64000-byte buffer lies in one
// segment. Returns nullptr when the request cannot be met.
void* farmalloc(uint32_t bytes);
void farfree(void* block);
uint32_t farcoreleft();  // bytes in the largest free block

// The run-time's far memory fill and copy. Unlike plain C loops they cost
// the machine's memory time, as the string instructions behind them did.
void _fmemset(void* dst, uint8_t value, uint32_t n);
void _fmemcpy(void* dst, const void* src, uint32_t n);

// Real-mode address of a byte in conventional memory (nullptr is 0000:0000).
uint16_t FP_SEG(const void* p);
uint16_t FP_OFF(const void* p);
// Pointer to conventional memory at seg:off; nullptr for addresses outside
// the arena (video memory is reached through movedata/pokeb/peekb).
void* MK_FP(uint16_t seg, uint16_t off);

// ---- Stack records ----------------------------------------------------------
// The program's stack lies in conventional memory on a real PC, but the C
// stack here is the host's. A record that a driver reads through a real-mode
// address (DS:SI) is placed in the program's stack area for the length of a
// call: reserve, fill, call, release (last in, first out). Returns nullptr
// when the area (4 KB) is full.
void* dos_stack_reserve(uint16_t bytes);
void dos_stack_release(uint16_t bytes);

// Copies n bytes between real-mode addresses; either side may be video memory
// (A000h-BFFFh), which then sees the writes as the card would.
void movedata(uint16_t srcseg, uint16_t srcoff, uint16_t dstseg, uint16_t dstoff, uint32_t n);
void pokeb(uint16_t seg, uint16_t off, uint8_t value);
uint8_t peekb(uint16_t seg, uint16_t off);
// The block form of pokeb: exactly as n calls of pokeb(seg, off + i,
// bytes[i]) in turn (the offset wraps inside the segment), each with its cost
// and its safe point; runs with no interrupt due are done in one step.
void pokeb_block(uint16_t seg, uint16_t off, const uint8_t* bytes, uint32_t n);

// ---- Console ----------------------------------------------------------------
// Formatted text through the BIOS teletype onto the screen at the cursor,
// mirrored byte for byte to the host's standard output. "\n" is a line end.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Keyboard ---------------------------------------------------------------
int kbhit();  // non-zero when a key code is waiting; never blocks
int getch();  // one key code, no echo; blocks; extended keys are 0 then the scan code

// ---- Text modes -------------------------------------------------------------
enum { BW40 = 0, C40 = 1, BW80 = 2, C80 = 3, MONO = 7, C4350 = 64 };
void textmode(int mode);  // C4350: BIOS mode 03h with the 8x8 font, 80x50
void clrscr();            // clears the text screen and homes the cursor
int gettextmode();        // the current text mode (C4350 when 50 rows are set)

// ---- DOS files --------------------------------------------------------------
// Names are resolved on the virtual drive: case-insensitive, '\' or '/' as
// separator, nothing above the root. Mode "r"/"rt" reads text (CR LF becomes
// LF), "rb" reads bytes. Something that is not a regular file cannot be
// opened.
struct DosFile;
enum { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2, DOS_EOF = -1 };
DosFile* dos_fopen(const char* name, const char* mode);
size_t dos_fread(void* dst, size_t size, size_t count, DosFile* file);
int dos_fgetc(DosFile* file);
char* dos_fgets(char* dst, int size, DosFile* file);
int dos_fseek(DosFile* file, long offset, int whence);
long dos_ftell(DosFile* file);
int dos_feof(DosFile* file);
int dos_fclose(DosFile* file);

// ---- Time and random numbers ------------------------------------------------
// Seconds since 1970-01-01 00:00 by the machine's clock (it starts at a
// moment the host chooses; see MachineConfig::start_time).
long dos_time();
// The run-time's 15-bit generator: values 0..32767, the same on every host.
void dos_srand(unsigned seed);
int dos_rand();

// ---- Process ----------------------------------------------------------------
// Ends the program with the given exit status (DOS keeps its low byte).
[[noreturn]] void dos_exit(int status);
// The run-time's atexit(): `handler` is called when the program ends, by
// dos_exit() or by returning from its main function, the last registered
// first. 0 when registered, nonzero when the table (32 entries) is full.
int dos_atexit(void (*handler)());

// ---- Show markers -----------------------------------------------------------
// Tells the machine that a scene's set-up has run; it costs no time and has
// no effect on the program. Used for traces and for timed captures. Scenes
// are numbered 0 to DOS_SCENE_COUNT - 1.
enum { DOS_SCENE_COUNT = 7 };
void dos_mark_scene(int scene);
// Tells the machine where the program counts its timer ticks, so that a
// trace can give each event the program's own tick; read, never written.
void dos_mark_clock(const volatile int32_t* ticks);
