// key_map.h - keys of the host keyboard -> the codes the program's getch()
// returns. Pure tables: no SDL types (sdl_keys.h turns SDL's key symbols into
// KeyId), so they are tested on their own.
//
// Printable characters arrive as text (the window system has applied shift,
// dead keys and the layout) and become their code page 437 codes; keys that
// produce no text are translated here: Enter 13, Escape 27, Backspace 8,
// Tab 9, Ctrl+letter 1-26, and the extended keys (arrows, function keys,
// Home/End/PgUp/PgDn/Ins/Del) as 0 then the PC scan code, with the BIOS's
// Shift, Ctrl and Alt variants.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace host::window {

// The host keys the window translates (everything else is ignored or comes
// as text).
enum class KeyId : uint8_t {
  kNone,
  kReturn,
  kKeypadEnter,
  kEscape,
  kBackspace,
  kTab,
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  // The numeric keypad's digit and point keys: navigation keys while Num
  // Lock is off (with it on they type their digits as text).
  kKeypad0, kKeypad1, kKeypad2, kKeypad3, kKeypad4,
  kKeypad5, kKeypad6, kKeypad7, kKeypad8, kKeypad9, kKeypadPeriod,
  // Letters, for Ctrl+letter (plain letters come as text).
  kA, kB, kC, kD, kE, kF, kG, kH, kI, kJ, kK, kL, kM,
  kN, kO, kP, kQ, kR, kS, kT, kU, kV, kW, kX, kY, kZ,
};

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool num_lock = false;
  bool operator==(const Modifiers&) const = default;
};

// Up to two codes for the keyboard buffer: one for an ordinary key, 0 and a
// scan code for an extended one; count 0 when the key gives nothing.
struct KeyCodes {
  uint8_t count = 0;
  uint8_t codes[2] = {0, 0};
  bool operator==(const KeyCodes&) const = default;
};

// What a key press gives the program. Host hotkeys (host_action) are
// checked first and never reach it.
KeyCodes translate_key(KeyId key, Modifiers mods);

enum class HostAction {
  kNone,
  kToggleFullscreen,  // Alt+Enter
  kPause,             // Ctrl+P: pause / resume
  kFastForward,       // Ctrl+F: fast forward while held
  kScreenshot,        // Ctrl+S: the picture on show as a PNG in the capture folder
  kRecord,            // Ctrl+R: start / stop a recording in the capture folder
};

// Host hotkeys all take a modifier, so that every plain key reaches the
// program (the show reads any key at its prompt and Escape): Alt+Enter, and
// Ctrl (with or without Shift, not with Alt) with P, F, S or R. Those four
// Ctrl codes (16, 6, 19, 18) never reach the program; every other Ctrl
// letter does.
HostAction host_action(KeyId key, Modifiers mods);

// Typed text (UTF-8) -> codes: printable ASCII as itself, the characters of
// code page 437's upper half (accented letters, box drawing, Greek, ...) as
// their 80h-FFh codes; control characters, characters outside code page 437
// and malformed UTF-8 give nothing.
std::vector<uint8_t> text_to_codes(std::string_view utf8);

}  // namespace host::window
