// MTK spare-area codes: version 1 (4-byte sector codes and the spare sum) and version 2 (complemented 3-byte codes
// per 256 bytes and 2-byte codes of the spare's first 8 bytes per sector).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace codec {

// XORTable[v] = 1 when v has an odd number of set bits.
extern const std::array<uint8_t, 256> XORTable;

// Page geometry of a spare writer: a main area of exactly 2048 data words selects the large-page layout (four
// 512-byte sectors, spare of at least 64 bytes); any other main area the small-page one (one sector, spare of at
// least 16 bytes). The spare size counts bytes and is even.
struct MtkPageGeometry {
  uint32_t main_words;
  uint32_t spare_bytes;
};
// True when the spare holds the writers' layout for this geometry (the writers write nothing otherwise).
bool MtkSpareFits(const MtkPageGeometry& geometry);

// Version 1 code of a 512-byte sector into ecc[0..3] (not complemented): byte 0 = the even column parities
// (bits 0..2) and even row parities of index bits 0..4 (bits 3..7), byte 1 = even rows 5..8 (bits 0..3), bytes 2
// and 3 the same for the odd side.
void GetECCVal(const uint8_t* sector, uint8_t* ecc);
// The form of a special (pattern) page's spare on a large page: how many sectors are coded (from the first) and
// whether version 1 writes the value. Small pages code their one sector either way.
struct MtkSpecialForm {
  unsigned sectors;
  bool value;
};
// The pattern pages of the file-translation layouts: two sectors and the value.
constexpr MtkSpecialForm kMtkPatternForm{2, true};

// Version 1 spare writer for the page whose main area starts at main. Returns false, writing nothing, when the
// spare is too small for the layout.
bool SetSpareAreaValues(const MtkPageGeometry& geometry, const uint8_t* main, uint8_t* spare, bool pattern,
                        int32_t value);
bool SetSpareAreaValues(const MtkPageGeometry& geometry, const uint8_t* main, uint8_t* spare, bool pattern,
                        int32_t value, const MtkSpecialForm& form);
// The spare as little-endian 16-bit words, all but the last added modulo 65536.
uint16_t SpareWordSum(const uint8_t* spare, size_t bytes);

// Version 2 code of 256 bytes into ecc[0..2]: ((NOT E) & 0x7FF) << 12 | ((NOT O) & 0x7FF) big-endian, E / O = the
// even / odd row parities k = 7..0 then column parities j = 2..0, most significant first.
void make_ecc_256_ECC2(uint8_t* ecc, const uint8_t* data);
// Version 2 code of 8 bytes into ecc[0..1]: the same with 7-bit halves (rows k = 3..0, columns 2..0).
void make_ecc_8_ECC2(uint8_t* ecc, const uint8_t* data);
// Version 2 spare writer (value is not used). Returns false, writing nothing, when the spare is too small.
bool SetSpareAreaValues_Ver2(const MtkPageGeometry& geometry, const uint8_t* main, uint8_t* spare, bool pattern,
                             int32_t value);
bool SetSpareAreaValues_Ver2(const MtkPageGeometry& geometry, const uint8_t* main, uint8_t* spare, bool pattern,
                             int32_t value, const MtkSpecialForm& form);

}  // namespace codec
