// Bad-block scheme base: the page buffer utilities.
#include <cstdint>
#include <cstring>

#include "bbm/BadBlockMgr.h"

namespace {
constexpr uint16_t kLineSwapNoBuffer = 1040;
constexpr uint16_t kLineSwapOdd16 = 1061;
constexpr uint16_t kLineSwapOdd32 = 1074;
constexpr uint16_t kLineSwapWidth = 1089;
constexpr uint16_t kLineFlexmemcpy = 1202;
}  // namespace

void BadBlockMgr::BBMgr_SwapEndian(uint8_t* src, uint32_t n, uint8_t* dst, uint8_t width) {
  if (src == nullptr) RaiseError(kErrParam, kLineSwapNoBuffer, kFile, "wrong parameters 1\n");
  if (dst == nullptr) dst = src;
  if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
  if (n == 0) n = m_page_sz_bytes;
  switch (width) {
    case 8:
      if (dst != src) std::memmove(dst, src, n);
      break;
    case 16:
      if (n % 2 != 0) RaiseError(kErrParam, kLineSwapOdd16, kFile, "wrong parameters A\n");
      for (uint32_t i = 0; i < n; i += 2) {
        uint8_t a = src[i], b = src[i + 1];
        dst[i] = b;
        dst[i + 1] = a;
      }
      break;
    case 32:
      if (n % 4 != 0) RaiseError(kErrParam, kLineSwapOdd32, kFile, "wrong parameters A\n");
      for (uint32_t i = 0; i < n; i += 4) {
        uint8_t a = src[i], b = src[i + 1], c = src[i + 2], e = src[i + 3];
        dst[i] = e;
        dst[i + 1] = c;
        dst[i + 2] = b;
        dst[i + 3] = a;
      }
      break;
    default:
      RaiseError(kErrParam, kLineSwapWidth, kFile, "wrong parameters 2\n");
  }
}

void BadBlockMgr::BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t n, uint8_t width) {
  if (width == 0) width = static_cast<uint8_t>(m_dev_word_size * 8);
  if (n == 0) n = m_page_size + m_spare_size;
  if ((width != 8 && width != 16) || dst == nullptr || src == nullptr)
    RaiseError(kErrParam, kLineFlexmemcpy, kFile, "BBTable_Flexmemcpy Error\n");
  if (width == 16) {
    std::memmove(dst, src, size_t(n) * 2);
    return;
  }
  // One 16-bit cell per data word, the byte in the low half of the cell's value.
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t cell;
    std::memcpy(&cell, src + size_t(i) * 2, sizeof cell);
    dst[i] = static_cast<uint8_t>(cell & 0xFF);
  }
}
