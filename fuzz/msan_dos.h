// msan_dos.h - the files and the exit of the memory sanitizer's stand-in for
// dos.h (msan_dos.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace msan_dos {

// Forgets every file served.
void reset();
// Serves `data` under `name` (the drive's form: lower case, '/').
void serve(const char* name, const uint8_t* data, size_t size);
// Serves `data` under every other name (an OBJ text's library).
void serve_any_other(const uint8_t* data, size_t size);
int open_count();
// Runs program(context); a dos_exit inside it ends the run with *exited set
// and returns the exit status.
int run(int (*program)(void*), void* context, bool* exited);

}  // namespace msan_dos
