// A reader of BB-map table pages written from their layout, apart from the module's writer: 528-byte sectors, the
// 512 table bytes of sector s of page p holding blocks p * 8192 + 2048 s + 4x + k at bits 2k, 2k + 1 of byte x
// (11 good), the signature in sector 0's bytes 514..517, 0x01 at sector 1's byte 512, and 10 parity bytes at
// 518..527: Reed-Solomon over GF(2^10) (x^10 + x^3 + 1), roots alpha^1..alpha^8, the table bytes the symbols of
// x^519..x^8, the remainder symbols p0..p7 packed least significant bit first. The parity is computed here by a
// plain long division (field products by shift and reduce) and, where libfec is built, by libfec as well.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#if defined(LM_HAVE_LIBFEC)
extern "C" {
#include <fec.h>
}
#endif

namespace bbmap {

constexpr uint32_t kSector = 528;
constexpr uint32_t kBlocksPerPage = 8192;

inline uint32_t GfMul(uint32_t a, uint32_t b) {
  uint32_t p = 0;
  for (unsigned i = 0; i < 10; ++i)
    if ((b >> i) & 1u) p ^= a << i;
  for (int i = 19; i >= 10; --i)
    if ((p >> i) & 1u) p ^= 0x409u << (i - 10);
  return p;
}

// g(x) = (x + alpha)(x + alpha^2)..(x + alpha^8), coefficients of x^0..x^8.
inline std::vector<uint32_t> Generator() {
  std::vector<uint32_t> g = {1};
  uint32_t root = 1;
  for (int i = 1; i <= 8; ++i) {
    root = GfMul(root, 2);
    std::vector<uint32_t> next(g.size() + 1, 0);
    for (size_t j = 0; j < g.size(); ++j) {
      next[j + 1] ^= g[j];
      next[j] ^= GfMul(g[j], root);
    }
    g = next;
  }
  return g;
}

// The plain model: long division of the 520-symbol word by g.
inline std::vector<uint8_t> ModelParity(const uint8_t* table) {
  static const std::vector<uint32_t> g = Generator();
  std::vector<uint32_t> c(520, 0);
  for (int i = 0; i < 512; ++i) c[519 - i] = table[i];
  for (int r = 519; r >= 8; --r) {
    const uint32_t f = c[r];
    if (f != 0)
      for (int j = 0; j <= 8; ++j) c[r - 8 + j] ^= GfMul(f, g[j]);
  }
  std::vector<uint8_t> out(10, 0);
  for (unsigned bit = 0; bit < 80; ++bit)
    if ((c[bit / 10] >> (bit % 10)) & 1u) out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | (1u << (bit % 8)));
  return out;
}

// The parity libfec computes; empty when libfec is not built into this configuration.
inline std::vector<uint8_t> LibfecParity(const uint8_t* table) {
#if defined(LM_HAVE_LIBFEC)
  static void* rs = init_rs_int(10, 0x409, 1, 1, 8, 1023 - 8 - 512);
  std::vector<unsigned int> data(table, table + 512), parity(8);
  encode_rs_int(rs, data.data(), parity.data());  // parity[0]: the highest-degree remainder symbol
  std::vector<uint8_t> out(10, 0);
  for (unsigned bit = 0; bit < 80; ++bit)
    if ((static_cast<uint32_t>(parity[7 - bit / 10]) >> (bit % 10)) & 1u)
      out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | (1u << (bit % 8)));
  return out;
#else
  (void)table;
  return {};
#endif
}

// One table page as read: its signature, the bad blocks its sectors list and whether every parity holds (against
// the model and, where built, libfec).
struct Page {
  std::string signature;
  std::set<uint32_t> bad;
  bool parity_ok = true;
  bool flag_ok = true;  // sector 1's byte 512 is 0x01
};

inline Page Read(const uint8_t* page, uint32_t page_index, uint32_t page_bytes = 2112) {
  Page out;
  out.signature.assign(reinterpret_cast<const char*>(page) + 514, 4);
  for (uint32_t s = 0; s < page_bytes / kSector; ++s) {
    const uint8_t* sector = page + s * kSector;
    const std::vector<uint8_t> stored(sector + 518, sector + 528);
    if (ModelParity(sector) != stored) out.parity_ok = false;
    const std::vector<uint8_t> fec = LibfecParity(sector);
    if (!fec.empty() && fec != stored) out.parity_ok = false;
    if (s == 1 && sector[512] != 0x01) out.flag_ok = false;
    for (uint32_t x = 0; x < 512; ++x)
      for (uint32_t k = 0; k < 4; ++k)
        if (((sector[x] >> (2 * k)) & 3u) != 3u) out.bad.insert(page_index * kBlocksPerPage + 2048 * s + 4 * x + k);
  }
  return out;
}

}  // namespace bbmap
