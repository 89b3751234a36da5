// The host's image as program and verify receive it on the programmer: the device's image range (the host's
// image first, 0xFF after it) in windows of kBlocks logical blocks, one operation call per window that holds a
// block the host has selected for program. A window that lies wholly in the image is the image's own memory
// (no copy; a mapped file lets go of it after the call); any other window is one buffer holding the image's
// part, if any, and 0xFF.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "DevRecords.h"
#include "sim/host/SimHost.h"

namespace sim {

class ImageWindows {
 public:
  static constexpr uint32_t kBlocks = 64;

  explicit ImageWindows(SimHost& host) : m_host(host) {}

  // fn(window) for each window that holds a selected block, in order (the first window when none does), until
  // one returns nonzero; that result, or 0. Without an image: fn once with an empty window.
  int ForEach(const std::function<int(ImagePageInfo&)>& fn);

 private:
  ImagePageInfo Window(uint32_t first_block, uint32_t blocks);
  int Call(uint32_t first_block, uint32_t blocks, const std::function<int(ImagePageInfo&)>& fn);
  bool AnySelected(uint32_t first_block, uint32_t blocks) const;

  SimHost& m_host;
  std::vector<uint8_t> m_buffer;
  uint32_t m_buffer_holds = kNothing;  // the first block of the window in the buffer, or kNothing / kBlank
  uint8_t m_empty[1] = {0};
  static constexpr uint32_t kNothing = 0xFFFFFFFFu;
  static constexpr uint32_t kBlank = 0xFFFFFFFEu;  // all 0xFF, whatever window it stands for
};

}  // namespace sim
