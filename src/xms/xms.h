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

int16_t xms_detect();
uint16_t xms_version();
int16_t xms_query_free(uint16_t* largest_kb, uint16_t* total_kb);
int16_t xms_alloc(uint16_t size_kb, XmsBlock* handle);
int16_t xms_free(XmsBlock handle);
int16_t xms_move(const XmsMoveRecord* record);
int16_t xms_handle_info(XmsBlock handle, uint8_t* lock_count, uint8_t* free_handles, uint16_t* size_kb);
int16_t xms_put(XmsBlock handle, uint32_t offset, const void* source, uint32_t length);
int16_t xms_get(void* destination, XmsBlock handle, uint32_t offset, uint32_t length);
