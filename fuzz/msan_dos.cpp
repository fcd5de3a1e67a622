// msan_dos.cpp - the few dos.h calls the decoders make, for the memory
// sanitizer's replay (msan_replay.cpp).
//
// The virtual PC cannot run under the memory sanitizer: its drive, devices
// and allocator use parts of the C++ library that are compiled without the
// sanitizer, whose writes the sanitizer never sees. This file stands in for
// it with plain C: files served from memory with the drive's semantics (text
// mode turns CR LF into LF and ends at the first Ctrl-Z, positions are byte
// offsets, a read past the end sets end-of-file), far memory from malloc (so
// a far byte the decoder reads before it wrote it is reported), console
// output formatted and dropped, and dos_exit as a jump back to the replay.
// Not here: anything else of dos.h, time, interrupts, memory limits.

#include "msan_dos.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/dos.h"

struct DosFile {
  const uint8_t* data;
  size_t size;
  size_t pos;
  size_t text_end;
  bool text;
  bool eof;
};

namespace msan_dos {

namespace {

constexpr int kMaxFiles = 4;
constexpr uint8_t kCtrlZ = 0x1A;

struct Served {
  char name[64];
  const uint8_t* data;
  size_t size;
};

Served served[kMaxFiles];
int served_count = 0;
const uint8_t* fallback_data = nullptr;
size_t fallback_size = 0;
bool have_fallback = false;
int open_files = 0;
std::jmp_buf* exit_target = nullptr;
int exit_status = 0;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The drive's form of a DOS name: drive letter dropped, ".", ".." and empty
// components applied, lower case, '/' between folders.
void fold(const char* name, char* out, size_t out_size) {
  if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') name += 2;
  size_t n = 0;
  size_t starts[64];
  int depth = 0;
  const char* p = name;
  while (*p != '\0') {
    while (*p == '\\' || *p == '/') ++p;
    const char* end = p;
    while (*end != '\0' && *end != '\\' && *end != '/') ++end;
    const size_t len = static_cast<size_t>(end - p);
    if (len == 0 || (len == 1 && p[0] == '.')) {
      // nothing
    } else if (len == 2 && p[0] == '.' && p[1] == '.') {
      if (depth > 0) n = starts[--depth];
    } else if (depth < 64) {
      starts[depth++] = n;
      if (n > 0 && n + 1 < out_size) out[n++] = '/';
      for (size_t i = 0; i < len && n + 1 < out_size; ++i) out[n++] = lower(p[i]);
    }
    p = end;
  }
  out[n < out_size ? n : out_size - 1] = '\0';
}

int next_char(DosFile* f) {
  if (f->pos >= f->text_end) return -1;
  const uint8_t c = f->data[f->pos++];
  if (f->text && c == '\r' && f->pos < f->text_end && f->data[f->pos] == '\n') {
    ++f->pos;
    return '\n';
  }
  return c;
}

}  // namespace

void reset() {
  served_count = 0;
  have_fallback = false;
}

void serve(const char* name, const uint8_t* data, size_t size) {
  if (served_count == kMaxFiles) return;
  Served& s = served[served_count++];
  std::snprintf(s.name, sizeof s.name, "%s", name);
  s.data = data;
  s.size = size;
}

void serve_any_other(const uint8_t* data, size_t size) {
  fallback_data = data;
  fallback_size = size;
  have_fallback = true;
}

int open_count() { return open_files; }

int run(int (*program)(void*), void* context, bool* exited) {
  std::jmp_buf target;
  std::jmp_buf* outer = exit_target;
  exit_target = &target;
  *exited = false;
  int result = 0;
  if (setjmp(target) == 0) {
    result = program(context);
  } else {
    *exited = true;
    result = exit_status;
  }
  exit_target = outer;
  return result;
}

}  // namespace msan_dos

using namespace msan_dos;

