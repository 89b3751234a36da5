// Socket-adapter models of the programmer family that the standard NAND algorithm treats specially.
#pragma once
#include <cstdint>

namespace adapters {

// Legacy NAND adapters: the bus driver runs in legacy mode on them.
constexpr uint32_t kLegacyNand[24] = {401, 402, 403, 404, 405, 406, 407, 408, 409, 410, 411, 412,
                                      413, 414, 415, 416, 417, 418, 419, 420, 421, 422, 423, 424};
// The adapter whose SE line must be pin 0xA9.
constexpr uint32_t kN518 = 518;
// This device's adapter.
constexpr uint32_t kTsop48Nand = 1136;

inline bool IsLegacyNand(uint32_t model) {
  for (uint32_t m : kLegacyNand)
    if (m == model) return true;
  return false;
}

}  // namespace adapters
