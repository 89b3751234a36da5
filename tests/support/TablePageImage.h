// A socket's table page of schemes 53 and 72 as the format lays it out, written apart from the module's writer:
// the 13-character signature, 00, FF FF, the count = entries + 1 (one byte for 53, two little-endian bytes for
// 72), two zero bytes, the blocks as 16-bit little-endian values, 0xFF to the end of the page.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace kit {

inline std::vector<uint8_t> TablePageImage(uint32_t scheme, const std::vector<uint32_t>& bad, uint32_t page_bytes) {
  std::vector<uint8_t> page(page_bytes, 0xFF);
  const char* sig = scheme == 53 ? "NAND128MMODE4" : "NAND002GMODE5";
  std::memcpy(page.data(), sig, 13);
  page[13] = 0x00;
  size_t at = 16;
  const size_t count = bad.size() + 1;
  page[at++] = static_cast<uint8_t>(count);
  if (scheme == 72) page[at++] = static_cast<uint8_t>(count >> 8);
  page[at++] = 0x00;
  page[at++] = 0x00;
  for (uint32_t b : bad) {
    page[at++] = static_cast<uint8_t>(b);
    page[at++] = static_cast<uint8_t>(b >> 8);
  }
  return page;
}

}  // namespace kit
