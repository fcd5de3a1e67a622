// machine.h - the virtual PC: one clock, the devices, and the host link.
//
// The demo reaches the machine only through dos.h; each call there spends
// the profile's cost on the clock, lets the devices catch up (timer edges,
// refreshes, host alarms) and is a safe point at which a pending IRQ 0 is
// delivered to the handler in vector 08h. Hosts drive nothing: they are told
// about refreshes, console bytes and events, and may push keys or set an
// alarm.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/dos.h"
#include "pc/dos_drive.h"
#include "pc/keyboard.h"
#include "pc/memory_arena.h"
#include "pc/opl2.h"
#include "pc/opl2_audio.h"
#include "pc/pic.h"
#include "pc/pit.h"
#include "pc/profile.h"
#include "pc/vga.h"
#include "pc/xms_driver.h"

namespace pc {

class Machine;

// What a machine tells the outside about, in time order.
struct MachineEvent {
  enum class Kind {
    kMode,       // BIOS mode set; value = mode
    kFont8x8,    // 8x8 font loaded (80x50 text)
    kPit,        // channel 0 divisor complete; value = divisor (0 means 65536)
    kVector,     // INT 08h set; value = vector, name = "bios" or the handler's
    kScene,      // the program marked a scene set-up; value = scene
    kKey,        // the program read a key code; value = code
    kOpl,        // chip write; value = register, value2 = data
    kClockStart, // the timer vector left the BIOS handler: show time 0
    kXms,        // driver call; value = function, value2 = handle, value3 = KB, value4 = 1 ok / 0 failed
  };
  Kind kind;
  int value = 0;
  int value2 = 0;
  int value3 = 0;
  int value4 = 0;
  const char* name = nullptr;
};

// The host's side of the link. Every callback runs on the machine's thread,
// inside a dos.h call of the program.
class MachineHost {
 public:
  virtual ~MachineHost() = default;
  // Bytes the program wrote to the console.
  virtual void console_output(std::string_view bytes) = 0;
  // A vertical retrace began: frame `frame_index` is complete. The host may
  // scan it out (Machine::vga().scan_out), pace itself, and push keys.
  virtual void refresh(Machine& machine, uint64_t frame_index) = 0;
  // The program waits in getch() with no key queued. The host must queue a
  // key or let time pass (the machine then runs to the next refresh).
  virtual void waiting_for_key(Machine& machine) = 0;
  // The alarm set with Machine::set_alarm() is due.
  virtual void alarm(Machine& machine) { (void)machine; }
  virtual void event(Machine& machine, const MachineEvent& event) {
    (void)machine;
    (void)event;
  }
  // The sound chip's output, once Machine::enable_audio(true) was called:
  // mono samples at Opl2Audio::kSampleRateHz, in order and without gaps, in
  // blocks of any size. Everything up to a refresh arrives before refresh()
  // is called for it.
  virtual void audio(const int16_t* samples, size_t n) {
    (void)samples;
    (void)n;
  }
};

// Thrown by dos_exit() and caught by Machine::run(); it never leaves the
// machine's run().
struct ProcessExit {
  int status;
};

struct MachineConfig {
  Profile profile = Profile::pc486_isa();
  double speed = 1.0;                    // scales every cost: 2 = twice as fast
  uint32_t conventional_free_kb = 600;   // what DOS leaves for the program
  std::string data_dir = ".";
  // When set, the drive serves these files instead of data_dir.
  const EmbeddedFile* embedded_files = nullptr;
  size_t embedded_count = 0;
  XmsConfig xms;
  // The machine's time of day at power-on, seconds since 1970 (UTC). The
  // headless host uses a fixed moment so that runs repeat exactly.
  int64_t start_time = 946728000;  // 2000-01-01 12:00:00
};

// Result of running a program on the machine.
struct RunResult {
  int exit_status = 0;   // as DOS reports it (low byte)
  bool exited = false;   // true when the program called dos_exit
  int return_value = 0;  // the program's own result when it returned
};

class Machine {
 public:
  explicit Machine(MachineConfig config, MachineHost* host = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs `program` with this machine bound to dos.h; returns how it ended.
  RunResult run(const std::function<int()>& program);
  // Registers a function to call when the program ends (dos_atexit); false
  // when the table of kMaxExitHandlers is full.
  static constexpr int kMaxExitHandlers = 32;
  bool add_exit_handler(void (*handler)());
  // Binds this machine to dos.h without running anything (tests).
  void bind();
  void unbind();
  static Machine* current() { return current_; }

  // ---- dos.h entry points (called by src/pc/dos.cpp) ----
  void port_write(uint16_t port, uint8_t value) {
    // 0x3C0-0x3CF are the card's alone: the hot path of map-mask, DAC and
    // bank writes skips the dispatch below.
    if (card_port(port) && !port_observer_) {
      vga_.write_port(port, value);
      spend(profile_.port_io);
    } else {
      port_write_dispatch(port, value);
    }
  }
  // port_write(port, bytes[i]) for each byte in turn (outp_block), to the
  // same effect at the same cycles; see quiet_spends().
  void port_write_block(uint16_t port, const uint8_t* bytes, size_t n);
  // port_write(port, low byte) then port_write(port + 1, high byte) for each
  // word in turn (outpw, outpw_block), to the same effect at the same cycles.
  // Mostly both ports are the card's and none of the writes reaches a safe
  // point: then the card takes them all and the clock their costs' sum.
  void port_write_words(uint16_t port, const uint16_t* words, size_t n) {
    if (card_port(port) && card_port(static_cast<uint16_t>(port + 1)) && !port_observer_ &&
        n <= SIZE_MAX / 2 && all_quiet(profile_.port_io, 2 * n)) {
      vga_.write_port_words(port, words, n);
      spend_quiet(profile_.port_io, 2 * n);
    } else {
      port_write_words_in_steps(port, words, n);
    }
  }
  uint8_t port_read(uint16_t port);
  void set_interrupt_flag(bool enabled);
  InterruptHandler get_vector(uint8_t vector) const;
  void set_vector(uint8_t vector, InterruptHandler handler, const char* name);
  void software_interrupt(int intno, const REGS& in, REGS& out, SREGS* segs);
  void far_call(uint16_t seg, uint16_t off, const REGS& in, REGS& out, SREGS* segs);
  void move_data(uint32_t src_linear, uint32_t dst_linear, uint32_t n);
  void poke(uint32_t linear, uint8_t value) {
    if (linear - 0xA0000u < 0x20000u) {
      vga_.write_mem(linear, value);
      spend(profile_.video_byte);
    } else {
      poke_memory(linear, value);
    }
  }
  // poke(linear + i, bytes[i]) for each byte in turn (pokeb_block), to the
  // same effect at the same cycles. Mostly all of them lie in video memory
  // and none reaches a safe point: then they are one block store and one
  // spend of their costs' sum. Otherwise in steps (see quiet_spends()).
  void poke_block(uint32_t linear, const uint8_t* bytes, size_t n) {
    if (linear - 0xA0000u < 0x20000u && n <= 0xC0000u - linear && all_quiet(profile_.video_byte, n)) {
      vga_.write_mem_block(linear, bytes, n);
      spend_quiet(profile_.video_byte, n);
    } else {
      poke_block_in_steps(linear, bytes, n);
    }
  }
  uint8_t peek(uint32_t linear);
  void console_write(std::string_view bytes);
  bool key_waiting();
  int read_key();
  void set_text_mode(int mode);
  void clear_text_screen();
  int text_mode_number() const;
  void mark_scene(int scene);
  void mark_clock(const volatile int32_t* ticks) { program_ticks_ = ticks; }
  void* stack_reserve(uint16_t bytes);
  void stack_release(uint16_t bytes);
  int64_t time_of_day_seconds() const;
  void seed_random(unsigned seed) { random_state_ = seed; }
  int next_random();
  // Spends a cost and reaches a safe point. Most calls end before the next
  // deadline with no interrupt requested: the clock just moves on, with one
  // compare. A pending request is delivered at every safe point (while one
  // is pending, every call takes the full path).
  void spend(uint64_t cost) {
    last_was_status_poll_ = false;
    if (clock_.units() + cost < quiet_until_units_) {
      clock_.spend(cost);
    } else {
      spend_at_safe_point(cost);
    }
  }

  // ---- host side ----
  Clock& clock() { return clock_; }
  const Clock& clock() const { return clock_; }
  Vga& vga() { return vga_; }
  const Vga& vga() const { return vga_; }
  Keyboard& keyboard() { return keyboard_; }
  Opl2& opl() { return opl_; }
  // Sound: off at power-on, so a host that plays none pays nothing for it.
  // On, the chip's samples are made on the machine's clock and handed to
  // MachineHost::audio() up to each refresh.
  void enable_audio(bool enabled) { opl_audio_.set_enabled(enabled, clock_.cycles()); }
  bool audio_enabled() const { return opl_audio_.enabled(); }
  // The sound's fast-forward (Opl2Audio::set_fast_forward): the chip's
  // state goes on exactly, its samples are neither made nor handed over.
  void fast_forward_audio(bool on) { opl_audio_.set_fast_forward(on); }
  // Whether that fast-forward works on a thread of its own.
  void fast_forward_audio_thread(bool on) { opl_audio_.set_fast_forward_thread(on); }
  // Hands over every sample up to the present (run() does this when the
  // program ends).
  void flush_audio() { opl_audio_.render_until(clock_.cycles()); }
  const Opl2Audio& opl_audio() const { return opl_audio_; }
  Pic& pic() { return pic_; }
  Pit& pit() { return pit_; }
  Cpu& cpu() { return cpu_; }
  MemoryArena& memory() { return memory_; }
  DosDrive& drive() { return drive_; }
  const DosDrive& drive() const { return drive_; }
  XmsDriver& xms() { return xms_; }
  // Most conventional memory the program had in use at once, in bytes.
  uint32_t conventional_peak() const { return conventional_peak_; }
  void note_conventional_use();
  const Profile& profile() const { return profile_; }
  uint32_t bios_ticks() const { return bios_ticks_; }
  // The program's own tick count, where it marked one (0 before).
  int32_t program_ticks() const { return program_ticks_ ? *program_ticks_ : 0; }
  // Cycle at which the timer vector left the BIOS handler (0 until then).
  bool clock_started() const { return clock_started_; }
  uint64_t clock_start_cycles() const { return clock_start_cycles_; }
  // One alarm at an absolute cycle; the host's alarm() is called at the first
  // safe point at or after it.
  void set_alarm(uint64_t cycle) {
    alarm_cycle_ = cycle;
    update_deadline();
  }
  void clear_alarm() {
    alarm_cycle_ = UINT64_MAX;
    update_deadline();
  }
  void emit(const MachineEvent& event);
  // Sees every OUT the program makes (port, value), before the device does.
  using PortObserver = std::function<void(uint16_t port, uint8_t value)>;
  void set_port_observer(PortObserver observer) { port_observer_ = std::move(observer); }

  // The BIOS's own timer handler (INT 08h at power-on).
  static void bios_timer_handler();

 private:
  void catch_up();
  void poke_memory(uint32_t linear, uint8_t value);
  void poke_block_in_steps(uint32_t linear, const uint8_t* bytes, size_t n);
  void port_write_words_in_steps(uint16_t port, const uint16_t* words, size_t n);
  // 0x3C0-0x3CF, the card's alone: port_write hands them to it directly.
  static bool card_port(uint16_t port) { return (port & 0xFFF0) == 0x3C0; }
  void port_write_dispatch(uint16_t port, uint8_t value);
  void deliver_interrupts();
  void fire_alarm_if_due();
  void bios_video(const REGS& in, REGS& out);
  void teletype(uint8_t ch);
  uint64_t next_deadline() const { return deadline_; }
  // The earliest of the next timer edge, refresh and alarm: until the clock
  // reaches it, spending time needs no device to catch up.
  void update_deadline();
  void spend_in_steps(uint64_t cost);
  // spend() past the quiet span: up to each deadline in steps, and the
  // pending request delivered.
  void spend_at_safe_point(uint64_t cost);
  // The quiet span ends at the deadline, or at once while a request is
  // pending (it is raised only by catch_up(), which updates the deadline).
  void update_quiet_span() { quiet_until_units_ = pic_.request() != 0 ? 0 : deadline_units_; }
  // Whether all of n spend(cost) in a row would stay inside the quiet span:
  // quiet_spends(cost, n) == n, worked out without a division.
  bool all_quiet(uint64_t cost, size_t n) const {
    const uint64_t now = clock_.units();
    uint64_t total = 0;
    return now < quiet_until_units_ && !__builtin_mul_overflow(cost, static_cast<uint64_t>(n), &total) &&
           total < quiet_until_units_ - now;
  }
  // How many spend(cost) in a row, at most n, from the clock as it is, would
  // each end inside the quiet span and so take spend()'s one-compare path,
  // with no safe point reached: those are the same as one spend of their sum
  // (the i-th ends at units() + i * cost, below the span's end exactly when
  // i * cost <= quiet_until_units_ - units() - 1).
  size_t quiet_spends(uint64_t cost, size_t n) const {
    const uint64_t now = clock_.units();
    if (now >= quiet_until_units_) return 0;
    const uint64_t room = quiet_until_units_ - now - 1;
    uint64_t all = 0;
    // Mostly all n fit, which takes no division.
    if (!__builtin_mul_overflow(cost, static_cast<uint64_t>(n), &all) && all <= room) return n;
    return static_cast<size_t>(room / cost);  // cost > 0 here, and room / cost < n
  }
  // Spends n costs that quiet_spends() found quiet: the clock moves by their
  // sum, as n calls of spend() would have moved it. No call (n = 0) leaves
  // everything as it was, a status poll before it included.
  void spend_quiet(uint64_t cost, size_t n) {
    if (n == 0) return;
    last_was_status_poll_ = false;
    clock_.spend(cost * n);
  }

  MachineConfig config_;
  MachineHost* host_;
  Profile profile_;
  Clock clock_;
  Cpu cpu_;
  Pic pic_;
  Pit pit_;
  Keyboard keyboard_;
  Vga vga_;
  Opl2 opl_;
  Opl2Audio opl_audio_;
  MemoryArena memory_;
  DosDrive drive_;
  XmsDriver xms_;
  uint32_t stack_used_ = 0;
  uint32_t random_state_ = 1;
  uint32_t conventional_peak_ = 0;
  InterruptHandler vectors_[256] = {};
  const char* vector_names_[256] = {};
  uint32_t bios_ticks_ = 0;
  const volatile int32_t* program_ticks_ = nullptr;
  bool clock_started_ = false;
  uint64_t clock_start_cycles_ = 0;
  uint64_t next_frame_ = 0;  // index of the next refresh to announce
  uint64_t next_frame_cycle_ = 0;  // VgaTiming::frame_start(next_frame_)
  uint64_t deadline_ = 0;
  void run_exit_handlers();
  void (*exit_handlers_[kMaxExitHandlers])() = {};
  int exit_handler_count_ = 0;
  uint64_t deadline_units_ = 0;  // deadline_ in cost units (cycles << 16)
  uint64_t quiet_until_units_ = 0;  // see update_quiet_span()
  uint64_t alarm_cycle_ = UINT64_MAX;
  int cursor_row_ = 0;
  int cursor_col_ = 0;
  bool in_handler_ = false;
  bool last_was_status_poll_ = false;
  Machine* previous_ = nullptr;
  PortObserver port_observer_;
  // The machine bound to dos.h on this thread.
  static inline thread_local Machine* current_ = nullptr;
};

}  // namespace pc
