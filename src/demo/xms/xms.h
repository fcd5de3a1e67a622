// xms.h - the client of the extended memory driver.
//
// Blocks are known by a 16-bit handle and addressed by 32-bit byte offsets;
// sizes are in KB; every move has an even length. Results: 1 success,
// 0 failure.
#pragma once

#include <cstdint>

// Far address of the driver's entry point (segment in the high 16 bits,
// offset in the low 16 bits); 0 until xms_detect finds a driver.
extern uint32_t xms_entry;

typedef uint16_t XmsBlock;

// The driver's extended memory move structure, in its field order. A handle
// of 0 means conventional memory; the offset then holds a real-mode far
// address (offset in the low 16 bits, segment in the high 16 bits).
#pragma pack(push, 1)
struct XmsMoveRecord {
  uint32_t length;
  uint16_t source_handle;
  uint32_t source_offset;
  uint16_t dest_handle;
  uint32_t dest_offset;
};
#pragma pack(pop)
static_assert(sizeof(XmsMoveRecord) == 16, "the driver reads 16 bytes");

// Until xms_detect has found a driver there is no entry point to call: the
// other functions then return 0 and store nothing.

// The installation check on INT 2Fh (4300h) and, when a driver answers,
// its entry point (4310h) into xms_entry. 1 present, 0 absent (xms_entry is
// then left as it was).
int16_t xms_detect();
// The driver's version in BCD (0x0300 for 3.00).
uint16_t xms_version();
// The largest free block and the total free memory in KB, both stored as
// the driver returns them; 0 when the driver reports that nothing is free.
int16_t xms_query_free(uint16_t* largest_kb, uint16_t* total_kb);
// Stores whatever the driver returns in DX, a handle only on success.
int16_t xms_alloc(uint16_t size_kb, XmsBlock* handle);
int16_t xms_free(XmsBlock handle);
// Copies the record into the program's stack area in conventional memory
// and hands its address to the driver in DS:SI. 0 when the stack area is
// full or the driver refuses the move (which then copies nothing).
int16_t xms_move(const XmsMoveRecord* record);
// The three values are stored only on success.
int16_t xms_handle_info(XmsBlock handle, uint8_t* lock_count, uint8_t* free_handles, uint16_t* size_kb);
// Moves between a conventional memory buffer and a block. A buffer without
// a real-mode address (null, or not in conventional memory) is refused.
int16_t xms_put(XmsBlock handle, uint32_t offset, const void* source, uint32_t length);
int16_t xms_get(void* destination, XmsBlock handle, uint32_t offset, uint32_t length);

// Back to the values the program is loaded with (demo_state_reset).
void xms_state_reset();
