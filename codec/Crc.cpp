// The named CRCs that are more than one engine call.
#include "codec/Crc.h"

namespace codec {

uint32_t calc_crc(const uint8_t* data, size_t n) {
  if (n < 4) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v = v << 8 | data[i];
    return v;
  }
  return Crc32Msb::Compute(data, n - 4) ^ bytes::LoadBE32(data + n - 4);
}

void CalculateECC_Page63_CRC32(uint8_t* out, const uint8_t* data, size_t len) {
  const uint32_t crc = data ? HccCrc32::Update(HccCrc32::Begin(), data, len) : HccCrc32::Begin();
  bytes::StoreLE32(out, crc);
}

}  // namespace codec
