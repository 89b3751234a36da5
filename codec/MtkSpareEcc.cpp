// MTK spare-area codes on the line/column parities.
#include "codec/MtkSpareEcc.h"

#include <array>

#include "codec/ByteOrder.h"
#include "codec/HammingVariants.h"
#include "codec/NandHammingEcc.h"

namespace codec {
namespace {

// Computes sector codes and places them in a page's spare area, in two versions. Both writers
// first check the geometry with SpareFits, then choose offsets by page size and by whether it is a
// pattern page. Version 1 uses GetECCVal and closes an ordinary page with SpareWordSum; version 2
// uses make_ecc_256_ECC2 and, on pattern pages, make_ecc_8_ECC2. The caller fills the remaining
// spare bytes beforehand, since the sum and the 8-byte code cover them.
bool IsLargePage(const MtkPageGeometry& g) { return g.main_words == 2048; }

// The minimum sizes keep the fixed offsets in bounds: on a large page version 1 codes end at byte
// 59 with the sum in the last two bytes, and version 2 fills four 16-byte groups.
bool SpareFits(const MtkPageGeometry& g) {
  return g.spare_bytes % 2 == 0 && g.spare_bytes >= (IsLargePage(g) ? 64u : 16u);
}

// Row parity k of a message with fewer index bits: every unit has index bit k = 0.
uint32_t Rows(const hamming::Parities& p, unsigned count, bool one) {
  uint32_t rows = one ? p.line1 : p.line0;
  // Eight bytes have only 3 index bits, so with count = 4 row 3 takes the total parity on the even
  // side. For 256 bytes and count = 8 the loop does not run.
  for (unsigned k = p.index_bits; k < count; ++k)
    if (!one && p.total) rows |= 1u << k;
  return rows & ((1u << count) - 1);
}

void Store4(uint8_t* dst, const uint8_t* src) {
  for (unsigned i = 0; i < 4; ++i) dst[i] = src[i];
}

}  // namespace

const std::array<uint8_t, 256> XORTable = hamming::kByteParity;

bool MtkSpareFits(const MtkPageGeometry& geometry) { return SpareFits(geometry); }

void GetECCVal(const uint8_t* sector, uint8_t* ecc) {
  const hamming::Parities p = hamming::Compute(sector, 512);
  // Three column and nine row parities make 12 bits a side, split 8 + 4. A sector whose only set
  // bit is bit 0 of byte 0 gives FF 0F 00 00.
  ecc[0] = static_cast<uint8_t>(p.column0 | (p.line0 & 0x1F) << 3);
  ecc[1] = static_cast<uint8_t>((p.line0 >> 5) & 0x0F);
  ecc[2] = static_cast<uint8_t>(p.column1 | (p.line1 & 0x1F) << 3);
  ecc[3] = static_cast<uint8_t>((p.line1 >> 5) & 0x0F);
}

uint16_t SpareWordSum(const uint8_t* spare, size_t bytes) {
  uint32_t sum = 0;
  // The loop stops before the last word, where the sum itself is stored, so the result does not
  // depend on what that word held.
  for (size_t i = 0; i + 2 < bytes; i += 2) sum += bytes::LoadLE16(spare + i);
  return static_cast<uint16_t>(sum);
}

bool SetSpareAreaValues(const MtkPageGeometry& geometry, const uint8_t* main, uint8_t* spare, bool pattern,
                        int32_t value) {
  return SetSpareAreaValues(geometry, main, spare, pattern, value, kMtkPatternForm);
}

bool SetSpareAreaValues(const MtkPageGeometry& geometry, const uint8_t* main, uint8_t* spare, bool pattern,
                        int32_t value, const MtkSpecialForm& form) {
  if (!SpareFits(geometry)) return false;
  uint8_t ecc[4];
  const size_t n = geometry.spare_bytes;
  if (IsLargePage(geometry)) {
    if (pattern) {
      if (form.value) bytes::StoreLE32(spare + 4, static_cast<uint32_t>(value));
      for (unsigned i = 0; i < form.sectors && i < 4; ++i) {
        GetECCVal(main + 512 * i, ecc);
        Store4(spare + 8 + 16 * i, ecc);
      }
      // Pattern pages return here without a word sum; their remaining spare bytes stay as the
      // caller left them.
      return true;
    }
    for (unsigned i = 0; i < 4; ++i) {
      GetECCVal(main + 512 * i, ecc);
      Store4(spare + 44 + 4 * i, ecc);
    }
  } else {
    GetECCVal(main, ecc);
    if (pattern) {
      Store4(spare, ecc);
      if (form.value) bytes::StoreLE32(spare + 12, static_cast<uint32_t>(value));
      return true;
    }
    Store4(spare + 8, ecc);
  }
  // This must follow the stores above, because the sum includes the codes just written.
  bytes::StoreLE16(spare + n - 2, SpareWordSum(spare, n));
  return true;
}

void make_ecc_256_ECC2(uint8_t* ecc, const uint8_t* data) {
  const hamming::Parities p = hamming::Compute(data, 256);
  const uint32_t even = Rows(p, 8, false) << 3 | p.column0;
  const uint32_t odd = Rows(p, 8, true) << 3 | p.column1;
  // Each 11-bit half sits in its own 12-bit field, so bits 11 and 23 stay 0. All-zero data gives
  // 7F F7 FF.
  const uint32_t v = (~even & 0x7FF) << 12 | (~odd & 0x7FF);
  ecc[0] = static_cast<uint8_t>(v >> 16);
  ecc[1] = static_cast<uint8_t>(v >> 8);
  ecc[2] = static_cast<uint8_t>(v);
}

void make_ecc_8_ECC2(uint8_t* ecc, const uint8_t* data) {
  const hamming::Parities p = hamming::Compute(data, 8);
  const uint32_t even = Rows(p, 4, false) << 3 | p.column0;
  const uint32_t odd = Rows(p, 4, true) << 3 | p.column1;
  bytes::StoreBE16(ecc, static_cast<uint16_t>((~even & 0x7F) << 8 | (~odd & 0x7F)));
}

bool SetSpareAreaValues_Ver2(const MtkPageGeometry& geometry, const uint8_t* main, uint8_t* spare, bool pattern,
                             int32_t value) {
  return SetSpareAreaValues_Ver2(geometry, main, spare, pattern, value, kMtkPatternForm);
}

bool SetSpareAreaValues_Ver2(const MtkPageGeometry& geometry, const uint8_t* main, uint8_t* spare, bool pattern,
                             int32_t value, const MtkSpecialForm& form) {
  (void)value;
  if (!SpareFits(geometry)) return false;
  // The cap at four sectors keeps the writes within the 64 bytes that SpareFits requires of a
  // large page.
  const unsigned special = form.sectors < 4 ? form.sectors : 4;
  const unsigned sectors = IsLargePage(geometry) ? (pattern ? special : 4) : 1;
  for (unsigned i = 0; i < sectors; ++i) {
    uint8_t* s = spare + 16 * i;
    make_ecc_256_ECC2(s + 8, main + 512 * i);
    make_ecc_256_ECC2(s + 11, main + 512 * i + 256);
    // Covers bytes 0 to 7 of this group, which the two calls above do not touch, and fills the
    // last two bytes of the group.
    if (pattern) make_ecc_8_ECC2(s + 14, s);
  }
  return true;
}

}  // namespace codec
