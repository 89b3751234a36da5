// A reader of the FlashFX Pro 3.0 BBM page, written from its layout (not from the module's writer): the fields,
// their repeats and parity, and the reserve map.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace ffx_read {

constexpr uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kBadReserved = 0x7FFFFFFEu;
constexpr uint32_t kBbm = 0x7FFFFFFFu;
constexpr uint32_t kReplaces = 0x80000000u;

inline bool OddOnes(uint32_t v) {
  unsigned n = 0;
  for (; v != 0; v >>= 1) n += v & 1u;
  return n % 2 == 1;
}

struct BbmPage {
  std::string fault;  // empty when the page holds a well-formed header
  uint32_t data_blocks = 0;
  uint16_t block_code = 0;
  uint16_t copy_flag = 0;
  uint16_t page_class = 0;
  uint16_t reserve = 0;
  std::vector<uint32_t> map;
  bool spare_erased = false;
};

// word16: the page of a 16-bit device, whose byte pairs of header and map are exchanged.
inline BbmPage ReadBbmPage(const uint8_t* raw, uint32_t main_bytes, uint32_t page_bytes, bool word16 = false) {
  std::vector<uint8_t> p(raw, raw + page_bytes);
  if (word16)
    for (uint32_t i = 0; i + 1 < main_bytes; i += 2) std::swap(p[i], p[i + 1]);
  auto u16 = [&](uint32_t at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); };
  auto u32 = [&](uint32_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
  BbmPage r;
  for (unsigned i = 0; i < 8; ++i)
    if (p[i] != kSignature[i]) r.fault = "signature byte " + std::to_string(i);
  r.data_blocks = u32(8);
  r.block_code = u16(12);
  r.copy_flag = u16(14);
  r.page_class = u16(22);
  r.reserve = u16(26);
  if (u32(16) != r.data_blocks || u16(20) != r.block_code || u16(28) != r.reserve) r.fault = "a repeat differs";
  if (u16(24) != 0xFFFF || u16(30) != 0xFFFF) r.fault = "bytes 24..25 or 30..31 not FF";
  if (!OddOnes(r.data_blocks) || !OddOnes(r.block_code) || !OddOnes(r.reserve)) r.fault = "even parity";
  for (uint32_t at = 32; at + 4 <= main_bytes; at += 4) r.map.push_back(u32(at));
  r.spare_erased = true;
  for (uint32_t i = main_bytes; i < page_bytes; ++i) r.spare_erased = r.spare_erased && p[i] == 0xFF;
  return r;
}

// The FlashFX code of n bytes from every data bit, complemented: bits 2j, 2j + 1 the pair of bit-in-byte bit j
// (j = 0..2, the "0" side first), bits 6 + 2k, 7 + 2k the pair of byte-index bit k (k = 0..12).
inline uint32_t DclCodeModel(const uint8_t* d, uint32_t n) {
  uint32_t p = 0;
  for (uint32_t i = 0; i < n; ++i)
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (((d[i] >> bit) & 1u) == 0) continue;
      for (unsigned j = 0; j < 3; ++j) p ^= 1u << (2 * j + ((bit >> j) & 1u));
      for (unsigned k = 0; k < 13; ++k) p ^= 1u << (6 + 2 * k + ((i >> k) & 1u));
    }
  return ~p;
}

}  // namespace ffx_read