DosFile* dos_fopen(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr || mode[0] != 'r' || std::strpbrk(mode, "+wa") != nullptr) return nullptr;
  for (const char* p = name; *p != '\0'; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return nullptr;
  }
  char folded[256];
  fold(name, folded, sizeof folded);
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool found = false;
  for (int i = 0; i < served_count && !found; ++i) {
    if (std::strcmp(folded, served[i].name) == 0) {
      data = served[i].data;
      size = served[i].size;
      found = true;
    }
  }
  if (!found && have_fallback && folded[0] != '\0') {
    data = fallback_data;
    size = fallback_size;
    found = true;
  }
  if (!found) return nullptr;
  auto* f = static_cast<DosFile*>(std::malloc(sizeof(DosFile)));
  f->data = data;
  f->size = size;
  f->pos = 0;
  f->text = std::strchr(mode, 'b') == nullptr;
  f->eof = false;
  f->text_end = size;
  if (f->text) {
    const void* z = size > 0 ? std::memchr(data, kCtrlZ, size) : nullptr;
    if (z != nullptr) f->text_end = static_cast<size_t>(static_cast<const uint8_t*>(z) - data);
  }
  ++open_files;
  return f;
}

size_t dos_fread(void* dst, size_t size, size_t count, DosFile* f) {
  if (f == nullptr || dst == nullptr || size == 0 || count == 0) return 0;
  const size_t wanted = count > SIZE_MAX / size ? SIZE_MAX : size * count;
  auto* out = static_cast<uint8_t*>(dst);
  size_t n = 0;
  if (!f->text) {
    const size_t left = f->pos < f->text_end ? f->text_end - f->pos : 0;
    n = wanted < left ? wanted : left;
    if (n > 0) std::memcpy(out, f->data + f->pos, n);
    f->pos += n;
  } else {
    while (n < wanted) {
      const int c = next_char(f);
      if (c < 0) break;
      out[n++] = static_cast<uint8_t>(c);
    }
  }
  if (n < wanted) f->eof = true;
  return n / size;
}

int dos_fgetc(DosFile* f) {
  if (f == nullptr) return -1;
  const int c = next_char(f);
  if (c < 0) f->eof = true;
  return c;
}

char* dos_fgets(char* dst, int size, DosFile* f) {
  if (f == nullptr || dst == nullptr || size <= 0) return nullptr;
  const size_t limit = static_cast<size_t>(size) - 1;
  size_t n = 0;
  while (n < limit) {
    const int c = next_char(f);
    if (c < 0) {
      f->eof = true;
      break;
    }
    dst[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  if (n == 0 && limit > 0) return nullptr;
  dst[n] = '\0';
  return dst;
}

int dos_fseek(DosFile* f, long offset, int whence) {
  if (f == nullptr) return -1;
  long base = 0;
  if (whence == DOS_SEEK_CUR) base = static_cast<long>(f->pos);
  else if (whence == DOS_SEEK_END) base = static_cast<long>(f->size);
  else if (whence != DOS_SEEK_SET) return -1;
  long target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  f->pos = static_cast<size_t>(target);
  f->eof = false;
  return 0;
}

long dos_ftell(DosFile* f) { return f == nullptr ? -1 : static_cast<long>(f->pos); }

int dos_feof(DosFile* f) { return f != nullptr && f->eof ? 1 : 0; }

int dos_fclose(DosFile* f) {
  if (f == nullptr) return -1;
  std::free(f);
  --open_files;
  return 0;
}

void* farmalloc(uint32_t bytes) { return bytes == 0 ? nullptr : std::malloc(bytes); }

void farfree(void* block) { std::free(block); }

int cprintf(const char* format, ...) {
  // Formatted (the sanitizer checks every argument it reads) and dropped.
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  return n;
}

void dos_exit(int status) {
  exit_status = status & 0xFF;
  if (exit_target != nullptr) std::longjmp(*exit_target, 1);
  std::exit(status);
}
