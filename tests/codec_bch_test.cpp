// BCH over GF(2^13): the given generators and vectors, the layouts against a bit-by-bit model of their
// definitions, codeword roots for every strength, streaming and input orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/Bch13Ecc.h"
#include "support/TestBytes.h"

namespace codec_bch_test {

using kit::Bytes;
using kit::Random;
using codec::Bch13Ecc;
using Bits = std::vector<uint8_t>;  // one 0/1 entry per bit

// Messages of one length: all zero, all 0xFF and random ones.
std::vector<Bytes> Messages(size_t n) {
  return {Bytes(n, 0x00), Bytes(n, 0xFF), Random(n, uint32_t(n) * 3 + 1), Random(n, uint32_t(n) * 3 + 2),
          Random(n, uint32_t(n) * 3 + 3)};
}

// Generator coefficients, x^0 first.
Bits FromText(const std::string& text) {
  Bits g;
  for (char c : text) g.push_back(c == '1');
  return g;
}
Bits FromWord(uint64_t v, unsigned degree) {
  Bits g(degree + 1);
  for (unsigned n = 0; n <= degree; ++n) g[n] = (v >> n) & 1u;
  return g;
}
Bits FromPoly(const codec::Poly128& p, unsigned degree) {
  Bits g(degree + 1);
  for (unsigned n = 0; n <= degree; ++n) g[n] = p.Bit(n);
  return g;
}

const std::string kT8Text = "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
const std::string kT4Text = "11010101011000011101010111000010000011000100101000101";
constexpr uint64_t kT4TimesXPlus1 = 0x3CF650C4FC8BFDull;

// m(x) x^D mod g(x) bit by bit; message bits first = highest degree; result r[n] = coefficient of x^n.
Bits ModelRemainder(const Bits& message, const Bits& g) {
  const size_t d = g.size() - 1;
  Bits r(d, 0);
  for (uint8_t bit : message) {
    const uint8_t fb = bit ^ r[d - 1];
    for (size_t n = d - 1; n > 0; --n) r[n] = r[n - 1];
    r[0] = 0;
    if (fb)
      for (size_t n = 0; n < d; ++n) r[n] ^= g[n];
  }
  return r;
}

void AppendByte(Bits& bits, uint8_t byte, bool lsb_first, bool complement) {
  for (int i = 0; i < 8; ++i) bits.push_back(static_cast<uint8_t>(((byte >> (lsb_first ? i : 7 - i)) & 1u) ^ complement));
}

// The i.MX51 layout: 16-bit little-endian words from bit 15 down, complemented; R' packed as the definition says.
Bytes ModelMx51(unsigned t, const Bytes& msg) {
  Bits bits;
  for (size_t i = 0; i + 1 < msg.size(); i += 2) {
    const unsigned w = msg[i] | msg[i + 1] << 8;
    for (int b = 15; b >= 0; --b) bits.push_back(static_cast<uint8_t>(((w >> b) & 1u) ^ 1u));
  }
  const Bits r = ModelRemainder(bits, FromText(t == 8 ? kT8Text : kT4Text));
  const unsigned width = t == 8 ? 128 : 64, shift = t == 8 ? 24 : 12, fill_from = t == 8 ? 16 : 0;
  Bits v(width, 0);
  for (unsigned n = fill_from; n < shift; ++n) v[n] = 1;
  for (unsigned n = 0; n < r.size(); ++n) v[n + shift] = r[n] ^ 1u;
  Bytes out;
  for (unsigned k = 0; k < (t == 8 ? 7u : 4u); ++k) {
    const unsigned low = width - 16 - 16 * k;
    uint8_t lo = 0, hi = 0;
    for (unsigned b = 0; b < 8; ++b) {
      lo = static_cast<uint8_t>(lo | v[low + b] << b);
      hi = static_cast<uint8_t>(hi | v[low + 8 + b] << b);
    }
    out.push_back(lo);
    out.push_back(hi);
  }
  return out;
}

// The sector layout: bytes 1, 0, 3, 2, .., 511, 510, then 514, 513, 512, each from bit 0; r bit 8j + i -> byte j bit i.
Bytes ModelEcc13B(const Bytes& msg) {
  Bits bits;
  for (size_t i = 0; i < 512; i += 2) {
    AppendByte(bits, msg[i + 1], true, false);
    AppendByte(bits, msg[i], true, false);
  }
  for (size_t i = msg.size(); i-- > 512;) AppendByte(bits, msg[i], true, false);
  const Bits r = ModelRemainder(bits, FromText(kT8Text));
  Bytes out(13, 0);
  for (unsigned n = 0; n < 104; ++n) out[n / 8] = static_cast<uint8_t>(out[n / 8] | r[n] << (n % 8));
  return out;
}

// The PocketMory layout: bytes from bit 7, the 53-bit remainder left-aligned in 7 bytes.
Bytes ModelEncReg(const Bytes& msg) {
  Bits bits;
  for (uint8_t b : msg) AppendByte(bits, b, false, false);
  const Bits r = ModelRemainder(bits, FromWord(kT4TimesXPlus1, 53));
  Bytes out(7, 0);
  for (unsigned p = 0; p < 53; ++p) out[p / 8] = static_cast<uint8_t>(out[p / 8] | r[52 - p] << (7 - p % 8));
  return out;
}

Bytes Mx51(unsigned t, const Bytes& msg) {
  Bytes out(t == 8 ? 14 : 8);
  EXPECT_EQ(codec::Bch13Mx51Code(t, msg.data(), msg.size(), out.data()), out.size());
  return out;
}
Bytes Ecc13B(const Bytes& msg) {
  Bytes out(13);
  codec::Ecc_13B_BCH(msg.data(), out.data(), msg.size());
  return out;
}
Bytes EncReg(const Bytes& msg) {
  Bytes out(7);
  codec::enc_reg(msg.size(), msg.data(), out.data());
  return out;
}

Bytes Fill(size_t n, uint8_t v) { return Bytes(n, v); }

TEST(CodecBch, GeneratorsAreTheGivenOnes) {
  EXPECT_EQ(FromPoly(Bch13Ecc::T8().Generator(), 104), FromText(kT8Text));
  EXPECT_EQ(FromPoly(Bch13Ecc::T4().Generator(), 52), FromText(kT4Text));
  EXPECT_EQ(FromPoly(Bch13Ecc::T4TimesXPlus1().Generator(), 53), FromWord(kT4TimesXPlus1, 53));
  EXPECT_EQ(Bch13Ecc::T8().ParityBits(), 104u);
  EXPECT_EQ(Bch13Ecc::T4().ParityBits(), 52u);
  EXPECT_EQ(Bch13Ecc::T4TimesXPlus1().ParityBits(), 53u);
}

// The blank FlashBBT pages: 512 bytes of 0xFF and the 8-byte signature field.
Bytes BlankBbtPage(const char* signature) {
  Bytes page(520, 0xFF);
  std::memcpy(page.data() + 512, signature, 4);
  page[516] = 0x01;
  return page;
}

TEST(CodecBch, GivenVectors) {
  struct Case {
    const char* name;
    Bytes (*code)(const Bytes&);
    Bytes message;
    Bytes expected;
  };
  auto t8 = [](const Bytes& m) { return Mx51(8, m); };
  auto t4 = [](const Bytes& m) { return Mx51(4, m); };
  const Case cases[] = {
      {"t = 8, 524 x 0xFF", t8, Fill(524, 0xFF), Fill(14, 0xFF)},
      {"t = 8, 524 x 0x00", t8, Fill(524, 0x00),
       {0x34, 0xC6, 0x10, 0xDA, 0x92, 0x29, 0xEC, 0x4C, 0x8F, 0xFE, 0xA0, 0xEC, 0xFF, 0x1D}},
      {"t = 4, 520 x 0x00", t4, Fill(520, 0x00), {0xFB, 0x9B, 0x27, 0xE6, 0x89, 0x1E, 0xFF, 0xCF}},
      {"t = 4, 520 x 0xFF", t4, Fill(520, 0xFF), Fill(8, 0xFF)},
      {"t = 4, blank main table", t4, BlankBbtPage("Bbt0"), {0x53, 0x63, 0xF5, 0x8A, 0xC1, 0x18, 0xFF, 0x8F}},
      {"t = 4, blank mirror table", t4, BlankBbtPage("1tbB"), {0x25, 0x50, 0x13, 0xAD, 0x3D, 0x2D, 0xFF, 0x4F}},
      {"sector code, 515 x 0xFF", Ecc13B, Fill(515, 0xFF),
       {0xC5, 0x27, 0xB4, 0xB1, 0xFF, 0xF9, 0xD5, 0xAA, 0x7B, 0xF6, 0xF9, 0x83, 0x43}},
      {"sector code, 515 x 0x00", Ecc13B, Fill(515, 0x00), Fill(13, 0x00)},
      {"enc_reg, 512 x 0x00", EncReg, Fill(512, 0x00), Fill(7, 0x00)},
      {"enc_reg, 512 x 0xFF", EncReg, Fill(512, 0xFF), {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80}},
      {"enc_reg, abc", EncReg, {'a', 'b', 'c'}, {0x86, 0x94, 0x10, 0x26, 0x25, 0x40, 0xC0}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.code(c.message), c.expected) << c.name;

  // The named entry points are the same codes over their fixed lengths; the 14-byte one writes 14 bytes only.
  const Bytes m524 = Random(524, 5);
  uint8_t out[16];
  std::memset(out, 0xA5, sizeof out);
  codec::ECC_Skip_MX51_14BYTE(m524.data(), out);
  EXPECT_EQ(Bytes(out, out + 14), Mx51(8, m524));
  EXPECT_EQ(out[14], 0xA5);
  EXPECT_EQ(out[15], 0xA5);
  const Bytes m520(m524.begin(), m524.begin() + 520);
  std::memset(out, 0xA5, sizeof out);
  codec::ECC_Skip_iMX51_8BYTE(m520.data(), out);
  EXPECT_EQ(Bytes(out, out + 8), Mx51(4, m520));
  EXPECT_EQ(out[8], 0xA5);
}

TEST(CodecBch, LayoutsMatchTheBitByBitModel) {
  for (const Bytes& m : Messages(524)) EXPECT_EQ(Mx51(8, m), ModelMx51(8, m));
  for (const Bytes& m : Messages(520)) EXPECT_EQ(Mx51(4, m), ModelMx51(4, m));
  for (const Bytes& m : Messages(512)) EXPECT_EQ(Mx51(8, m), ModelMx51(8, m));
  for (const Bytes& m : Messages(515)) EXPECT_EQ(Ecc13B(m), ModelEcc13B(m));
  for (size_t n : {size_t(0), size_t(1), size_t(3), size_t(512), size_t(2048)})
    for (const Bytes& m : Messages(n)) EXPECT_EQ(EncReg(m), ModelEncReg(m)) << n;
}

TEST(CodecBch, EncMultDrivesTheByteSerialRegister) {
  // enc_reg's byte-serial form: f = R0 ^ d; R0..R4 = R1..R5 ^ T0..T4; R5 = (R6 & 0xF8) ^ T5; R6 = T6.
  for (const Bytes& m : Messages(512)) {
    uint8_t r[7] = {};
    for (uint8_t d : m) {
      uint8_t t[7];
      codec::enc_mult(static_cast<uint8_t>(r[0] ^ d), t);
      for (int j = 0; j < 5; ++j) r[j] = static_cast<uint8_t>(r[j + 1] ^ t[j]);
      r[5] = static_cast<uint8_t>((r[6] & 0xF8) ^ t[5]);
      r[6] = t[6];
    }
    EXPECT_EQ(Bytes(r, r + 7), EncReg(m));
  }
  // The feedback of one byte is its remainder: enc_mult(f) = enc_reg of the single byte f.
  for (unsigned f = 0; f < 256; f += 37) {
    uint8_t t[7];
    codec::enc_mult(static_cast<uint8_t>(f), t);
    EXPECT_EQ(Bytes(t, t + 7), EncReg(Bytes{static_cast<uint8_t>(f)})) << f;
  }
}

// GF(2^13) for the root checks, independent of the encoder.
uint32_t Mul13(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (; b; b >>= 1) {
    if (b & 1u) r ^= a;
    a <<= 1;
    if (a & 0x2000u) a ^= 0x201Bu;
  }
  return r;
}
uint32_t Alpha13(unsigned e) {
  uint32_t v = 1;
  for (unsigned i = 0; i < e; ++i) v = Mul13(v, 2);
  return v;
}
// The polynomial whose coefficients are the bits, the first bit the highest degree, at beta (Horner).
uint32_t Evaluate(const Bits& high_first, uint32_t beta) {
  uint32_t acc = 0;
  for (uint8_t bit : high_first) acc = Mul13(acc, beta) ^ bit;
  return acc;
}

TEST(CodecBch, CodewordsHaveTheDesignedRoots) {
  for (unsigned t = 1; t <= Bch13Ecc::kMaxT; ++t)
    for (bool x1 : {false, true}) {
      SCOPED_TRACE(testing::Message() << "t = " << t << (x1 ? " times (x + 1)" : ""));
      const auto code = std::make_unique<Bch13Ecc>(t, x1);
      ASSERT_TRUE(code->Valid());
      EXPECT_EQ(code->ParityBits(), 13 * t + (x1 ? 1 : 0));
      for (const Bytes& m : Messages(67)) {
        const codec::Poly128 r = code->Parity(m.data(), m.size(), Bch13Ecc::Input{});
        Bits word;
        for (uint8_t b : m) AppendByte(word, b, false, false);
        for (unsigned n = code->ParityBits(); n-- > 0;) word.push_back(r.Bit(n));
        for (unsigned i = 1; i <= 2 * t; ++i) EXPECT_EQ(Evaluate(word, Alpha13(i)), 0u) << "alpha^" << i;
        if (x1) {
          EXPECT_EQ(Evaluate(word, 1), 0u) << "at 1";
        }
      }
    }
  EXPECT_FALSE(Bch13Ecc(0).Valid());
  EXPECT_FALSE(Bch13Ecc(Bch13Ecc::kMaxT + 1).Valid());
}

TEST(CodecBch, EveryInputOrderMatchesTheModelAndFeedsInChunks) {
  const Bch13Ecc* codes[] = {&Bch13Ecc::T8(), &Bch13Ecc::T4()};
  const Bch13Ecc::ByteOrder orders[] = {Bch13Ecc::ByteOrder::kInOrder, Bch13Ecc::ByteOrder::kSwappedPairs,
                                        Bch13Ecc::ByteOrder::kReversed};
  for (const Bch13Ecc* code : codes)
    for (auto order : orders)
      for (bool lsb : {false, true})
        for (bool complement : {false, true})
          for (size_t n : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(5), size_t(8), size_t(13), size_t(515)}) {
            SCOPED_TRACE(testing::Message() << "D " << code->ParityBits() << " order " << int(order) << " lsb " << lsb
                                            << " complement " << complement << " n " << n);
            const Bytes m = Random(n, uint32_t(n + 100 * int(order)));
            Bits bits;
            for (size_t i = 0; i < n; ++i) {
              size_t at = i;
              if (order == Bch13Ecc::ByteOrder::kSwappedPairs && (i ^ 1u) < n) at = i ^ 1u;
              if (order == Bch13Ecc::ByteOrder::kReversed) at = n - 1 - i;
              AppendByte(bits, m[at], lsb, complement);
            }
            const Bch13Ecc::Input in{order, lsb, complement};
            const codec::Poly128 r = code->Parity(m.data(), n, in);
            EXPECT_EQ(FromPoly(r, code->ParityBits() - 1),
                      ModelRemainder(bits, FromPoly(code->Generator(), code->ParityBits())));
            if (order == Bch13Ecc::ByteOrder::kInOrder) {
              // Chunks of any size continue one division.
              Bch13Ecc::Register reg;
              for (size_t at = 0; at < n; at += 3) code->Feed(reg, m.data() + at, std::min<size_t>(3, n - at), in);
              EXPECT_EQ(code->Remainder(reg), r);
            }
          }
}

}  // namespace codec_bch_test
