// Table-driven CRCs of 1 to 32 bits, and the CRCs the schemes use.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "codec/ByteOrder.h"

namespace codec {

namespace crc_detail {

constexpr uint32_t Reflect(uint32_t v, unsigned bits) {
  uint32_t r = 0;
  for (unsigned i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
  return r;
}

constexpr unsigned kSlices = 16;
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

// Table s holds the register change of a byte followed by s zero bytes.
template <unsigned Width, uint32_t Poly, bool Reflected>
constexpr Tables MakeTables() {
  constexpr uint32_t mask = Width == 32 ? 0xFFFFFFFFu : (uint32_t(1) << Width) - 1;
  Tables t{};
  const uint32_t rpoly = Reflect(Poly & mask, Width);
  const uint32_t apoly = (Poly & mask) << (32 - Width);
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = Reflected ? i : i << 24;
    for (int k = 0; k < 8; ++k) {
      if (Reflected)
        c = (c & 1u) ? (c >> 1) ^ rpoly : c >> 1;
      else
        c = (c & 0x80000000u) ? (c << 1) ^ apoly : c << 1;
    }
    t[0][i] = c;
  }
  for (unsigned s = 1; s < kSlices; ++s)
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t p = t[s - 1][i];
      t[s][i] = Reflected ? (p >> 8) ^ t[0][p & 0xFF] : (p << 8) ^ t[0][p >> 24];
    }
  return t;
}

template <unsigned Width, uint32_t Poly, bool Reflected>
inline constexpr Tables kTables = MakeTables<Width, Poly, Reflected>();

}  // namespace crc_detail

// A CRC in the usual catalogue terms: Width bits, polynomial Poly in normal form (without the x^Width term),
// register preset Init (catalogue form), Reflected = bytes enter least significant bit first and the result is
// read the same way (refin = refout), final exclusive-or XorOut.
//
// The register passed to Update and UpdateByte is the one the table algorithm holds: for a reflected CRC the
// bit-reversed register (Begin() = Init reflected), otherwise the plain Width-bit register.
// Sixteen tables: the bulk of a message goes sixteen bytes a step, loaded byte by byte.
template <unsigned Width, uint32_t Poly, uint32_t Init, bool Reflected, uint32_t XorOut>
class CrcEngine {
  static_assert(Width >= 1 && Width <= 32, "CRC width 1..32");

 public:
  static constexpr uint32_t kMask = Width == 32 ? 0xFFFFFFFFu : (uint32_t(1) << Width) - 1;
  static constexpr uint32_t Begin() { return Reflected ? crc_detail::Reflect(Init & kMask, Width) : (Init & kMask); }
  static constexpr uint32_t Finish(uint32_t reg) { return (reg ^ XorOut) & kMask; }

  static constexpr uint32_t UpdateByte(uint32_t reg, uint8_t byte) {
    if (Reflected) return (reg >> 8) ^ kTables[0][(reg ^ byte) & 0xFF];
    const uint32_t a = reg << (32 - Width);
    return ((a << 8) ^ kTables[0][(a >> 24) ^ byte]) >> (32 - Width);
  }

  static uint32_t Update(uint32_t reg, const uint8_t* data, size_t n) {
    const auto& t = kTables;
    // A 16-byte step looks byte j up in table 15 - j. Only the first word's lookups wait for the register; the
    // other three words of the next step are summed one step ahead, so the register's own chain stays short.
    auto word = [&t](uint32_t w, unsigned first) {
      if (Reflected)
        return (t[first][w & 0xFF] ^ t[first - 1][(w >> 8) & 0xFF]) ^
               (t[first - 2][(w >> 16) & 0xFF] ^ t[first - 3][w >> 24]);
      return (t[first][w >> 24] ^ t[first - 1][(w >> 16) & 0xFF]) ^
             (t[first - 2][(w >> 8) & 0xFF] ^ t[first - 3][w & 0xFF]);
    };
    auto load = [](const uint8_t* p) { return Reflected ? bytes::LoadLE32(p) : bytes::LoadBE32(p); };
    auto rest = [&](const uint8_t* p) { return word(load(p + 4), 11) ^ word(load(p + 8), 7) ^ word(load(p + 12), 3); };
    // The register: reflected as it is, otherwise left-aligned in 32 bits.
    uint32_t r = Reflected ? reg : reg << (32 - Width);
    if (n >= 16) {
      uint32_t ahead = rest(data);
      for (; n >= 32; n -= 16, data += 16) {
        const uint32_t next = rest(data + 16);
        r = word(r ^ load(data), 15) ^ ahead;
        ahead = next;
      }
      r = word(r ^ load(data), 15) ^ ahead;
      n -= 16;
      data += 16;
    }
    for (; n != 0; --n)
      r = Reflected ? (r >> 8) ^ t[0][(r ^ *data++) & 0xFF] : (r << 8) ^ t[0][(r >> 24) ^ *data++];
    return Reflected ? r : r >> (32 - Width);
  }

  static uint32_t Compute(const uint8_t* data, size_t n) { return Finish(Update(Begin(), data, n)); }

  // The one-byte table: entry i is the register change that byte i causes (reflected, or left-aligned in 32
  // bits for a CRC that is not reflected).
  static constexpr const std::array<uint32_t, 256>& Table() { return kTables[0]; }

 private:
  static constexpr const crc_detail::Tables& kTables = crc_detail::kTables<Width, Poly, Reflected>;
};

// IEEE 802.3 CRC-32 (reflected 0xEDB88320); rgulCrc32Table is its one-byte table.
using Crc32Ieee = CrcEngine<32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF>;
// The same polynomial most significant bit first (CRC-32/BZIP2); its one-byte table is the Palm crctab.
using Crc32Msb = CrcEngine<32, 0x04C11DB7, 0xFFFFFFFF, false, 0xFFFFFFFF>;
// CRC-16/MCRF4XX (reflected 0x8408, preset 0xFFFF, no final exclusive-or); its one-byte table is crctbl.
using Crc16Mcrf4xx = CrcEngine<16, 0x1021, 0xFFFF, true, 0>;
// The HCC EFFS page CRC: reflected 0x84088000 (normal 0x00011021), register preset 1, no final exclusive-or.
using HccCrc32 = CrcEngine<32, 0x00011021, 0x80000000, true, 0>;

inline constexpr const std::array<uint32_t, 256>& rgulCrc32Table = Crc32Ieee::Table();
inline constexpr const std::array<uint32_t, 256>& crctab = Crc32Msb::Table();
inline constexpr const std::array<uint32_t, 256>& crctbl = Crc16Mcrf4xx::Table();

// The Palm list-page CRC: the register starts as the complement of bytes 0..3 read big-endian, every further
// byte is shifted in through crctab, and the result is complemented (no zero bytes appended). Equal to the
// CRC-32/BZIP2 of bytes 0..n-5 XOR bytes n-4..n-1 read big-endian. A message of fewer than 4 bytes loads only
// the bytes it has (as if zero bytes led it) and gives their big-endian value.
uint32_t calc_crc(const uint8_t* data, size_t n);

// The HCC EFFS page CRC of len bytes, stored little-endian in out[0..3]; no data gives the preset 1.
void CalculateECC_Page63_CRC32(uint8_t* out, const uint8_t* data, size_t len);
// One byte of the HCC EFFS page CRC: crc is the register (1 at the start, no final step).
inline uint32_t CRC32Helper(uint32_t crc, uint8_t byte) { return HccCrc32::UpdateByte(crc, byte); }

}  // namespace codec
