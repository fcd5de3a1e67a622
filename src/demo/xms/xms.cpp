// xms.cpp - the client of the extended memory driver.
//
// Every function but xms_detect is one far call to the driver's entry point
// with the function number in AH. Without an entry point (no driver found,
// or xms_detect not called) there is nothing to call: every function then
// fails at once and leaves the caller's places alone.

#include "xms/xms.h"

#include <cstring>

#include "pc/dos.h"

uint32_t xms_entry = 0;

// The move record's size as the driver reads it.
static const uint16_t XMS_RECORD_BYTES = 16;

static int16_t xms_call(REGS* in, REGS* out, SREGS* segs) {
  if (xms_entry == 0) return 0;
  far_call(static_cast<uint16_t>(xms_entry >> 16), static_cast<uint16_t>(xms_entry & 0xFFFFu), in, out, segs);
  return 1;
}

// The real-mode far address of a conventional memory buffer, as the move
// record carries it: segment in the high 16 bits, offset in the low 16.
static uint32_t xms_far_address(const void* p) {
  return (static_cast<uint32_t>(FP_SEG(p)) << 16) | static_cast<uint32_t>(FP_OFF(p));
}

// A buffer the driver can reach: a non-null pointer into conventional memory.
static int16_t xms_reachable(const void* p) {
  return static_cast<int16_t>(p != nullptr && MK_FP(FP_SEG(p), FP_OFF(p)) == p ? 1 : 0);
}

int16_t xms_detect() {
  REGS in = {};
  REGS out = {};
  SREGS segs = {};
  in.x.ax = 0x4300;
  int86x(0x2F, &in, &out, &segs);
  if (out.h.al != 0x80) return 0;
  in.x.ax = 0x4310;
  int86x(0x2F, &in, &out, &segs);
  xms_entry = (static_cast<uint32_t>(segs.es) << 16) | static_cast<uint32_t>(out.x.bx);
  return 1;
}

uint16_t xms_version() {
  REGS in = {};
  REGS out = {};
  SREGS segs = {};
  in.h.ah = 0x00;
  if (!xms_call(&in, &out, &segs)) return 0;
  return out.x.ax;
}

int16_t xms_query_free(uint16_t* largest_kb, uint16_t* total_kb) {
  REGS in = {};
  REGS out = {};
  SREGS segs = {};
  in.h.ah = 0x08;
  if (!xms_call(&in, &out, &segs)) return 0;
  *largest_kb = out.x.ax;
  *total_kb = out.x.dx;
  // BL goes in as 0 and comes back as an error code only on a failure.
  return static_cast<int16_t>(out.h.bl == 0 ? 1 : 0);
}

int16_t xms_alloc(uint16_t size_kb, XmsBlock* handle) {
  REGS in = {};
  REGS out = {};
  SREGS segs = {};
  in.h.ah = 0x09;
  in.x.dx = size_kb;
  if (!xms_call(&in, &out, &segs)) return 0;
  *handle = out.x.dx;
  return static_cast<int16_t>(out.x.ax == 1 ? 1 : 0);
}

int16_t xms_free(XmsBlock handle) {
  REGS in = {};
  REGS out = {};
  SREGS segs = {};
  in.h.ah = 0x0A;
  in.x.dx = handle;
  if (!xms_call(&in, &out, &segs)) return 0;
  return static_cast<int16_t>(out.x.ax == 1 ? 1 : 0);
}

int16_t xms_move(const XmsMoveRecord* record) {
  REGS in = {};
  REGS out = {};
  SREGS segs = {};
  if (xms_entry == 0) return 0;
  // The driver reads the record through DS:SI, so it goes where the
  // program's stack lies, in conventional memory, for the call's length.
  void* place = dos_stack_reserve(XMS_RECORD_BYTES);
  if (place == nullptr) return 0;
  memcpy(place, record, XMS_RECORD_BYTES);
  in.h.ah = 0x0B;
  in.x.si = FP_OFF(place);
  segs.ds = FP_SEG(place);
  xms_call(&in, &out, &segs);
  dos_stack_release(XMS_RECORD_BYTES);
  return static_cast<int16_t>(out.x.ax == 1 ? 1 : 0);
}

int16_t xms_handle_info(XmsBlock handle, uint8_t* lock_count, uint8_t* free_handles, uint16_t* size_kb) {
  REGS in = {};
  REGS out = {};
  SREGS segs = {};
  in.h.ah = 0x0E;
  in.x.dx = handle;
  if (!xms_call(&in, &out, &segs)) return 0;
  if (out.x.ax != 1) return 0;
  *lock_count = out.h.bh;
  *free_handles = out.h.bl;
  *size_kb = out.x.dx;
  return 1;
}

int16_t xms_put(XmsBlock handle, uint32_t offset, const void* source, uint32_t length) {
  XmsMoveRecord record;
  if (!xms_reachable(source)) return 0;
  record.length = length;
  record.source_handle = 0;
  record.source_offset = xms_far_address(source);
  record.dest_handle = handle;
  record.dest_offset = offset;
  return xms_move(&record);
}

int16_t xms_get(void* destination, XmsBlock handle, uint32_t offset, uint32_t length) {
  XmsMoveRecord record;
  if (!xms_reachable(destination)) return 0;
  record.length = length;
  record.source_handle = handle;
  record.source_offset = offset;
  record.dest_handle = 0;
  record.dest_offset = xms_far_address(destination);
  return xms_move(&record);
}

void xms_state_reset() { xms_entry = 0; }
