// keyboard.h - the BIOS keyboard buffer as the run-time's kbhit/getch see it.
//
// The host pushes key codes: an ordinary key is its character code (Escape
// is 27, Enter 13); an extended key (arrows, function keys) is pushed as 0
// followed by its scan code, so getch() returns it over two calls.
// Not emulated: the 8042 controller, scan code sets, shift states, the
// 15-key limit of the BIOS buffer.
#pragma once

#include <cstdint>
#include <deque>

namespace pc {

// The codes of the keys a host presses for the viewer.
constexpr uint8_t kKeyEnter = 13;
constexpr uint8_t kKeyEscape = 27;

class Keyboard {
 public:
  void push(uint8_t code) { queue_.push_back(code); }
  void push_extended(uint8_t scan_code) {
    queue_.push_back(0);
    queue_.push_back(scan_code);
  }
  bool waiting() const { return !queue_.empty(); }
  // The next code; -1 when none is queued.
  int pop() {
    if (queue_.empty()) return -1;
    int code = queue_.front();
    queue_.pop_front();
    return code;
  }
  size_t size() const { return queue_.size(); }

 private:
  std::deque<uint8_t> queue_;
};

}  // namespace pc
