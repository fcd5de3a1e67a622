#include "pc/machine.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

constexpr uint32_t kVideoBegin = 0xA0000;
constexpr uint32_t kVideoEnd = 0xC0000;

// The BIOS time of day wraps after 24 hours of 18.2 Hz ticks.
constexpr uint32_t kBiosTicksPerDay = 0x1800B0;

}  // namespace

Machine::Machine(MachineConfig config, MachineHost* host)
    : config_(std::move(config)),
      host_(host),
      profile_(config_.profile.scaled(config_.speed)),
      memory_(config_.conventional_free_kb * 1024u),
      drive_(config_.data_dir),
      xms_(config_.xms) {
  vectors_[8] = &Machine::bios_timer_handler;
  vector_names_[8] = "bios";
  opl_audio_.set_sink([this](const int16_t* samples, size_t n) {
    if (host_) host_->audio(samples, n);
  });
  if (config_.embedded_files) drive_.set_embedded(config_.embedded_files, config_.embedded_count);
  next_frame_cycle_ = VgaTiming::frame_start(0);
  update_deadline();
  // The BIOS time of day starts at the power-on moment's time of day.
  const int64_t seconds_today = ((config_.start_time % 86400) + 86400) % 86400;
  bios_ticks_ = static_cast<uint32_t>(seconds_today * static_cast<int64_t>(kPitHz) / 65536);
}

namespace {
constexpr uint32_t kStackAreaBytes = 4096;
}  // namespace

void* Machine::stack_reserve(uint16_t bytes) {
  const uint32_t base = memory_.free_base();
  if (base < kStackAreaBytes || stack_used_ + bytes > kStackAreaBytes) return nullptr;
  stack_used_ += bytes;
  // The stack grows down from the top of the area, just below free memory.
  return memory_.at_linear(base - stack_used_);
}

void Machine::stack_release(uint16_t bytes) { stack_used_ = bytes > stack_used_ ? 0 : stack_used_ - bytes; }

int64_t Machine::time_of_day_seconds() const {
  return config_.start_time + static_cast<int64_t>(clock_.cycles() / kPitHz);
}

// The run-time's generator: the linear congruence of the C standard's
// example, 15 bits out.
int Machine::next_random() {
  random_state_ = random_state_ * 1103515245u + 12345u;
  return static_cast<int>((random_state_ >> 16) & 0x7FFF);
}

void Machine::note_conventional_use() {
  const uint32_t in_use = (MemoryArena::kSize - memory_.free_base()) - memory_.total_free();
  conventional_peak_ = std::max(conventional_peak_, in_use);
}

Machine::~Machine() {
  if (current_ == this) unbind();
}

void Machine::bind() {
  if (current_ == this) return;
  previous_ = current_;
  current_ = this;
}

void Machine::unbind() {
  if (current_ == this) current_ = previous_;
  previous_ = nullptr;
}

bool Machine::add_exit_handler(void (*handler)()) {
  if (handler == nullptr || exit_handler_count_ == kMaxExitHandlers) return false;
  exit_handlers_[exit_handler_count_++] = handler;
  return true;
}

// As the C run-time does at the end of a program, whether main returned or
// exit() was called: the handlers in the reverse order of registration. One
// that ends the program itself stops only itself.
void Machine::run_exit_handlers() {
  while (exit_handler_count_ > 0) {
    void (*handler)() = exit_handlers_[--exit_handler_count_];
    try {
      handler();
    } catch (const ProcessExit&) {
    }
  }
}

RunResult Machine::run(const std::function<int()>& program) {
  RunResult result;
  exit_handler_count_ = 0;
  program_ticks_ = nullptr;
  bind();
  try {
    result.return_value = program();
    result.exit_status = result.return_value & 0xFF;
  } catch (const ProcessExit& e) {
    result.exited = true;
    result.exit_status = e.status & 0xFF;
    result.return_value = e.status;
  }
  run_exit_handlers();
  // DOS closes the files a program leaves open when it ends, however it
  // ends (an exit from deep inside a loader among them).
  drive_.close_all();
  flush_audio();
  unbind();
  return result;
}

void Machine::emit(const MachineEvent& event) {
  if (host_) host_->event(*this, event);
}

// ---- time -------------------------------------------------------------------

void Machine::update_deadline() {
  deadline_ = std::min(std::min(pit_.next_edge(), next_frame_cycle_), alarm_cycle_);
  // In cost units for spend(); a deadline past the 48-bit cycle count the
  // clock holds (more than seven years) is never reached.
  deadline_units_ = deadline_ >> 48 ? UINT64_MAX : deadline_ << 16;
  update_quiet_span();
}

