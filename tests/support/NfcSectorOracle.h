// The NFC Reed-Solomon parity of a 528-byte sector as libfec computes it (symbols of 9 bits over x^9 + x^4 + 1,
// roots alpha^1..alpha^8, the stream complemented and read least significant bit first), and a reader of the
// i.MX interleaved table layouts written from the layouts themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(LM_HAVE_LIBFEC)
extern "C" {
#include <fec.h>
}
#endif

namespace kit {
namespace nfc_oracle {

inline uint32_t ComplementedBits(const uint8_t* p, size_t bit, unsigned count) {
  uint32_t v = 0;
  for (unsigned k = 0; k < count; ++k) {
    const size_t at = bit + k;
    v |= uint32_t(((p[at / 8] >> (at % 8)) & 1u) ^ 1u) << k;
  }
  return v;
}

// The 9 stored parity bytes of the sector's 519 message bytes; empty when libfec is not built.
inline std::vector<uint8_t> LibfecParity(const uint8_t* sector) {
#if defined(LM_HAVE_LIBFEC)
  void* rs = init_rs_int(9, 0x211, 1, 1, 8, 511 - 8 - 462);
  std::vector<unsigned int> data(462), parity(8);
  for (size_t k = 0; k < 462; ++k) data[k] = ComplementedBits(sector, 9 * k, k == 461 ? 3 : 9);
  encode_rs_int(rs, data.data(), parity.data());
  free_rs_int(rs);
  std::vector<uint8_t> out(9, 0);
  for (size_t j = 0; j < 8; ++j)
    for (unsigned k = 0; k < 9; ++k)
      if ((parity[j] >> k) & 1u) out[(9 * j + k) / 8] = static_cast<uint8_t>(out[(9 * j + k) / 8] | (1u << ((9 * j + k) % 8)));
  for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
  return out;
#else
  (void)sector;
  return {};
#endif
}

// The two bits of block b at byte `at` of a table page (3 good, 0 bad).
inline unsigned PairAt(const uint8_t* page, size_t at, uint32_t b) { return (page[at] >> (2 * (b % 4))) & 3u; }

}  // namespace nfc_oracle
}  // namespace kit
