// float_to_int.h - float-to-integer conversions as the FPU's integer store
// makes them.
//
// Every conversion truncates toward zero. A value that is NaN, infinite or
// outside the destination's range gives the most negative value of the
// destination (the "integer indefinite" of an x87 integer store with the
// invalid-operation exception masked): INT16_MIN for 16 bits, INT32_MIN for
// 32 bits. No input is undefined behaviour.
//
// The range tests are written so that NaN fails them: every comparison with
// NaN is false. The bounds are exact in both float and double: values in
// (-32769, 32768) truncate into int16_t, values in (-2147483649, 2147483648)
// into int32_t.
//
// Use the overload that matches the value's precision; an integer argument
// does not compile (convert it on purpose first).
#pragma once

#include <cstdint>

inline int16_t ftoi16(double v) {
  if (!(v > -32769.0 && v < 32768.0)) return INT16_MIN;
  return static_cast<int16_t>(v);
}

inline int16_t ftoi16(float v) { return ftoi16(static_cast<double>(v)); }

inline int32_t ftoi32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

inline int32_t ftoi32(float v) { return ftoi32(static_cast<double>(v)); }
