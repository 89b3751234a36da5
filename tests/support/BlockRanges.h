// Block lists for test set-ups: runs of consecutive blocks and their concatenation.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kit {

// first, first + 1, ..., first + count - 1.
inline std::vector<uint32_t> BlockRun(uint32_t first, uint32_t count) {
  std::vector<uint32_t> out;
  out.reserve(count);
  for (uint32_t i = 0; i < count; ++i) out.push_back(first + i);
  return out;
}

// The lists one after the other.
inline std::vector<uint32_t> Blocks(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace kit
