/*
 * Translates key symbols and modifier bits between SDL and the window's own types, in both
 * directions. Letters are computed by their distance from A, the other keys are searched in one
 * table, and a key found in neither gives the "none" value of the target side.
 */
#include "host/window/sdl/sdl_keys.h"

#include <SDL.h>

namespace host::window {

namespace {

// One row serves both lookups, so a key added to the table is translated both ways. Each search
// takes the first match, so a key or symbol listed twice would hide its later row.
struct Pair {
  KeyId key;
  SDL_Keycode sdl;
};

// One table for both directions.
constexpr Pair kPairs[] = {
    {KeyId::kReturn, SDLK_RETURN},     {KeyId::kKeypadEnter, SDLK_KP_ENTER},
    {KeyId::kEscape, SDLK_ESCAPE},     {KeyId::kBackspace, SDLK_BACKSPACE},
    {KeyId::kTab, SDLK_TAB},           {KeyId::kUp, SDLK_UP},
    {KeyId::kDown, SDLK_DOWN},         {KeyId::kLeft, SDLK_LEFT},
    {KeyId::kRight, SDLK_RIGHT},       {KeyId::kHome, SDLK_HOME},
    {KeyId::kEnd, SDLK_END},           {KeyId::kPageUp, SDLK_PAGEUP},
    {KeyId::kPageDown, SDLK_PAGEDOWN}, {KeyId::kInsert, SDLK_INSERT},
    {KeyId::kDelete, SDLK_DELETE},     {KeyId::kF1, SDLK_F1},
    {KeyId::kF2, SDLK_F2},             {KeyId::kF3, SDLK_F3},
    {KeyId::kF4, SDLK_F4},             {KeyId::kF5, SDLK_F5},
    {KeyId::kF6, SDLK_F6},             {KeyId::kF7, SDLK_F7},
    {KeyId::kF8, SDLK_F8},             {KeyId::kF9, SDLK_F9},
    {KeyId::kF10, SDLK_F10},           {KeyId::kF11, SDLK_F11},
    {KeyId::kF12, SDLK_F12},           {KeyId::kKeypad0, SDLK_KP_0},
    {KeyId::kKeypad1, SDLK_KP_1},      {KeyId::kKeypad2, SDLK_KP_2},
    {KeyId::kKeypad3, SDLK_KP_3},      {KeyId::kKeypad4, SDLK_KP_4},
    {KeyId::kKeypad5, SDLK_KP_5},      {KeyId::kKeypad6, SDLK_KP_6},
    {KeyId::kKeypad7, SDLK_KP_7},      {KeyId::kKeypad8, SDLK_KP_8},
    {KeyId::kKeypad9, SDLK_KP_9},      {KeyId::kKeypadPeriod, SDLK_KP_PERIOD},
};

}  // namespace

KeyId key_from_sdl(int32_t sdl_keycode) {
  // Letter keys' symbols are their lower-case ASCII codes.
  if (sdl_keycode >= SDLK_a && sdl_keycode <= SDLK_z) {
    // SDLK_c lies 2 past SDLK_a and so gives kA + 2. This needs KeyId's letters to stay
    // consecutive and in alphabetical order.
    return static_cast<KeyId>(static_cast<int>(KeyId::kA) + (sdl_keycode - SDLK_a));
  }
  for (const Pair& p : kPairs) {
    if (p.sdl == sdl_keycode) return p.key;
  }
  return KeyId::kNone;
}

int32_t sdl_keycode_of(KeyId key) {
  // The range test rests on the same order: a KeyId placed between kA and kZ would be taken for a
  // letter.
  if (key >= KeyId::kA && key <= KeyId::kZ) {
    return SDLK_a + (static_cast<int>(key) - static_cast<int>(KeyId::kA));
  }
  for (const Pair& p : kPairs) {
    if (p.key == key) return p.sdl;
  }
  return SDLK_UNKNOWN;
}

// SDL's SHIFT, CTRL and ALT masks cover the left and right keys together, so either side sets the
// flag.
Modifiers modifiers_from_sdl(uint16_t sdl_keymod) {
  Modifiers mods;
  mods.shift = (sdl_keymod & KMOD_SHIFT) != 0;
  mods.ctrl = (sdl_keymod & KMOD_CTRL) != 0;
  mods.alt = (sdl_keymod & KMOD_ALT) != 0;
  mods.num_lock = (sdl_keymod & KMOD_NUM) != 0;
  return mods;
}

// Modifiers does not record the side, so the left key stands for both: a right Shift read by
// modifiers_from_sdl() comes back as KMOD_LSHIFT.
uint16_t sdl_keymod_of(Modifiers mods) {
  unsigned m = KMOD_NONE;
  if (mods.shift) m |= KMOD_LSHIFT;
  if (mods.ctrl) m |= KMOD_LCTRL;
  if (mods.alt) m |= KMOD_LALT;
  if (mods.num_lock) m |= KMOD_NUM;
  return static_cast<uint16_t>(m);
}

}  // namespace host::window
