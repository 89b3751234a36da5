// Where a virtual member function sits in its class's table, from its member-function pointer (Itanium C++ ABI:
// a virtual one holds 1 + its byte offset in the table).
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace kit {

template <class F>
size_t Slot(F f) {
  static_assert(sizeof(F) == 2 * sizeof(uintptr_t), "Itanium member-function pointer");
  uintptr_t raw[2];
  std::memcpy(raw, &f, sizeof raw);
  EXPECT_EQ(raw[0] & 1u, 1u) << "not a virtual function";
  return (raw[0] - 1) / sizeof(void*);
}

}  // namespace kit
