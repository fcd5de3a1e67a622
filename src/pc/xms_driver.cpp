// xms_driver.cpp - the extended memory driver's functions.
//
// Only blocks with memory are recorded in the address map; free memory is
// every gap between them in [0, extended_kb), so neighbouring free space is
// merged as soon as a block is freed, and the first gap large enough takes
// the next allocation.

#include "pc/xms_driver.h"

#include <algorithm>
#include <cstring>

namespace pc {

namespace {

// Answers a program's far calls to the extended memory driver, taking one register set and filling
// another. The dispatcher copies the caller's registers, then a handler overwrites the results.
// Handles index a fixed table of blocks, while a map ordered by start KB holds just the blocks
// that have memory. Allocating and freeing must keep the two in step, since the free sizes and the
// first fit search are computed from the map. A move validates both ends before it touches any
// bytes.
constexpr uint8_t kNotImplemented = 0x80;
constexpr uint8_t kDriverError = 0x8E;
constexpr uint8_t kNoMemory = 0xA0;
constexpr uint8_t kNoHandles = 0xA1;
constexpr uint8_t kBadHandle = 0xA2;
constexpr uint8_t kBadSourceHandle = 0xA3;
constexpr uint8_t kBadSourceOffset = 0xA4;
constexpr uint8_t kBadDestHandle = 0xA5;
constexpr uint8_t kBadDestOffset = 0xA6;
constexpr uint8_t kBadLength = 0xA7;

constexpr uint16_t kVersion = 0x0300;   // 3.00, BCD
constexpr uint16_t kRevision = 0x0100;  // this driver's own 1.00
constexpr uint32_t kRecordBytes = 16;
constexpr uint32_t kKb = 1024;
constexpr uint16_t kMax16 = 0xFFFF;

// Touches AX and BL alone, so BH, DX and the rest keep the caller's values that call copied into
// out.
void fail(REGS& out, uint8_t code) {
  out.x.ax = 0;
  out.h.bl = code;
}

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Built from single bytes, so the record may lie at an odd address. Each byte is widened before
// its shift, as a top byte of 80h or more would overflow a signed int.
uint32_t read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// The linear address of a seg:off far address held as (seg << 16) | off.
uint32_t linear_of_far(uint32_t far_address) { return (far_address >> 16) * 16u + (far_address & 0xFFFFu); }

// Clamps instead of truncating: 65536 KB becomes 65535, where a plain cast would give 0.
uint16_t cap16(uint32_t value) { return static_cast<uint16_t>(std::min<uint32_t>(value, kMax16)); }

}  // namespace

XmsDriver::XmsDriver(XmsConfig config) : config_(config), blocks_(config.handles), placed_() {}

uint32_t XmsDriver::call(const REGS& in, REGS& out, const SREGS& segs, MemoryArena& arena) {
  out = in;
  switch (in.h.ah) {
    case 0x00:
      version(out);
      return 0;
    case 0x08:
      query_free(out);
      return 0;
    case 0x09:
      allocate(in, out);
      return 0;
    case 0x0A:
      release(in, out);
      return 0;
    case 0x0B:
      return move(in, segs, out, arena);
    case 0x0E:
      handle_info(in, out);
      return 0;
    default:
      fail(out, kNotImplemented);
      return 0;
  }
}

void XmsDriver::version(REGS& out) const {
  out.x.ax = kVersion;
  out.x.bx = kRevision;
  out.x.dx = 1;
}

void XmsDriver::query_free(REGS& out) const {
  const uint32_t total = free_kb();
  if (total == 0) {
    // Calling fail is not enough here, because DX would keep the caller's value and it must read 0
    // too.
    out.x.ax = 0;
    out.x.dx = 0;
    out.h.bl = kNoMemory;
    return;
  }
  out.x.ax = cap16(largest_free_kb());
  out.x.dx = cap16(total);
  out.h.bl = 0;
}

void XmsDriver::allocate(const REGS& in, REGS& out) {
  const auto slot_it = std::find_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return !b.in_use; });
  if (slot_it == blocks_.end()) {
    fail(out, kNoHandles);
    return;
  }
  const uint16_t size_kb = in.x.dx;
  uint32_t start_kb = 0;
  if (size_kb > 0) {
    // First fit: the lowest gap that holds the whole block.
    bool found = false;
    uint32_t gap_start = 0;
    // The map runs in order of start KB and its blocks do not overlap, so the unsigned difference
    // cannot wrap. With blocks at 0-100 and 150-200 KB, a request for 60 skips the 50 KB hole,
    // leaves gap_start at 200 and is then tried against the space after the last block.
    for (const auto& [start, slot] : placed_) {
      if (start - gap_start >= size_kb) {
        found = true;
        break;
      }
      gap_start = start + blocks_[slot].size_kb;
    }
    if (!found && config_.extended_kb - gap_start >= size_kb) found = true;
    if (!found) {
      fail(out, kNoMemory);
      return;
    }
    start_kb = gap_start;
  }
  const auto slot = static_cast<uint16_t>(slot_it - blocks_.begin());
  Block& block = *slot_it;
  block.in_use = true;
  block.start_kb = start_kb;
  block.size_kb = size_kb;
  block.lock_count = 0;
  block.bytes.clear();
  // A 0 KB block stays out of the map: its start of 0 could collide with the key of a real block
  // placed at 0.
  if (size_kb > 0) placed_.emplace(start_kb, slot);
  out.x.ax = 1;
  // Slot 0 becomes handle 1, which keeps 0 free to mean conventional memory in a move.
  out.x.dx = static_cast<uint16_t>(slot + 1);
}

