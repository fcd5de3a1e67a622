// The machine core through dos.h: timer, interrupt controller, delivery at
// safe points, the console, the keyboard, memory and the retrace wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "support/test_machine.h"

namespace {

int g_ticks = 0;
bool g_acknowledge = true;

void counting_handler() {
  ++g_ticks;
  if (g_acknowledge) outp(0x20, 0x20);
}

void program_timer(uint16_t divisor) {
  outp(0x43, 0x36);
  outp(0x40, static_cast<uint8_t>(divisor & 0xFF));
  outp(0x40, static_cast<uint8_t>(divisor >> 8));
}

// Spends virtual time through cheap port reads.
void run_for_cycles(pc::Machine& machine, uint64_t cycles) {
  const uint64_t end = machine.clock().cycles() + cycles;
  while (machine.clock().cycles() < end) inp(0x61);
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ticks = 0;
    g_acknowledge = true;
  }
  test::TestMachine t;
  pc::Machine& m = t.machine;
};

TEST_F(MachineTest, TimerRateFollowsDivisorAndIsReportedOnceComplete) {
  _dos_setvect(0x08, counting_handler);
  program_timer(1193);
  const uint64_t start = m.clock().cycles();
  run_for_cycles(m, pc::kPitHz);  // one second
  const uint64_t elapsed = m.clock().cycles() - start;
  EXPECT_EQ(static_cast<uint64_t>(g_ticks), elapsed / 1193);

  int pit_events = 0;
  for (const auto& e : t.host.events) {
    if (e.kind == pc::MachineEvent::Kind::kPit) {
      ++pit_events;
      EXPECT_EQ(e.value, 1193);
    }
  }
  EXPECT_EQ(pit_events, 1);  // the low byte alone completes nothing
}

TEST_F(MachineTest, DivisorZeroMeans65536) {
  program_timer(0);
  EXPECT_EQ(m.pit().divisor(), 65536u);
  EXPECT_EQ(t.host.events.back().value, 65536);
}

TEST_F(MachineTest, HandlerThatNeverAcknowledgesStopsTheClock) {
  g_acknowledge = false;
  _dos_setvect(0x08, counting_handler);
  program_timer(1193);
  run_for_cycles(m, pc::kPitHz / 10);
  EXPECT_EQ(g_ticks, 1);
  // An end of interrupt lets the next (collapsed) request through at once.
  g_acknowledge = true;
  outp(0x20, 0x20);
  EXPECT_EQ(g_ticks, 2);
}

TEST_F(MachineTest, ClearedInterruptFlagHoldsOneCollapsedRequest) {
  _dos_setvect(0x08, counting_handler);
  program_timer(1193);
  _disable();
  run_for_cycles(m, 1193 * 20);
  EXPECT_EQ(g_ticks, 0);
  _enable();
  EXPECT_EQ(g_ticks, 1);
}

TEST_F(MachineTest, InterruptsAreTakenInsideALongCopy) {
  _dos_setvect(0x08, counting_handler);
  program_timer(1193);
  REGS r{};
  r.x.ax = 0x0013;
  int86(0x10, &r, &r);
  auto* buffer = static_cast<uint8_t*>(farmalloc(64000));
  ASSERT_NE(buffer, nullptr);
  const uint64_t start = m.clock().cycles();
  const int before = g_ticks;
  movedata(FP_SEG(buffer), FP_OFF(buffer), 0xA000, 0, 64000);
  const uint64_t elapsed = m.clock().cycles() - start;
  ASSERT_GT(elapsed, 3u * 1193u);  // the copy spans several timer periods
  EXPECT_GE(static_cast<uint64_t>(g_ticks - before), elapsed / 1193 - 1);
}

TEST_F(MachineTest, HandlerIsNeverReentered) {
  static int depth = 0;
  static int max_depth = 0;
  depth = max_depth = 0;
  _dos_setvect(0x08, [] {
    ++depth;
    max_depth = std::max(max_depth, depth);
    for (int i = 0; i < 5000; ++i) inp(0x61);  // far longer than one period
    outp(0x20, 0x20);
    --depth;
  });
  program_timer(1193);
  run_for_cycles(m, pc::kPitHz / 20);
  EXPECT_EQ(max_depth, 1);
}

TEST_F(MachineTest, BiosHandlerCountsTimeOfDayAndAcknowledges) {
  const uint32_t start = m.bios_ticks();
  run_for_cycles(m, 65536 * 10 + 1);
  EXPECT_EQ(m.bios_ticks() - start, 10u);
  EXPECT_EQ(m.pic().eoi_count(), 10u);
}

