// Byte helpers of the tests: byte strings, seeded random data, little-endian fields, the first differing byte and
// whether a block is on a list.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace kit {

using Bytes = std::vector<uint8_t>;

// n bytes from a generator seeded with seed: the same bytes on every run and target.
inline Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// n zero bytes but byte at, which is v.
inline Bytes WithByte(size_t n, size_t at, uint8_t v) {
  Bytes b(n, 0);
  b[at] = v;
  return b;
}

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The offset of the first of n bytes where got differs from want; -1 when none does, -2 when there is no got.
inline int FirstDiff(const uint8_t* got, const uint8_t* want, size_t n) {
  if (got == nullptr) return -2;
  for (size_t i = 0; i < n; ++i)
    if (got[i] != want[i]) return static_cast<int>(i);
  return -1;
}
inline int FirstDiff(const uint8_t* got, const Bytes& want) { return FirstDiff(got, want.data(), want.size()); }

inline bool Listed(const std::vector<uint32_t>& blocks, uint32_t b) {
  return std::find(blocks.begin(), blocks.end(), b) != blocks.end();
}

}  // namespace kit
