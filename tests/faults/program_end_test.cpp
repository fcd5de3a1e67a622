// The files a program opened are closed by DOS when it ends, however it
// ends: it returns, it calls exit(), or the host ends it from inside a read
// (as a second signal does, at the refresh that falls in a loader's read).
#include <gtest/gtest.h>

#include <string>

#include "pc/dos.h"
#include "pc/machine.h"
#include "support/temp_dir.h"

namespace {

// Ends the program at its first refresh when asked to.
class EndingHost : public pc::MachineHost {
 public:
  void console_output(std::string_view) override {}
  void refresh(pc::Machine&, uint64_t) override {
    if (end_at_refresh) throw pc::ProcessExit{130};
  }
  void waiting_for_key(pc::Machine& machine) override { machine.keyboard().push(13); }
  bool end_at_refresh = false;
};

enum class Ending { kReturns, kExits, kEndedInARead };

// Opens both files and reads the big one a byte at a time until the end
// comes (a refresh falls inside some dos_fgetc long before its end).
int open_and_read(Ending ending) {
  DosFile* small = dos_fopen("small.dat", "rb");
  DosFile* big = dos_fopen("big.dat", "rb");
  if (small == nullptr || big == nullptr) return 99;
  if (ending == Ending::kExits) dos_exit(7);
  while (dos_fgetc(big) != DOS_EOF) {
  }
  return ending == Ending::kReturns ? 0 : 98;
}

TEST(ProgramEnd, DosClosesTheFilesTheProgramLeftOpenHoweverItEnds) {
  test::TempDir dir;
  dir.write("small.dat", "x");
  dir.write("big.dat", std::string(1 << 20, 'y'));
  struct Case {
    const char* what;
    Ending ending;
    int status;
  };
  const Case cases[] = {
      {"returns", Ending::kReturns, 0},
      {"calls exit()", Ending::kExits, 7},
      {"is ended by the host inside a read", Ending::kEndedInARead, 130},
  };
  for (const Case& c : cases) {
    EndingHost host;
    host.end_at_refresh = c.ending == Ending::kEndedInARead;
    pc::MachineConfig config;
    config.data_dir = dir.path().string();
    pc::Machine machine(config, &host);
    const pc::RunResult result = machine.run([&] { return open_and_read(c.ending); });
    EXPECT_EQ(result.exit_status, c.status) << c.what;
    EXPECT_EQ(machine.drive().open_count(), 0) << c.what;
  }
}

TEST(ProgramEnd, ASecondCloseOfAFileIsRefusedAndFreesNothing) {
  test::TempDir dir;
  dir.write("small.dat", "x");
  EndingHost host;
  pc::MachineConfig config;
  config.data_dir = dir.path().string();
  pc::Machine machine(config, &host);
  machine.run([] {
    DosFile* file = dos_fopen("small.dat", "rb");
    EXPECT_EQ(dos_fclose(file), 0);
    EXPECT_EQ(dos_fclose(file), DOS_EOF);
    EXPECT_EQ(dos_fclose(nullptr), DOS_EOF);
    return 0;
  });
  EXPECT_EQ(machine.drive().open_count(), 0);
}

}  // namespace