TEST_F(MachineTest, VectorChangesAreReportedWithHandlerNames) {
  InterruptHandler bios = _dos_getvect(0x08);
  _dos_setvect(0x08, counting_handler);
  _dos_setvect(0x08, bios);
  std::vector<std::string> targets;
  for (const auto& e : t.host.events) {
    if (e.kind == pc::MachineEvent::Kind::kVector) targets.push_back(e.name);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"counting_handler", "bios"}));
  EXPECT_TRUE(m.clock_started());
}

TEST_F(MachineTest, ConsoleMirrorsBytesAndDrawsOnTheTextScreen) {
  cprintf("hello\n%s", "world");
  EXPECT_EQ(t.host.console, "hello\nworld");
  EXPECT_EQ(m.vga().cell_char(0, 0), 'h');
  EXPECT_EQ(m.vga().cell_char(1, 0), 'w');
  EXPECT_EQ(m.vga().cell_char(1, 4), 'd');
}

TEST_F(MachineTest, ConsoleScrollsAtTheBottomRow) {
  for (int i = 0; i < 30; ++i) cprintf("line %02d\n", i);
  // 30 lines and a final line end on 25 rows: line 06 is now at the top.
  EXPECT_EQ(m.vga().cell_char(0, 5), '0');
  EXPECT_EQ(m.vga().cell_char(0, 6), '6');
  EXPECT_EQ(m.vga().cell_char(24, 0), ' ');
}

TEST_F(MachineTest, KeyboardReturnsExtendedKeysInTwoReads) {
  EXPECT_EQ(kbhit(), 0);
  m.keyboard().push_extended(0x3B);  // F1
  m.keyboard().push(27);
  EXPECT_NE(kbhit(), 0);
  EXPECT_EQ(getch(), 0);
  EXPECT_EQ(getch(), 0x3B);
  EXPECT_EQ(getch(), 27);
  EXPECT_EQ(kbhit(), 0);
}

// A host that answers the key prompt only when its alarm rings.
class AlarmHost : public test::RecordingHost {
 public:
  AlarmHost() { answer_key = -1; }
  void alarm(pc::Machine& machine) override { machine.keyboard().push('x'); }
};

TEST(MachineKeyWait, BlockingReadLetsTimePassUntilTheHostAnswers) {
  AlarmHost host;
  pc::Machine machine({}, &host);
  machine.bind();
  machine.set_alarm(pc::kPitHz / 2);
  EXPECT_EQ(getch(), 'x');
  EXPECT_GE(machine.clock().cycles(), pc::kPitHz / 2);
  EXPECT_GE(host.refreshes, 35u);  // half a second of 70 Hz refreshes
  machine.unbind();
}

TEST_F(MachineTest, FarMemoryHasRealSegmentAddresses) {
  auto* a = static_cast<uint8_t*>(farmalloc(64000));
  auto* b = static_cast<uint8_t*>(farmalloc(32000));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_LT(FP_OFF(a), 16);
  EXPECT_EQ(MK_FP(FP_SEG(b), FP_OFF(b)), b);
  a[100] = 0x5A;
  EXPECT_EQ(peekb(FP_SEG(a), static_cast<uint16_t>(FP_OFF(a) + 100)), 0x5A);
  EXPECT_EQ(farmalloc(700u * 1024u), nullptr);
}

TEST_F(MachineTest, ConventionalMemorySizeIsConfigurable) {
  pc::MachineConfig config;
  config.conventional_free_kb = 100;
  test::TestMachine small(config);
  EXPECT_EQ(farmalloc(64000) != nullptr, true);
  EXPECT_EQ(farmalloc(64000), nullptr);
}

TEST_F(MachineTest, RetraceWaitReturnsAtTheStartOfARetrace) {
  for (int i = 0; i < 3; ++i) {
    while (inp(0x3DA) & 0x08) {
    }
    while (!(inp(0x3DA) & 0x08)) {
    }
    const uint64_t now = m.clock().cycles();
    const uint64_t start = pc::VgaTiming::frame_start(pc::VgaTiming::frame_index(now));
    EXPECT_TRUE(pc::VgaTiming::in_retrace(now));
    EXPECT_LE(now - start, 4u);  // within a few port accesses of the edge
    run_for_cycles(m, 5000);
  }
}

TEST_F(MachineTest, TextModesAndTheirEvents) {
  textmode(C4350);
  EXPECT_EQ(gettextmode(), C4350);
  EXPECT_EQ(m.vga().text_rows(), 50);
  textmode(C80);
  EXPECT_EQ(gettextmode(), C80);
  std::vector<pc::MachineEvent::Kind> kinds;
  for (const auto& e : t.host.events) kinds.push_back(e.kind);
  using K = pc::MachineEvent::Kind;
  EXPECT_EQ(kinds, (std::vector<K>{K::kMode, K::kFont8x8, K::kMode}));
}

