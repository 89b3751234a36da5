#include "sim/ImageWindows.h"

#include <algorithm>
#include <cstring>

#include "sim/ImageView.h"

namespace sim {
namespace {

constexpr uint64_t kBlockBytes = ImageView::kBlockBytes;

ImagePageInfo Info(uint8_t* bytes, uint64_t size, uint32_t first_block, uint32_t blocks) {
  ImagePageInfo info{};
  info.buf_p = bytes;
  info.buf_end_p = bytes + (size == 0 ? 0 : size - 1);
  info.buf_offset = static_cast<uint32_t>(first_block * kBlockBytes);
  info.start_blk = first_block;
  info.num_blks = blocks;
  info.host_28 = 0xFFFFFFFFu;
  info.host_2C = 0xFFFFFFFFu;
  return info;
}

}  // namespace

bool ImageWindows::AnySelected(uint32_t first_block, uint32_t blocks) const {
  for (uint32_t b = first_block; b < first_block + blocks; ++b)
    if (m_host.IsSelected(kSelectProgram, b)) return true;
  return false;
}

ImagePageInfo ImageWindows::Window(uint32_t first_block, uint32_t blocks) {
  const uint64_t offset = first_block * kBlockBytes;
  const uint64_t bytes = blocks * kBlockBytes;
  const uint64_t image = m_host.ImageSize();
  if (offset + bytes <= image)  // the module reads the window; the image is never written through it
    return Info(const_cast<uint8_t*>(m_host.ImageData()) + offset, bytes, first_block, blocks);
  const bool blank = offset >= image;
  if (m_buffer_holds != (blank ? kBlank : first_block)) {
    m_buffer.assign(bytes, 0xFF);
    if (!blank) std::memcpy(m_buffer.data(), m_host.ImageData() + offset, static_cast<size_t>(image - offset));
    m_buffer_holds = blank ? kBlank : first_block;
  }
  return Info(m_buffer.data(), bytes, first_block, blocks);
}

int ImageWindows::Call(uint32_t first_block, uint32_t blocks, const std::function<int(ImagePageInfo&)>& fn) {
  ImagePageInfo info = Window(first_block, blocks);
  const int r = fn(info);
  m_host.ReleaseImage(first_block * kBlockBytes, blocks * kBlockBytes);
  return r;
}

int ImageWindows::ForEach(const std::function<int(ImagePageInfo&)>& fn) {
  if (m_host.ImageSize() == 0) {
    ImagePageInfo info = Info(m_empty, 0, 0, 0);
    return fn(info);
  }
  const uint32_t range = static_cast<uint32_t>((m_host.ImageRange() + kBlockBytes - 1) / kBlockBytes);
  bool called = false;
  for (uint32_t first = 0; first < range; first += kBlocks) {
    const uint32_t blocks = std::min(kBlocks, range - first);
    if (!AnySelected(first, blocks)) continue;  // asked just before: an earlier call may have selected blocks
    called = true;
    if (const int r = Call(first, blocks, fn)) return r;
  }
  return called ? 0 : Call(0, std::min(kBlocks, range), fn);
}

}  // namespace sim
