// Host keys -> the codes getch() returns.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/window/key_map.h"

namespace {

using host::window::HostAction;
using host::window::KeyCodes;
using host::window::KeyId;
using host::window::Modifiers;

constexpr Modifiers kPlain{};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kCtrl{.ctrl = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kNumLock{.num_lock = true};

KeyCodes none() { return {}; }
KeyCodes one(uint8_t c) { return {1, {c, 0}}; }
KeyCodes ext(uint8_t scan) { return {2, {0, scan}}; }

TEST(WindowKeys, KeysWithoutTextBecomeGetchCodes) {
  struct Case {
    KeyId key;
    Modifiers mods;
    KeyCodes codes;
  };
  const Case cases[] = {
      {KeyId::kReturn, kPlain, one(13)},
      {KeyId::kKeypadEnter, kPlain, one(13)},
      {KeyId::kReturn, kCtrl, one(10)},
      {KeyId::kEscape, kPlain, one(27)},
      {KeyId::kEscape, kShift, one(27)},
      {KeyId::kBackspace, kPlain, one(8)},
      {KeyId::kBackspace, kCtrl, one(127)},
      {KeyId::kTab, kPlain, one(9)},
      {KeyId::kTab, kShift, ext(0x0F)},
      // Function keys, and their Shift, Ctrl and Alt variants.
      {KeyId::kF1, kPlain, ext(0x3B)},
      {KeyId::kF2, kPlain, ext(0x3C)},
      {KeyId::kF5, kPlain, ext(0x3F)},
      {KeyId::kF10, kPlain, ext(0x44)},
      {KeyId::kF11, kPlain, ext(0x85)},
      {KeyId::kF12, kPlain, ext(0x86)},
      {KeyId::kF1, kShift, ext(0x54)},
      {KeyId::kF10, kShift, ext(0x5D)},
      {KeyId::kF12, kShift, ext(0x88)},
      {KeyId::kF1, kCtrl, ext(0x5E)},
      {KeyId::kF11, kCtrl, ext(0x89)},
      {KeyId::kF1, kAlt, ext(0x68)},
      {KeyId::kF12, kAlt, ext(0x8C)},
      // Navigation keys; Shift changes nothing, Ctrl has its own codes.
      {KeyId::kUp, kPlain, ext(0x48)},
      {KeyId::kDown, kPlain, ext(0x50)},
      {KeyId::kLeft, kPlain, ext(0x4B)},
      {KeyId::kRight, kPlain, ext(0x4D)},
      {KeyId::kHome, kPlain, ext(0x47)},
      {KeyId::kEnd, kPlain, ext(0x4F)},
      {KeyId::kPageUp, kPlain, ext(0x49)},
      {KeyId::kPageDown, kPlain, ext(0x51)},
      {KeyId::kInsert, kPlain, ext(0x52)},
      {KeyId::kDelete, kPlain, ext(0x53)},
      {KeyId::kUp, kShift, ext(0x48)},
      {KeyId::kLeft, kCtrl, ext(0x73)},
      {KeyId::kRight, kCtrl, ext(0x74)},
      {KeyId::kHome, kCtrl, ext(0x77)},
      {KeyId::kPageDown, kCtrl, ext(0x76)},
      {KeyId::kUp, kAlt, none()},
      // The keypad: navigation without Num Lock, text (nothing here) with it.
      {KeyId::kKeypad8, kPlain, ext(0x48)},
      {KeyId::kKeypad1, kPlain, ext(0x4F)},
      {KeyId::kKeypad0, kPlain, ext(0x52)},
      {KeyId::kKeypadPeriod, kPlain, ext(0x53)},
      {KeyId::kKeypad5, kPlain, none()},
      {KeyId::kKeypad8, kNumLock, none()},
      {KeyId::kKeypadEnter, kNumLock, one(13)},
      // Letters: control codes with Ctrl, otherwise typed as text.
      {KeyId::kA, kCtrl, one(1)},
      {KeyId::kC, kCtrl, one(3)},
      {KeyId::kZ, kCtrl, one(26)},
      {KeyId::kA, kPlain, none()},
      {KeyId::kA, kShift, none()},
      {KeyId::kA, Modifiers{.ctrl = true, .alt = true}, none()},  // AltGr on many layouts
      {KeyId::kNone, kPlain, none()},
      // Alt+Enter is the host's.
      {KeyId::kReturn, kAlt, none()},
  };
  for (const Case& c : cases) {
    const KeyCodes got = host::window::translate_key(c.key, c.mods);
    EXPECT_EQ(got, c.codes) << "key " << static_cast<int>(c.key) << " shift " << c.mods.shift << " ctrl "
                            << c.mods.ctrl << " alt " << c.mods.alt << ": " << int{got.count} << " codes "
                            << int{got.codes[0]} << "," << int{got.codes[1]};
  }
}

TEST(WindowKeys, HostHotkeysTakeAModifier) {
  struct Case {
    KeyId key;
    Modifiers mods;
    HostAction action;
  };
  const Case cases[] = {
      {KeyId::kReturn, kAlt, HostAction::kToggleFullscreen},
      {KeyId::kKeypadEnter, kAlt, HostAction::kToggleFullscreen},
      {KeyId::kReturn, Modifiers{.shift = true, .alt = true}, HostAction::kToggleFullscreen},
      {KeyId::kReturn, kPlain, HostAction::kNone},
      {KeyId::kReturn, kCtrl, HostAction::kNone},
      {KeyId::kReturn, Modifiers{.ctrl = true, .alt = true}, HostAction::kNone},
      {KeyId::kEscape, kAlt, HostAction::kNone},
      {KeyId::kF11, kPlain, HostAction::kNone},  // plain keys all reach the program
      {KeyId::kP, kCtrl, HostAction::kPause},
      {KeyId::kF, kCtrl, HostAction::kFastForward},
      {KeyId::kS, kCtrl, HostAction::kScreenshot},
      {KeyId::kR, kCtrl, HostAction::kRecord},
      {KeyId::kS, Modifiers{.shift = true, .ctrl = true}, HostAction::kScreenshot},
      {KeyId::kP, Modifiers{.ctrl = true, .alt = true}, HostAction::kNone},
      {KeyId::kP, kAlt, HostAction::kNone},
      {KeyId::kA, kCtrl, HostAction::kNone},  // other Ctrl letters are the program's
      {KeyId::kEscape, kCtrl, HostAction::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::window::host_action(c.key, c.mods), c.action) << static_cast<int>(c.key);
  }
  // Every key without a modifier reaches the program, none is the host's.
  for (int k = 0; k <= static_cast<int>(KeyId::kZ); ++k) {
    EXPECT_EQ(host::window::host_action(static_cast<KeyId>(k), kPlain), HostAction::kNone) << k;
    EXPECT_EQ(host::window::host_action(static_cast<KeyId>(k), kShift), HostAction::kNone) << k;
  }
}

TEST(WindowKeys, TypedTextBecomesCodePage437) {
  struct Case {
    const char* utf8;
    std::vector<uint8_t> codes;
  };
  const Case cases[] = {
      {"aZ!~ 0", {'a', 'Z', '!', '~', ' ', '0'}},
      {"\xC3\xA9", {0x82}},                           // e acute
      {"\xC3\x87\xC3\xBC", {0x80, 0x81}},             // C cedilla, u umlaut
      {"\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93", {0xB0, 0xB1, 0xB2}},  // shades
      {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97", {0xC9, 0xCD, 0xBB}},  // double box corners
      {"\xCE\xB1\xC3\x9F", {0xE0, 0xE1}},             // alpha, sharp s
      {"\xC2\xB7\xE2\x88\x99", {0xFA, 0xF9}},         // middle dot, bullet operator
      {"\xC2\xA0", {0xFF}},                           // no-break space
      {"\xE2\x82\xAC", {}},                           // euro sign: not in the code page
      {"\xF0\x9F\x98\x80", {}},                       // emoji: not in the code page
      {"\x7F\t\r\x1B", {}},                           // control characters
      {"\xC3", {}},                                   // truncated
      {"\xC3(", {'('}},                               // bad continuation: the next byte stands
      {"\xC0\xAF", {}},                               // overlong
      {"\xED\xA0\x80", {}},                           // surrogate
      {"\x80x", {'x'}},                               // stray continuation byte
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(host::window::text_to_codes(c.utf8), c.codes) << c.utf8;
}

TEST(WindowKeys, EveryUpperCodeHasOneCharacter) {
  // Every character up to U+25FF as UTF-8: exactly 128 of them give a code,
  // each a different one of 80h-FFh.
  std::set<uint8_t> seen;
  for (char32_t c = 0x80; c < 0x2600; ++c) {
    std::string utf8;
    if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::vector<uint8_t> codes = host::window::text_to_codes(utf8);
    if (codes.empty()) continue;
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_GE(codes[0], 0x80);
    EXPECT_TRUE(seen.insert(codes[0]).second) << "code " << int{codes[0]} << " twice";
  }
  EXPECT_EQ(seen.size(), 128u);
}

}  // namespace
