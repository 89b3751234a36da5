// The Monahans relocation table and its sector code, read from their layout apart from the module: the table
// bytes of an 8-bit or 16-bit device and a bit-by-bit model of the 48-bit code.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace monahans_read {

// The code of a 512-byte sector from every data bit: word k (type 1 low byte first, type 2 high byte first), bit p
// in lane p % 2 and column p / 2; column bit j = 0 at code bit 2j + h, word-index bit j = 0 at 6 + 2j + h, column
// bit j = 1 at 22 + 2j + h, index bit j = 1 at 28 + 2j + h.
inline uint64_t CodeModel(const uint8_t* d, unsigned type) {
  uint64_t code = 0;
  for (unsigned k = 0; k < 256; ++k) {
    const unsigned word = type == 1 ? d[2 * k] | d[2 * k + 1] << 8 : d[2 * k] << 8 | d[2 * k + 1];
    for (unsigned p = 0; p < 16; ++p) {
      if (((word >> p) & 1u) == 0) continue;
      const unsigned h = p % 2, c = p / 2;
      for (unsigned j = 0; j < 3; ++j) code ^= uint64_t(1) << (((c >> j) & 1u) ? 22 + 2 * j + h : 2 * j + h);
      for (unsigned j = 0; j < 8; ++j) code ^= uint64_t(1) << (((k >> j) & 1u) ? 28 + 2 * j + h : 6 + 2 * j + h);
    }
  }
  return code;
}

struct Table {
  std::string fault;  // empty for a well-formed header and fill
  uint32_t count = 0;
  std::vector<std::pair<uint32_t, uint32_t>> entries;  // bad block, replacement (0xFFFF: none)
};

// The table of reserved entries at the start of a page; word16: each byte pair exchanged.
inline Table ReadTable(const uint8_t* page, uint32_t reserved, bool word16 = false) {
  auto u16 = [&](uint32_t at) {
    return word16 ? uint32_t(page[at]) << 8 | page[at + 1] : uint32_t(page[at]) | uint32_t(page[at + 1]) << 8;
  };
  Table t;
  if (page[word16 ? 1 : 0] != 'N' || page[word16 ? 0 : 1] != 'R') t.fault = "no NR signature";
  t.count = u16(2);
  if (t.count > reserved) return t.fault = "count beyond the table", t;
  for (uint32_t j = 0; j < t.count; ++j) t.entries.emplace_back(u16(4 + 4 * j), u16(6 + 4 * j));
  for (uint32_t i = 4 + 4 * t.count; i < 4 + 4 * reserved; ++i)
    if (page[i] != 0xFF) t.fault = "entry byte " + std::to_string(i) + " not 0xFF";
  return t;
}

// Spare bytes 40 + 6k of a 2048-byte main area hold the codes of its four sectors, in the device's byte order.
inline bool CodesMatch(const uint8_t* page, uint32_t main_bytes, bool word16) {
  for (uint32_t k = 0; k * 512 < main_bytes; ++k) {
    const uint64_t code = CodeModel(page + 512 * k, word16 ? 2 : 1);
    const uint8_t* at = page + main_bytes + 40 + 6 * k;
    for (unsigned i = 0; i < 6; ++i)
      if (at[word16 ? i ^ 1u : i] != static_cast<uint8_t>(code >> (8 * i))) return false;
  }
  return true;
}

// The 3-byte code of 256 bytes from every data bit, complemented at the end: byte index bit j = v toggles byte 0
// bit 2(j - 4) + v for j >= 4 and byte 1 bit 2j + v below; bit-in-byte bit j = v toggles byte 2 bit 2j + 2 + v.
inline std::vector<uint8_t> Code256Model(const uint8_t* d) {
  uint8_t c[3] = {0, 0, 0};
  for (unsigned i = 0; i < 256; ++i)
    for (unsigned b = 0; b < 8; ++b) {
      if (((d[i] >> b) & 1u) == 0) continue;
      for (unsigned j = 0; j < 8; ++j) {
        const unsigned v = (i >> j) & 1u;
        if (j >= 4)
          c[0] ^= static_cast<uint8_t>(1u << (2 * (j - 4) + v));
        else
          c[1] ^= static_cast<uint8_t>(1u << (2 * j + v));
      }
      for (unsigned j = 0; j < 3; ++j) c[2] ^= static_cast<uint8_t>(1u << (2 * j + 2 + ((b >> j) & 1u)));
    }
  return {static_cast<uint8_t>(~c[0]), static_cast<uint8_t>(~c[1]), static_cast<uint8_t>(~c[2])};
}

// The six bytes of a 512-byte sector: the 256-byte code of each half read as bytes 1, 0, 3, 2, ...
inline std::vector<uint8_t> AtmelSectorModel(const uint8_t* sector) {
  std::vector<uint8_t> out;
  for (unsigned h = 0; h < 2; ++h) {
    uint8_t half[256];
    for (unsigned i = 0; i < 256; ++i) half[i] = sector[256 * h + (i ^ 1u)];
    const std::vector<uint8_t> c = Code256Model(half);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

}  // namespace monahans_read