// Announces whatever the clock has reached: timer edges, refreshes, the alarm.
void Machine::catch_up() {
  const uint64_t now = clock_.cycles();
  while (pit_.next_edge() <= now) {
    pic_.raise(0);
    pit_.edge_passed();
  }
  while (next_frame_cycle_ <= now) {
    const uint64_t frame = next_frame_++;
    // The host gets the sound up to the moment of the refresh first.
    opl_audio_.render_until(next_frame_cycle_);
    next_frame_cycle_ = VgaTiming::frame_start(next_frame_);
    if (host_) host_->refresh(*this, frame);
  }
  fire_alarm_if_due();
  update_deadline();
}

void Machine::fire_alarm_if_due() {
  if (alarm_cycle_ <= clock_.cycles()) {
    alarm_cycle_ = UINT64_MAX;
    if (host_) host_->alarm(*this);
  }
}

// A cost that reaches a deadline is spent in steps up to each one, so that
// an interrupt due in the middle of a long operation (a 64000-byte copy) is
// taken at its time, as the CPU would take it between two iterations of a
// string move.
void Machine::spend_in_steps(uint64_t cost) {
  for (;;) {
    const uint64_t now = clock_.cycles();
    const uint64_t deadline = deadline_;
    if (deadline > now) {
      const unsigned __int128 to_deadline =
          static_cast<unsigned __int128>(deadline - now) * kCostOne;
      if (static_cast<unsigned __int128>(cost) < to_deadline - clock_.fraction()) {
        clock_.spend(cost);
        break;
      }
      // Reaching the deadline uses up what was left of the current cycle too.
      const uint64_t step = static_cast<uint64_t>(to_deadline) - clock_.fraction();
      clock_.jump_to(deadline);
      cost -= step;
    }
    catch_up();
    deliver_interrupts();
  }
}

[[gnu::noinline]] void Machine::spend_at_safe_point(uint64_t cost) {
  if (clock_.units() + cost < deadline_units_) {
    clock_.spend(cost);
  } else {
    spend_in_steps(cost);
  }
  if (pic_.request() != 0) deliver_interrupts();
  update_quiet_span();
}

// One interrupt per safe point: after an interrupt return the CPU runs the
// interrupted code on before it takes the next one, so a handler slower than
// the timer period slows the program down but never starves it.
void Machine::deliver_interrupts() {
  if (cpu_.interrupts_enabled && !in_handler_ && pic_.deliverable() == 0) {
    pic_.acknowledge(0);
    InterruptHandler handler = vectors_[8];
    // The interrupt is over however the handler is left: by its return (the
    // interrupt return restores IF) or by a ProcessExit thrown through it
    // (the handler, or a host callback it reached, ended the program). The
    // exit handlers then run as the program's own code, with interrupts on.
    struct HandlerScope {
      Machine& machine;
      ~HandlerScope() {
        machine.cpu_.interrupts_enabled = true;
        machine.in_handler_ = false;
      }
    };
    in_handler_ = true;
    cpu_.interrupts_enabled = false;
    const HandlerScope scope{*this};
    if (handler) handler();
  }
}

void Machine::bios_timer_handler() {
  Machine* m = current();
  if (!m) return;
  m->bios_ticks_ = m->bios_ticks_ + 1 >= kBiosTicksPerDay ? 0 : m->bios_ticks_ + 1;
  m->port_write(0x20, 0x20);
}

// ---- ports ------------------------------------------------------------------

// Kept out of line, so that port_write's inline path for the card's ports
// stays a few instructions wherever the program writes a port.
[[gnu::noinline]] void Machine::port_write_dispatch(uint16_t port, uint8_t value) {
  const uint64_t now = clock_.cycles();
  if (port_observer_) port_observer_(port, value);
  switch (port) {
    case 0x3C4:
    case 0x3C5:
    case 0x3C8:
    case 0x3C9:
      vga_.write_port(port, value);  // the hot ones: map mask and DAC
      break;
    case 0x20:
    case 0x21:
      pic_.write_port(port, value);
      break;
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
      if (pit_.write_port(port, value, now)) {
        update_deadline();
        emit({MachineEvent::Kind::kPit, pit_.raw_divisor() == 0 ? 65536 : pit_.raw_divisor()});
      }
      break;
    case 0x388:
    case 0x389: {
      const uint8_t reg = opl_.latched_index();
      if (opl_.write_port(port, value, now)) {
        opl_audio_.write(now, reg, value);
        emit({MachineEvent::Kind::kOpl, reg, value});
      }
      break;
    }
    default:
      if (vga_.handles_port(port)) vga_.write_port(port, value);
      break;
  }
  spend(profile_.port_io);
}