void XmsDriver::release(const REGS& in, REGS& out) {
  Block* block = block_of(in.x.dx);
  if (!block) {
    fail(out, kBadHandle);
    return;
  }
  // Must come before the reset, which wipes start_kb. Without the size test, freeing a 0 KB block
  // would erase the entry of a block that starts at 0.
  if (block->size_kb > 0) placed_.erase(block->start_kb);
  *block = Block{};  // hands the backing store back to the host
  out.x.ax = 1;
}

uint32_t XmsDriver::move(const REGS& in, const SREGS& segs, REGS& out, MemoryArena& arena) {
  const uint32_t record_at = static_cast<uint32_t>(segs.ds) * 16u + in.x.si;
  // Comparing with kSize - 16 keeps all 16 record bytes inside the arena; a record at kSize - 15
  // would end one byte past it.
  const uint8_t* record = record_at <= MemoryArena::kSize - kRecordBytes ? arena.at_linear(record_at) : nullptr;
  if (!record) {
    fail(out, kDriverError);
    return 0;
  }
  const uint32_t length = read32(record + 0);
  const uint16_t source_handle = read16(record + 4);
  const uint32_t source_offset = read32(record + 6);
  const uint16_t dest_handle = read16(record + 10);
  const uint32_t dest_offset = read32(record + 12);

  if (length % 2 != 0) {
    fail(out, kBadLength);
    return 0;
  }
  if (const uint8_t error = check_range(source_handle, source_offset, length, true)) {
    fail(out, error);
    return 0;
  }
  if (const uint8_t error = check_range(dest_handle, dest_offset, length, false)) {
    fail(out, error);
    return 0;
  }
  if (length > 0) {
    // Both ends may be in the same block. The first locate then allocates its bytes and the second
    // finds them there, so dest stays valid.
    uint8_t* dest = locate(dest_handle, dest_offset, arena);
    const uint8_t* source = locate(source_handle, source_offset, arena);
    std::memmove(dest, source, length);
  }
  out.x.ax = 1;
  return length;
}

void XmsDriver::handle_info(const REGS& in, REGS& out) const {
  const Block* block = block_of(in.x.dx);
  if (!block) {
    fail(out, kBadHandle);
    return;
  }
  out.x.ax = 1;
  out.h.bh = block->lock_count;
  out.h.bl = static_cast<uint8_t>(std::min(free_handles(), 0xFF));
  out.x.dx = block->size_kb;
}

XmsDriver::Block* XmsDriver::block_of(uint16_t handle) {
  if (handle == 0 || handle > blocks_.size() || !blocks_[handle - 1u].in_use) return nullptr;
  return &blocks_[handle - 1u];
}

const XmsDriver::Block* XmsDriver::block_of(uint16_t handle) const {
  if (handle == 0 || handle > blocks_.size() || !blocks_[handle - 1u].in_use) return nullptr;
  return &blocks_[handle - 1u];
}

uint8_t XmsDriver::check_range(uint16_t handle, uint32_t offset, uint32_t length, bool is_source) const {
  // The sum is taken in 64 bits: offset FFFFFFFFh plus length 2 would wrap to 1 in 32 bits and
  // pass.
  const uint64_t end_of_range = static_cast<uint64_t>(handle == 0 ? linear_of_far(offset) : offset) + length;
  if (handle == 0) {
    // Conventional memory: the whole range below 640 KB.
    return end_of_range <= MemoryArena::kSize ? 0 : (is_source ? kBadSourceOffset : kBadDestOffset);
  }
  const Block* block = block_of(handle);
  if (!block) return is_source ? kBadSourceHandle : kBadDestHandle;
  const uint64_t block_bytes = static_cast<uint64_t>(block->size_kb) * kKb;
  return end_of_range <= block_bytes ? 0 : (is_source ? kBadSourceOffset : kBadDestOffset);
}

uint8_t* XmsDriver::locate(uint16_t handle, uint32_t offset, MemoryArena& arena) {
  if (handle == 0) return arena.at_linear(linear_of_far(offset));
  Block* block = block_of(handle);
  // The block is not tested for null because check_range has already accepted the handle. Moves of
  // length 0 do not get here, so size_kb is above 0 and the vector is not empty afterwards.
  if (block->bytes.empty()) block->bytes.assign(static_cast<size_t>(block->size_kb) * kKb, 0);
  return block->bytes.data() + offset;
}

uint32_t XmsDriver::largest_free_kb() const {
  uint32_t largest = 0;
  uint32_t gap_start = 0;
  for (const auto& [start, slot] : placed_) {
    largest = std::max(largest, start - gap_start);
    gap_start = start + blocks_[slot].size_kb;
  }
  return std::max(largest, config_.extended_kb - gap_start);
}

uint32_t XmsDriver::free_kb() const {
  uint32_t used = 0;
  for (const auto& [start, slot] : placed_) used += blocks_[slot].size_kb;
  return config_.extended_kb - used;
}

int XmsDriver::free_handles() const {
  return static_cast<int>(std::count_if(blocks_.begin(), blocks_.end(), [](const Block& b) { return !b.in_use; }));
}

int XmsDriver::used_handles() const { return static_cast<int>(blocks_.size()) - free_handles(); }

}  // namespace pc
