// The host's image as logical blocks: pages of 2112 bytes, 64 to a block; a part block at the end reads
// as 0xFF after the image's bytes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sim/hw/ChipStore.h"

namespace sim {

struct ImageView {
  static constexpr uint64_t kBlockBytes = uint64_t(NandGeometry::kPagesPerBlock) * NandGeometry::kPageBytes;

  const uint8_t* data = nullptr;
  uint64_t size = 0;

  uint32_t Blocks() const { return static_cast<uint32_t>((size + kBlockBytes - 1) / kBlockBytes); }
  // Block b's kBlockBytes bytes into out.
  void Block(uint32_t b, uint8_t* out) const {
    const uint64_t first = b * kBlockBytes;
    const uint64_t held = first < size ? std::min(size - first, kBlockBytes) : 0;
    if (held != 0) std::memcpy(out, data + first, static_cast<size_t>(held));
    std::memset(out + held, 0xFF, static_cast<size_t>(kBlockBytes - held));
  }
  // Every byte of block b is 0xFF.
  bool BlockBlank(uint32_t b) const {
    const uint64_t first = b * kBlockBytes;
    const uint64_t end = std::min(size, first + kBlockBytes);
    for (uint64_t i = first; i < end; ++i)
      if (data[i] != 0xFF) return false;
    return true;
  }
};

}  // namespace sim