// The bytes before the one whose cost reaches the end of the quiet span go
// to the card as one block: none of their port_write calls would have
// reached a safe point, and the card's ports change nothing the span
// depends on. The byte that reaches it takes port_write's own path (its
// safe point may run a handler, which may write the card too), and the
// block goes on from there. Ports outside the card, or with an observer,
// are written one by one.
void Machine::port_write_block(uint16_t port, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (card_port(port) && !port_observer_) {
      const size_t quiet = quiet_spends(profile_.port_io, n);
      vga_.write_port_block(port, bytes, quiet);
      spend_quiet(profile_.port_io, quiet);
      bytes += quiet;
      n -= quiet;
      if (n == 0) break;
    }
    port_write(port, *bytes++);
    --n;
  }
}

// The bytes of the words in order (low, high, low, ...), as port_write_block
// takes a block: those before the write that reaches the end of the quiet
// span to the card together, that one by port_write, and so on.
void Machine::port_write_words_in_steps(uint16_t port, const uint16_t* words, size_t n) {
  const uint16_t high_port = static_cast<uint16_t>(port + 1);
  auto byte_port = [&](size_t b) { return b & 1 ? high_port : port; };
  auto byte_value = [&](size_t b) { return static_cast<uint8_t>(words[b / 2] >> (b & 1 ? 8 : 0)); };
  const size_t bytes = 2 * n;
  for (size_t b = 0; b < bytes;) {
    if (card_port(port) && card_port(high_port) && !port_observer_) {
      const size_t end = b + quiet_spends(profile_.port_io, bytes - b);
      for (size_t q = b; q < end; ++q) vga_.write_port(byte_port(q), byte_value(q));
      spend_quiet(profile_.port_io, end - b);
      b = end;
      if (b == bytes) break;
    }
    port_write(byte_port(b), byte_value(b));
    ++b;
  }
}

uint8_t Machine::port_read(uint16_t port) {
  if (port == 0x3DA) {
    // A loop polling the input status jumps to the next moment anything can
    // change instead of spinning through virtual time.
    if (last_was_status_poll_) {
      const uint64_t edge = VgaTiming::next_status_edge(clock_.cycles());
      clock_.jump_to(std::min(edge, next_deadline()));
      catch_up();
      deliver_interrupts();
    }
    spend(profile_.port_io);
    const uint8_t status = vga_.read_port(port, clock_.cycles());
    last_was_status_poll_ = true;
    return status;
  }
  uint8_t value = 0xFF;
  if (port == 0x20 || port == 0x21) {
    value = pic_.read_port(port);
  } else if (Opl2::handles_port(port)) {
    value = opl_.read_port(port);
  } else if (vga_.handles_port(port)) {
    value = vga_.read_port(port, clock_.cycles());
  }
  spend(profile_.port_io);
  return value;
}

void Machine::set_interrupt_flag(bool enabled) {
  cpu_.interrupts_enabled = enabled;
  spend(0);
}

// ---- vectors and software interrupts ----------------------------------------

InterruptHandler Machine::get_vector(uint8_t vector) const { return vectors_[vector]; }

void Machine::set_vector(uint8_t vector, InterruptHandler handler, const char* name) {
  vectors_[vector] = handler;
  const bool bios = vector == 8 && handler == &Machine::bios_timer_handler;
  vector_names_[vector] = bios ? "bios" : (name ? name : "?");
  emit({.kind = MachineEvent::Kind::kVector, .value = vector, .name = vector_names_[vector]});
  if (vector == 8 && !bios && !clock_started_) {
    clock_started_ = true;
    clock_start_cycles_ = clock_.cycles();
    emit({MachineEvent::Kind::kClockStart});
  }
  spend(profile_.software_int);
}

void Machine::software_interrupt(int intno, const REGS& in, REGS& out, SREGS* segs) {
  out = in;
  if (intno == 0x10) {
    bios_video(in, out);
  } else if (intno == 0x2F && in.x.ax == 0x4300) {
    out.h.al = xms_.installed() ? 0x80 : 0x00;
  } else if (intno == 0x2F && in.x.ax == 0x4310 && xms_.installed()) {
    out.x.bx = XmsDriver::kEntryOffset;
    if (segs) segs->es = XmsDriver::kEntrySegment;
  }
  spend(profile_.software_int);
}

