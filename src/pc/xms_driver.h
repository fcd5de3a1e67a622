// xms_driver.h - the extended memory driver, version 3.00.
//
// Found through the multiplex interrupt: INT 2Fh AX=4300h returns AL=80h
// when the driver is installed; AX=4310h returns its entry point in ES:BX.
// A far call to the entry point takes the function number in AH:
//   00h version: AX = 0300h (BCD), BX = internal revision, DX = 1 (HMA exists)
//   08h query free: AX = largest free block KB, DX = total free KB, BL = 0;
//       when nothing is free AX = DX = 0 and BL = A0h. Both values are
//       capped at FFFFh KB (the 16-bit interface cannot say more).
//   09h allocate: DX = KB (0 allowed: a handle without memory); AX = 1 and
//       DX = handle, or AX = 0 and BL = A1h (no free handle) / A0h (no free
//       block that large), checked in that order
//   0Ah free: DX = handle; AX = 1, or AX = 0 and BL = A2h (not an allocated
//       handle)
//   0Bh move: DS:SI = 16-byte move record (length, source handle, source
//       offset, destination handle, destination offset; little-endian);
//       handle 0 means conventional memory with a seg:off far address as the
//       offset. AX = 1, or AX = 0 and BL =
//         A7h  odd length
//         A3h  source handle not allocated     A4h  source range outside
//         A5h  destination handle not allocated A6h  destination range outside
//         8Eh  the record itself is not in conventional memory
//       checked in that order. A range is outside when any of its bytes lies
//       past the block's end, or, for handle 0, at or above 640 KB. A refused
//       move copies nothing. Overlapping ranges are copied as if through a
//       temporary buffer.
//   0Eh handle info: DX = handle; AX = 1, BH = lock count, BL = free
//       handles (capped at 255), DX = size KB; or AX = 0 and BL = A2h
//   anything else: AX = 0, BL = 80h (not implemented)
// On a failure only AX and BL change; the caller's other registers stay.
//
// Blocks are placed first fit in an address range of `extended_kb` KB (the
// HMA is not part of it), so freeing blocks in the middle fragments free
// memory and freeing a neighbour merges the gaps again. A block's bytes
// are host memory taken the first time a move touches the block; until
// then, and in every fresh block, extended memory reads as zeros.
//
// Not emulated: the HMA functions (01h-02h), A20 control (03h-07h), locking
// (0Ch-0Dh, so the lock count is always 0 and freeing never fails with ABh),
// reallocation (0Fh), upper memory blocks (10h-12h), the 3.0 super-extended
// functions (88h, 89h, 8Eh, 8Fh).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "pc/dos.h"
#include "pc/memory_arena.h"

namespace pc {

struct XmsConfig {
  bool installed = true;
  uint32_t extended_kb = 15360;  // 15 MB above the first megabyte
  uint16_t handles = 32;
};

class XmsDriver {
 public:
  // Where the entry point lies in the address space (a far address the
  // program can call; the code there is never executed).
  static constexpr uint16_t kEntrySegment = 0xFFFF;
  static constexpr uint16_t kEntryOffset = 0x0030;

  explicit XmsDriver(XmsConfig config = {});

  bool installed() const { return config_.installed; }
  // One far call to the entry point. `arena` resolves conventional memory
  // far addresses (DS:SI and handle-0 offsets). Returns the number of bytes
  // moved (for the caller's time accounting).
  uint32_t call(const REGS& in, REGS& out, const SREGS& segs, MemoryArena& arena);

  // For tests and traces.
  uint32_t free_kb() const;
  int used_handles() const;

 private:
  // One handle's entry. Handle h (1..handles) is slot h - 1.
  struct Block {
    bool in_use = false;
    uint32_t start_kb = 0;       // place in the extended address range
    uint16_t size_kb = 0;
    uint8_t lock_count = 0;      // locking is not offered: stays 0
    std::vector<uint8_t> bytes{};  // empty until a move touches the block
  };

  void version(REGS& out) const;
  void query_free(REGS& out) const;
  void allocate(const REGS& in, REGS& out);
  void release(const REGS& in, REGS& out);
  uint32_t move(const REGS& in, const SREGS& segs, REGS& out, MemoryArena& arena);
  void handle_info(const REGS& in, REGS& out) const;

  Block* block_of(uint16_t handle);
  const Block* block_of(uint16_t handle) const;
  // 0 when `length` bytes at `offset` of `handle` may be moved, else the
  // error code for that end of the move.
  uint8_t check_range(uint16_t handle, uint32_t offset, uint32_t length, bool is_source) const;
  // The first byte of a range that check_range accepted; takes the block's
  // backing store on first use.
  uint8_t* locate(uint16_t handle, uint32_t offset, MemoryArena& arena);
  uint32_t largest_free_kb() const;
  int free_handles() const;

  XmsConfig config_{};
  std::vector<Block> blocks_{};            // one per handle
  std::map<uint32_t, uint16_t> placed_{};  // start KB -> slot, blocks with memory
};

}  // namespace pc