TEST_F(MachineTest, ExitEndsTheProgramWithItsStatus) {
  pc::Machine other({}, nullptr);
  const pc::RunResult r = other.run([] {
    dos_exit(300);
    return 0;
  });
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 300 & 0xFF);
  EXPECT_EQ(pc::Machine::current(), &m);  // the outer binding is back
}

std::vector<int> g_exit_calls;

// Exit handlers run however the program ends, the last registered first;
// one that exits itself stops only itself, and a second run starts with none.
TEST_F(MachineTest, ExitHandlersRunAtEveryEndInReverseOrder) {
  struct Case {
    const char* name;
    bool exits;
  };
  for (const Case c : {Case{"return from main", false}, Case{"dos_exit", true}}) {
    g_exit_calls.clear();
    pc::Machine other({}, nullptr);
    const bool exits = c.exits;
    const pc::RunResult r = other.run([exits] {
      EXPECT_EQ(dos_atexit([] { g_exit_calls.push_back(1); }), 0);
      EXPECT_EQ(dos_atexit([] {
                  g_exit_calls.push_back(2);
                  dos_exit(9);
                }),
                0);
      EXPECT_EQ(dos_atexit([] { g_exit_calls.push_back(3); }), 0);
      if (exits) dos_exit(4);
      return 5;
    });
    EXPECT_EQ(r.exit_status, exits ? 4 : 5) << c.name;
    EXPECT_EQ(g_exit_calls, (std::vector<int>{3, 2, 1})) << c.name;
    g_exit_calls.clear();
    other.run([] { return 0; });
    EXPECT_TRUE(g_exit_calls.empty()) << c.name;
  }
  pc::Machine full({}, nullptr);
  full.run([] {
    for (int i = 0; i < pc::Machine::kMaxExitHandlers; ++i) EXPECT_EQ(dos_atexit([] {}), 0);
    EXPECT_NE(dos_atexit([] {}), 0);
    return 0;
  });
}

// A program ended while its timer handler runs (by the handler itself or by
// a host callback the handler's work reached) leaves the interrupt behind:
// its exit handlers run with interrupts enabled and the timer still reaches
// them, and so does a later run on the same machine.
class ExitingAlarmHost : public pc::MachineHost {
 public:
  void console_output(std::string_view) override {}
  void refresh(pc::Machine&, uint64_t) override {}
  void waiting_for_key(pc::Machine&) override {}
  void alarm(pc::Machine&) override { dos_exit(6); }
};

bool g_exit_saw_interrupts = false;
int g_exit_handler_ticks = 0;

TEST(MachineExitInHandler, ExitHandlersRunWithTheInterruptOver) {
  struct Case {
    const char* name;
    bool by_alarm;  // else the handler calls dos_exit itself
  };
  for (const Case c : {Case{"dos_exit in the handler", false}, Case{"host alarm during the handler", true}}) {
    ExitingAlarmHost host;
    pc::Machine machine({}, &host);
    g_exit_saw_interrupts = false;
    g_exit_handler_ticks = 0;
    static bool by_alarm;
    by_alarm = c.by_alarm;
    const pc::RunResult r = machine.run([] {
      dos_atexit([] {
        pc::Machine* m = pc::Machine::current();
        g_exit_saw_interrupts = m->cpu().interrupts_enabled;
        _dos_setvect(0x08, [] {
          ++g_exit_handler_ticks;
          outp(0x20, 0x20);
        });
        run_for_cycles(*m, 10 * 1193);
      });
      _dos_setvect(0x08, [] {
        outp(0x20, 0x20);
        pc::Machine* m = pc::Machine::current();
        if (!by_alarm) dos_exit(6);
        m->set_alarm(m->clock().cycles() + 10);
        run_for_cycles(*m, 100);  // the alarm goes off in here
      });
      program_timer(1193);
      for (;;) inp(0x61);
      return 0;
    });
    EXPECT_TRUE(r.exited) << c.name;
    EXPECT_EQ(r.exit_status, 6) << c.name;
    EXPECT_TRUE(g_exit_saw_interrupts) << c.name;
    EXPECT_GE(g_exit_handler_ticks, 9) << c.name;
    EXPECT_TRUE(machine.cpu().interrupts_enabled) << c.name;

    // The next program on this machine is interrupted as usual.
    g_ticks = 0;
    g_acknowledge = true;
    machine.run([] {
      _dos_setvect(0x08, counting_handler);
      program_timer(1193);
      run_for_cycles(*pc::Machine::current(), 10 * 1193);
      return 0;
    });
    EXPECT_GE(g_ticks, 9) << c.name;
  }
}

}  // namespace