void Machine::far_call(uint16_t seg, uint16_t off, const REGS& in, REGS& out, SREGS* segs) {
  out = in;
  uint64_t cost = profile_.software_int;
  if (xms_.installed() && seg == XmsDriver::kEntrySegment && off == XmsDriver::kEntryOffset) {
    const SREGS none{};
    const uint32_t moved = xms_.call(in, out, segs ? *segs : none, memory_);
    cost += profile_.memory_byte * 2 * moved;
    const uint8_t fn = in.h.ah;
    const int handle = fn == 0x09 ? out.x.dx : in.x.dx;
    const int kb = fn == 0x09 ? in.x.dx : (fn == 0x0E && out.x.ax == 1 ? out.x.dx : 0);
    if (fn == 0x09 || fn == 0x0A) emit({MachineEvent::Kind::kXms, fn, handle, kb, out.x.ax == 1 ? 1 : 0});
  }
  spend(cost);
}

void Machine::bios_video(const REGS& in, REGS& out) {
  switch (in.h.ah) {
    case 0x00: {
      const uint8_t mode = static_cast<uint8_t>(in.h.al & 0x7F);
      emit({MachineEvent::Kind::kMode, mode});
      if (vga_.set_mode(mode)) {
        cursor_row_ = 0;
        cursor_col_ = 0;
      }
      spend(profile_.mode_set);
      break;
    }
    case 0x02:
      cursor_row_ = std::min<int>(in.h.dh, vga_.text_rows() - 1);
      cursor_col_ = std::min<int>(in.h.dl, 79);
      vga_.set_cursor(cursor_row_, cursor_col_);
      break;
    case 0x03:
      out.h.dh = static_cast<uint8_t>(cursor_row_);
      out.h.dl = static_cast<uint8_t>(cursor_col_);
      break;
    case 0x0E:
      teletype(in.h.al);
      break;
    case 0x0F:
      out.h.al = vga_.mode();
      out.h.ah = 80;
      out.h.bh = 0;
      break;
    case 0x11:
      if ((in.h.al == 0x12 || in.h.al == 0x02) && vga_.text_mode()) {
        vga_.load_font_8x8();
        emit({MachineEvent::Kind::kFont8x8});
        cursor_row_ = std::min(cursor_row_, vga_.text_rows() - 1);
        vga_.set_cursor(cursor_row_, cursor_col_);
      }
      break;
    default:
      break;
  }
}

// ---- text modes and the console ---------------------------------------------

void Machine::set_text_mode(int mode) {
  REGS in{};
  REGS out{};
  if (mode == C4350) {
    in.x.ax = 0x0003;
    software_interrupt(0x10, in, out, nullptr);
    in.x.ax = 0x1112;
    in.h.bl = 0;
    software_interrupt(0x10, in, out, nullptr);
  } else {
    in.h.ah = 0;
    in.h.al = static_cast<uint8_t>(mode);
    software_interrupt(0x10, in, out, nullptr);
  }
}

int Machine::text_mode_number() const {
  if (vga_.mode() == 0x03 && vga_.text_rows() == 50) return C4350;
  return vga_.mode();
}

void Machine::clear_text_screen() {
  if (vga_.text_mode()) {
    for (int row = 0; row < vga_.text_rows(); ++row) {
      for (int col = 0; col < 80; ++col) vga_.put_cell(row, col, ' ', 0x07);
    }
  }
  cursor_row_ = 0;
  cursor_col_ = 0;
  vga_.set_cursor(0, 0);
  spend(profile_.video_byte * 2 * 80 * static_cast<uint64_t>(vga_.text_rows()));
}

void Machine::teletype(uint8_t ch) {
  if (!vga_.text_mode()) return;  // graphics-mode teletype is not drawn
  const int rows = vga_.text_rows();
  auto new_line = [&] {
    if (++cursor_row_ >= rows) {
      cursor_row_ = rows - 1;
      for (int row = 1; row < rows; ++row) {
        for (int col = 0; col < 80; ++col) {
          vga_.put_cell(row - 1, col, vga_.cell_char(row, col), vga_.cell_attr(row, col));
        }
      }
      for (int col = 0; col < 80; ++col) vga_.put_cell(rows - 1, col, ' ', 0x07);
    }
  };
  switch (ch) {
    case '\n':  // the run-time's text-mode output turns LF into CR LF
      cursor_col_ = 0;
      new_line();
      break;
    case '\r':
      cursor_col_ = 0;
      break;
    case '\b':
      if (cursor_col_ > 0) --cursor_col_;
      break;
    case '\a':
      break;
    case '\t':
      do {
        teletype(' ');
      } while (cursor_col_ % 8 != 0);
      return;
    default:
      vga_.put_cell(cursor_row_, cursor_col_, ch, vga_.cell_attr(cursor_row_, cursor_col_));
      if (++cursor_col_ >= 80) {
        cursor_col_ = 0;
        new_line();
      }
      break;
  }
  vga_.set_cursor(cursor_row_, cursor_col_);
}

