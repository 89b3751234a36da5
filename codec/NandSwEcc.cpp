// The BCM5892 software sector code.
#include "codec/NandSwEcc.h"

#include "codec/NandHammingEcc.h"

namespace codec {
namespace {
constexpr uint32_t kSectorBytes = 512;
constexpr unsigned kIndexBits = 9;
}  // namespace

uint32_t NANDCalcSwEcc(const uint8_t* data, uint32_t n) {
  if (n > kSectorBytes) n = kSectorBytes;
  const hamming::Parities p = hamming::Compute(data, n);
  const uint32_t wanted = (1u << kIndexBits) - 1;
  const uint32_t reached = p.index_bits >= kIndexBits ? wanted : (1u << p.index_bits) - 1;
  // With n = 256, index_bits is 8 and reached is 0xFF, so bit 8 of line0 takes the total parity:
  // every byte then has index bit 8 equal to 0, and line1 gets 0 there.
  const uint32_t line0 = (p.line0 & reached) | (p.total ? wanted & ~reached : 0u);
  const uint32_t line1 = p.line1 & reached;
  return (p.column1 & 7u) | (line1 << 3) | (p.column0 & 7u) << 12 | line0 << 15;
}

}  // namespace codec
