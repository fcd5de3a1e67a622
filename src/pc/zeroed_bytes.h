// zeroed_bytes.h - storage for the machine's large byte arrays that
// start out zero: conventional memory and video memory.
//
// The memory comes from calloc, which for blocks this large maps fresh pages
// that the system hands out zeroed when they are first touched, so a
// machine's megabytes cost nothing until the program uses them (a tool that
// makes a machine per file it checks makes several per second). The size is
// fixed when the array is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace pc {

class ZeroedBytes {
 public:
  explicit ZeroedBytes(size_t size)
      : bytes_(static_cast<uint8_t*>(std::calloc(size > 0 ? size : 1, 1))), size_(size) {
    if (!bytes_) throw std::bad_alloc();
  }

  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }
  uint8_t& operator[](size_t i) { return bytes_.get()[i]; }
  const uint8_t& operator[](size_t i) const { return bytes_.get()[i]; }
  uint8_t* begin() { return data(); }
  uint8_t* end() { return data() + size_; }
  const uint8_t* begin() const { return data(); }
  const uint8_t* end() const { return data() + size_; }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_;
};

}  // namespace pc