void Machine::console_write(std::string_view bytes) {
  for (char c : bytes) teletype(static_cast<uint8_t>(c));
  if (host_ && !bytes.empty()) host_->console_output(bytes);
  spend(profile_.console_char * bytes.size());
}

// ---- keyboard ---------------------------------------------------------------

bool Machine::key_waiting() {
  spend(profile_.keyboard_check);
  return keyboard_.waiting();
}

int Machine::read_key() {
  spend(profile_.keyboard_read);
  while (!keyboard_.waiting()) {
    if (!host_) {
      keyboard_.push('\r');
      break;
    }
    host_->waiting_for_key(*this);
    if (keyboard_.waiting()) break;
    // Nothing yet: let time pass to the next refresh, where the host paces
    // itself and polls its input.
    const uint64_t now = clock_.cycles();
    const uint64_t target = std::min(next_frame_cycle_, alarm_cycle_);
    spend(target > now ? (target - now) * kCostOne : kCostOne);
  }
  const int code = keyboard_.pop();
  emit({MachineEvent::Kind::kKey, code});
  return code;
}

// ---- memory -----------------------------------------------------------------

namespace {

bool is_video(uint32_t linear) { return linear >= kVideoBegin && linear < kVideoEnd; }

}  // namespace

void Machine::poke_memory(uint32_t linear, uint8_t value) {
  if (uint8_t* p = memory_.at_linear(linear)) {
    *p = value;
    spend(profile_.memory_byte);
  } else {
    spend(profile_.memory_byte);  // ROM and unmapped space ignore writes
  }
}

uint8_t Machine::peek(uint32_t linear) {
  uint8_t value = 0xFF;
  if (is_video(linear)) {
    value = vga_.read_mem(linear);
    spend(profile_.video_byte);
  } else {
    if (const uint8_t* p = memory_.at_linear(linear)) value = *p;
    spend(profile_.memory_byte);
  }
  return value;
}

// One run of a string move between linear addresses that do not wrap.
void Machine::move_data(uint32_t src, uint32_t dst, uint32_t n) {
  uint8_t* arena = memory_.data();
  const bool src_arena = src + n <= MemoryArena::kSize;
  // The common case, a back buffer presented to the screen, is one block
  // write into the card.
  if (src_arena && is_video(dst) && dst + n <= kVideoEnd) {
    vga_.write_mem_block(dst, arena + src, n);
    spend((profile_.memory_byte + profile_.video_byte) * n);
    return;
  }
  if (src_arena && dst + n <= MemoryArena::kSize) {
    std::memmove(arena + dst, arena + src, n);
    spend(profile_.memory_byte * 2 * n);
    return;
  }
  uint64_t cost = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t s = (src + i) & 0xFFFFF;
    const uint32_t d = (dst + i) & 0xFFFFF;
    uint8_t byte = 0xFF;
    if (is_video(s)) {
      byte = vga_.read_mem(s);
      cost += profile_.video_byte;
    } else {
      if (s < MemoryArena::kSize) byte = arena[s];
      cost += profile_.memory_byte;
    }
    if (is_video(d)) {
      vga_.write_mem(d, byte);
      cost += profile_.video_byte;
    } else {
      if (d < MemoryArena::kSize) arena[d] = byte;
      cost += profile_.memory_byte;
    }
  }
  spend(cost);
}

// As port_write_block: the stores before the one whose cost reaches the end
// of the quiet span are made together (nothing but a safe point changes the
// card's write window), then that one by poke(), and so on.
void Machine::poke_block_in_steps(uint32_t linear, const uint8_t* bytes, size_t n) {
  while (n > 0) {
    if (linear - kVideoBegin < kVideoEnd - kVideoBegin && n <= kVideoEnd - linear) {
      const size_t quiet = quiet_spends(profile_.video_byte, n);
      vga_.write_mem_block(linear, bytes, quiet);
      spend_quiet(profile_.video_byte, quiet);
      linear += static_cast<uint32_t>(quiet);
      bytes += quiet;
      n -= quiet;
      if (n == 0) break;
    }
    poke(linear++, *bytes++);
    --n;
  }
}

void Machine::mark_scene(int scene) { emit({MachineEvent::Kind::kScene, scene}); }

}  // namespace pc
