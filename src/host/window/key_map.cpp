/*
 * Turns window keys and typed text into the bytes a DOS program reads, and picks out the window's
 * own shortcuts. Work is split so that nothing is typed twice: translate_key() returns nothing for
 * characters that arrive as text, and text_to_codes() converts those from UTF-8 to code page 437.
 * host_action() is independent of both: Ctrl+P is kPause there and code 16 in translate_key(), so
 * the caller has to choose. No state is kept between calls.
 */
#include "host/window/key_map.h"

#include <array>

#include "pc/keyboard.h"

namespace host::window {

namespace {

KeyCodes one(uint8_t code) { return {1, {code, 0}}; }
// An extended key is two bytes, a 0 and then the scan code. Scan 0 marks a combination without a
// code and gives an empty result.
KeyCodes extended(uint8_t scan) { return scan == 0 ? KeyCodes{} : KeyCodes{2, {0, scan}}; }

// Scan codes of an extended key: plain (or with Shift), with Ctrl, with Alt
// (0: nothing), as the BIOS keyboard services report them.
struct Extended {
  KeyId key;
  uint8_t plain;
  uint8_t shift;
  uint8_t ctrl;
  uint8_t alt;
};

// Navigation keys repeat their plain code under Shift and have no Alt code, so Alt+Up gives
// nothing, while Ctrl+F1 gives 0, 0x5E.
constexpr Extended kExtended[] = {
    {KeyId::kF1, 0x3B, 0x54, 0x5E, 0x68},  {KeyId::kF2, 0x3C, 0x55, 0x5F, 0x69},
    {KeyId::kF3, 0x3D, 0x56, 0x60, 0x6A},  {KeyId::kF4, 0x3E, 0x57, 0x61, 0x6B},
    {KeyId::kF5, 0x3F, 0x58, 0x62, 0x6C},  {KeyId::kF6, 0x40, 0x59, 0x63, 0x6D},
    {KeyId::kF7, 0x41, 0x5A, 0x64, 0x6E},  {KeyId::kF8, 0x42, 0x5B, 0x65, 0x6F},
    {KeyId::kF9, 0x43, 0x5C, 0x66, 0x70},  {KeyId::kF10, 0x44, 0x5D, 0x67, 0x71},
    {KeyId::kF11, 0x85, 0x87, 0x89, 0x8B}, {KeyId::kF12, 0x86, 0x88, 0x8A, 0x8C},
    {KeyId::kUp, 0x48, 0x48, 0x8D, 0},     {KeyId::kDown, 0x50, 0x50, 0x91, 0},
    {KeyId::kLeft, 0x4B, 0x4B, 0x73, 0},   {KeyId::kRight, 0x4D, 0x4D, 0x74, 0},
    {KeyId::kHome, 0x47, 0x47, 0x77, 0},   {KeyId::kEnd, 0x4F, 0x4F, 0x75, 0},
    {KeyId::kPageUp, 0x49, 0x49, 0x84, 0}, {KeyId::kPageDown, 0x51, 0x51, 0x76, 0},
    {KeyId::kInsert, 0x52, 0x52, 0x92, 0}, {KeyId::kDelete, 0x53, 0x53, 0x93, 0},
};

// The keypad without Num Lock: the navigation key printed on each key.
KeyId keypad_navigation(KeyId key) {
  switch (key) {
    case KeyId::kKeypad0: return KeyId::kInsert;
    case KeyId::kKeypad1: return KeyId::kEnd;
    case KeyId::kKeypad2: return KeyId::kDown;
    case KeyId::kKeypad3: return KeyId::kPageDown;
    case KeyId::kKeypad4: return KeyId::kLeft;
    case KeyId::kKeypad6: return KeyId::kRight;
    case KeyId::kKeypad7: return KeyId::kHome;
    case KeyId::kKeypad8: return KeyId::kUp;
    case KeyId::kKeypad9: return KeyId::kPageUp;
    case KeyId::kKeypadPeriod: return KeyId::kDelete;
    default: return KeyId::kNone;  // keypad 5 has no navigation meaning
  }
}

// A range test that relies on the order of KeyId: a key inserted between these two would count as
// a keypad key. is_letter() depends on kA to kZ in the same way.
bool is_keypad_digit(KeyId key) { return key >= KeyId::kKeypad0 && key <= KeyId::kKeypadPeriod; }
bool is_letter(KeyId key) { return key >= KeyId::kA && key <= KeyId::kZ; }

}  // namespace

KeyCodes translate_key(KeyId key, Modifiers mods) {
  if (is_keypad_digit(key)) {
    if (mods.num_lock) return {};  // typed as text
    // The replaced key goes on through the code below with its modifiers: Ctrl with keypad 7
    // becomes Ctrl+Home, 0x77. Keypad 5 becomes kNone, which matches no table entry.
    key = keypad_navigation(key);
  }
  if (is_letter(key)) {
    if (!mods.ctrl || mods.alt) return {};  // plain letters come as text
    // Control codes count from 1: Ctrl+A is 1, Ctrl+Z is 26. This needs the letters of KeyId to be
    // consecutive.
    return one(static_cast<uint8_t>(static_cast<int>(key) - static_cast<int>(KeyId::kA) + 1));
  }
  switch (key) {
    case KeyId::kReturn:
    case KeyId::kKeypadEnter:
      if (mods.alt) return {};
      return one(mods.ctrl ? 10 : pc::kKeyEnter);
    case KeyId::kEscape:
      return one(pc::kKeyEscape);
    case KeyId::kBackspace:
      if (mods.alt) return {};
      return one(mods.ctrl ? 127 : 8);
    case KeyId::kTab:
      if (mods.alt || mods.ctrl) return {};
      // Shift+Tab has no character of its own and goes out as 0, 0x0F.
      return mods.shift ? extended(0x0F) : one(9);
    default:
      break;
  }
  for (const Extended& e : kExtended) {
    if (e.key != key) continue;
    // Alt wins over Ctrl and Ctrl over Shift, so Ctrl+Shift+F1 gives the Ctrl code 0x5E.
    if (mods.alt) return extended(e.alt);
    if (mods.ctrl) return extended(e.ctrl);
    return extended(mods.shift ? e.shift : e.plain);
  }
  return {};
}

HostAction host_action(KeyId key, Modifiers mods) {
  // Ctrl must be up here and Alt must be up below, so holding both never triggers a shortcut.
  if (mods.alt && !mods.ctrl && (key == KeyId::kReturn || key == KeyId::kKeypadEnter)) {
    return HostAction::kToggleFullscreen;
  }
  if (mods.ctrl && !mods.alt) {
    switch (key) {
      case KeyId::kP: return HostAction::kPause;
      case KeyId::kF: return HostAction::kFastForward;
      case KeyId::kS: return HostAction::kScreenshot;
      case KeyId::kR: return HostAction::kRecord;
      default: break;
    }
  }
  return HostAction::kNone;
}

namespace {

// Unicode of code page 437's codes 80h-FFh.
constexpr std::array<char32_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

int cp437_code(char32_t c) {
  // Printable ASCII is the same in both sets. Control characters and 0x7F are refused; Enter, Tab
  // and the like come through translate_key().
  if (c >= 0x20 && c < 0x7F) return static_cast<int>(c);
  if (c < 0x80) return -1;
  for (size_t i = 0; i < kCp437High.size(); ++i) {
    // The index is the code less 0x80: U+00E9 stands at index 2 and gives 0x82.
    if (kCp437High[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

// Decodes one UTF-8 sequence at text[at] and advances `at` past the bytes it
// took; -1 for a malformed sequence (a byte that cannot continue it is left
// to start the next one).
int64_t decode_utf8(std::string_view text, size_t& at) {
  // char may be signed, which would make bytes from 0x80 up negative in the comparisons below.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // Needs at < text.size(). Taking the lead byte at once means even a malformed sequence moves on,
  // so the loop in text_to_codes() ends.
  const uint8_t lead = byte(at++);
  if (lead < 0x80) return lead;
  int extra = 0;
  char32_t c = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1F;
    // The smallest value that needs this length, for the overlong check at the end.
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0F;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07;
    min = 0x10000;
  } else {
    return -1;  // a continuation byte or an invalid lead
  }
  for (int i = 0; i < extra; ++i) {
    if (at >= text.size() || (byte(at) & 0xC0) != 0x80) return -1;
    // Each continuation byte adds six bits: C3 A9 starts with 3, then 3 << 6 | 0x29 gives 0xE9.
    c = c << 6 | (byte(at++) & 0x3F);
  }
  // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past the end of Unicode, and
  // surrogates, which are not characters.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  return c;
}

}  // namespace

std::vector<uint8_t> text_to_codes(std::string_view utf8) {
  std::vector<uint8_t> codes;
  size_t at = 0;
  while (at < utf8.size()) {
    const int64_t c = decode_utf8(utf8, at);
    // Bad input costs only itself: malformed sequences and characters outside the code page are
    // dropped and the rest is kept. An e acute, a euro sign and "A" give 0x82, 0x41.
    if (c < 0) continue;
    const int code = cp437_code(static_cast<char32_t>(c));
    if (code >= 0) codes.push_back(static_cast<uint8_t>(code));
  }
  return codes;
}

}  // namespace host::window
