// sdl_keys.h - SDL's key symbols and modifier bits <-> KeyId and Modifiers.
// Declared with plain integers (SDL_Keycode is a 32-bit int, SDL_Keymod
// 16 bits) so that this header needs no SDL.
#pragma once

#include <cstdint>

#include "host/window/key_map.h"

namespace host::window {

// kNone for keys the window does not translate.
KeyId key_from_sdl(int32_t sdl_keycode);
// The SDL key symbol of `key` (0 for kNone).
int32_t sdl_keycode_of(KeyId key);

Modifiers modifiers_from_sdl(uint16_t sdl_keymod);
uint16_t sdl_keymod_of(Modifiers mods);

}  // namespace host::window
