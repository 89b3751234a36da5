// CRCs: the given vectors, the engine against a bit-serial model, the named CRCs against their own definitions,
// zlib and Boost.CRC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/ByteOrder.h"
#include "codec/Crc.h"
#include "support/TestBytes.h"

#if defined(LM_HAVE_ZLIB)
#include <zlib.h>
#endif
#if defined(LM_HAVE_BOOST_CRC)
#include <boost/crc.hpp>
#endif

namespace codec_crc_test {

using kit::Random;
using codec::CrcEngine;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The messages every model comparison runs over: empty, all-zero, all-0xFF and random ones of awkward lengths.
std::vector<std::vector<uint8_t>> Messages() {
  std::vector<std::vector<uint8_t>> m = {{}, std::vector<uint8_t>(512, 0x00), std::vector<uint8_t>(512, 0xFF)};
  const size_t lengths[] = {1, 3, 4, 7, 8, 9, 15, 16, 17, 63, 512, 1029};
  uint32_t seed = 11;
  for (size_t n : lengths) m.push_back(Random(n, seed++));
  return m;
}

// The catalogue definition, one bit at a time.
uint32_t ModelCrc(unsigned width, uint32_t poly, uint32_t init, bool reflected, uint32_t xorout,
                  const std::vector<uint8_t>& data) {
  const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  uint32_t reg = init & mask;
  for (uint8_t byte : data)
    for (int i = 0; i < 8; ++i) {
      const unsigned bit = reflected ? (byte >> i) & 1u : (byte >> (7 - i)) & 1u;
      const unsigned top = ((reg >> (width - 1)) & 1u) ^ bit;
      reg = (reg << 1) & mask;
      if (top) reg ^= poly & mask;
    }
  if (reflected) {
    uint32_t r = 0;
    for (unsigned i = 0; i < width; ++i) r |= ((reg >> i) & 1u) << (width - 1 - i);
    reg = r;
  }
  return (reg ^ xorout) & mask;
}

template <unsigned W, uint32_t P, uint32_t I, bool R, uint32_t X>
void ExpectEngineMatchesModel(const char* name) {
  SCOPED_TRACE(name);
  using E = CrcEngine<W, P, I, R, X>;
  for (const auto& m : Messages()) {
    SCOPED_TRACE(m.size());
    EXPECT_EQ(E::Compute(m.data(), m.size()), ModelCrc(W, P, I, R, X, m));
    // Chunks of every size continue one register.
    for (size_t cut : {size_t(1), size_t(5), size_t(8), size_t(13)}) {
      uint32_t reg = E::Begin();
      for (size_t at = 0; at < m.size(); at += cut) reg = E::Update(reg, m.data() + at, std::min(cut, m.size() - at));
      EXPECT_EQ(E::Finish(reg), ModelCrc(W, P, I, R, X, m)) << "chunks of " << cut;
    }
    uint32_t reg = E::Begin();
    for (uint8_t b : m) reg = E::UpdateByte(reg, b);
    EXPECT_EQ(E::Finish(reg), ModelCrc(W, P, I, R, X, m)) << "byte steps";
  }
}

TEST(CodecCrc, EngineMatchesTheBitSerialDefinition) {
  ExpectEngineMatchesModel<32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF>("CRC-32 IEEE");
  ExpectEngineMatchesModel<32, 0x04C11DB7, 0xFFFFFFFF, false, 0xFFFFFFFF>("CRC-32 MSB first");
  ExpectEngineMatchesModel<16, 0x1021, 0xFFFF, true, 0>("CRC-16/MCRF4XX");
  ExpectEngineMatchesModel<32, 0x00011021, 0x80000000, true, 0>("HCC");
  ExpectEngineMatchesModel<16, 0x8005, 0x1234, false, 0x00FF>("16-bit, not reflected, odd preset");
  ExpectEngineMatchesModel<24, 0x864CFB, 0xB704CE, false, 0>("24-bit");
  ExpectEngineMatchesModel<12, 0x80F, 0, true, 0xFFF>("12-bit reflected");
  ExpectEngineMatchesModel<8, 0x07, 0, false, 0>("8-bit");
  ExpectEngineMatchesModel<5, 0x15, 0x1F, true, 0x1F>("5-bit reflected");
  ExpectEngineMatchesModel<3, 0x3, 0x7, false, 0x0>("3-bit");
  ExpectEngineMatchesModel<31, 0x04C11DB7, 0x7FFFFFFF, false, 0x7FFFFFFF>("31-bit");
}

// The FlashFX Pro 3.3 header of a socket without bad blocks (1592 bytes, CRC field zero).
std::vector<uint8_t> FlashFxHeader() {
  std::vector<uint8_t> h(1592, 0xFF);
  const uint8_t head[56] = {0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00,
                            0x00, 0x00, 0x40, 0x00, 0x0B, 0x00, 0x82, 0x01, 0x00, 0x00, 0x7E, 0x3E, 0x00, 0x00,
                            0x82, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x3F, 0x00, 0x10, 0xFE, 0x3F, 0x00, 0x10};
  std::memcpy(h.data(), head, sizeof head);
  return h;
}

// A Palm list page's main area: magic, count, entries, magic, then 0xFF.
std::vector<uint8_t> PalmListPage(const std::vector<uint32_t>& bad) {
  std::vector<uint8_t> page(2048, 0xFF);
  const uint8_t start[4] = {0xCE, 0xFA, 0xAD, 0xBA}, end[4] = {0xAF, 0xDE, 0xFE, 0xCA};
  std::memcpy(page.data(), start, 4);
  bytes::StoreLE32(page.data() + 4, static_cast<uint32_t>(bad.size()));
  for (size_t k = 0; k < bad.size(); ++k) bytes::StoreLE32(page.data() + 8 + 4 * k, bad[k]);
  std::memcpy(page.data() + 8 + 4 * bad.size(), end, 4);
  return page;
}

TEST(CodecCrc, GivenVectors) {
  struct Case {
    const char* name;
    uint32_t (*crc)(const std::vector<uint8_t>&);
    std::vector<uint8_t> data;
    uint32_t expected;
  };
  auto ieee = [](const std::vector<uint8_t>& d) { return codec::Crc32Ieee::Compute(d.data(), d.size()); };
  auto palm = [](const std::vector<uint8_t>& d) { return codec::calc_crc(d.data(), d.size()); };
  auto mcrf = [](const std::vector<uint8_t>& d) { return codec::Crc16Mcrf4xx::Compute(d.data(), d.size()); };
  auto hcc = [](const std::vector<uint8_t>& d) {
    uint8_t out[4];
    codec::CalculateECC_Page63_CRC32(out, d.data(), d.size());
    return bytes::LoadLE32(out);
  };
  const Case cases[] = {
      {"IEEE, FlashFX header", ieee, FlashFxHeader(), 0x9A73440F},
      {"IEEE, check string", ieee, Bytes("123456789"), 0xCBF43926},
      {"Palm, empty list page", palm, PalmListPage({}), 0xC56225A0},
      {"Palm, list page 5 and 300", palm, PalmListPage({5, 300}), 0xEEA53465},
      {"MCRF4XX, check string", mcrf, Bytes("123456789"), 0x6F91},
      {"MCRF4XX, 512 zero bytes", mcrf, std::vector<uint8_t>(512, 0), 0x2C68},
      {"HCC, no bytes", hcc, {}, 1},
      {"HCC, abc", hcc, Bytes("abc"), 0x03794644},
  };
  for (const Case& c : cases) EXPECT_EQ(c.crc(c.data), c.expected) << c.name;
}

TEST(CodecCrc, OneByteTablesAreTheNamedTables) {
  // crctab: i << 24 shifted left 8 times, each outgoing 1 followed by an XOR with 0x04C11DB7.
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
    ASSERT_EQ(codec::crctab[i], c) << i;
  }
  EXPECT_EQ(codec::rgulCrc32Table[1], 0x77073096u);
  EXPECT_EQ(codec::rgulCrc32Table[255], 0x2D02EF8Du);
  EXPECT_EQ(codec::crctbl[1], 0x1189u);
  EXPECT_EQ(codec::crctbl[128], 0x8408u);
}

// The Palm routine as the list page describes it: r = NOT bytes 0..3 big-endian, then r = crctab[r >> 24] XOR
// (r << 8 | c) for every further byte, the result NOT r.
uint32_t ModelPalm(const std::vector<uint8_t>& d) {
  uint32_t r = ~bytes::LoadBE32(d.data());
  for (size_t i = 4; i < d.size(); ++i) r = codec::crctab[r >> 24] ^ ((r << 8) | d[i]);
  return ~r;
}

// The HCC page CRC bit by bit: register 1, reflected polynomial 0x84088000, no final step.
uint32_t ModelHcc(const std::vector<uint8_t>& d) {
  uint32_t r = 1;
  for (uint8_t b : d)
    for (int i = 0; i < 8; ++i) r = ((r ^ (b >> i)) & 1u) ? (r >> 1) ^ 0x84088000u : r >> 1;
  return r;
}

TEST(CodecCrc, NamedCrcsFollowTheirOwnDefinitions) {
  for (const auto& m : Messages()) {
    SCOPED_TRACE(m.size());
    if (m.size() >= 4) {
      EXPECT_EQ(codec::calc_crc(m.data(), m.size()), ModelPalm(m));
    }
    uint8_t out[4];
    codec::CalculateECC_Page63_CRC32(out, m.data(), m.size());
    EXPECT_EQ(bytes::LoadLE32(out), ModelHcc(m));
    uint32_t reg = 1;
    for (uint8_t b : m) reg = codec::CRC32Helper(reg, b);
    EXPECT_EQ(reg, ModelHcc(m));
  }
}

TEST(CodecCrc, EdgeInputsStayInsideTheMessage) {
  // The Palm routine loads four bytes before its loop: a shorter message gives the value of the bytes it has.
  const std::vector<uint8_t> three = {0x12, 0x34, 0x56};
  EXPECT_EQ(codec::calc_crc(three.data(), 3), 0x123456u);
  EXPECT_EQ(codec::calc_crc(three.data(), 0), 0u);
  EXPECT_EQ(codec::calc_crc(three.data(), 1), 0x12u);
  // The HCC CRC of no data is the preset.
  uint8_t out[4] = {};
  codec::CalculateECC_Page63_CRC32(out, nullptr, 100);
  EXPECT_EQ(bytes::LoadLE32(out), 1u);
  // CRC-32 runs past 65536 bytes without wrapping its index.
  const auto big = Random(70000, 7);
  std::vector<uint8_t> head(big.begin(), big.begin() + 65536);
  EXPECT_NE(codec::Crc32Ieee::Compute(big.data(), big.size()), codec::Crc32Ieee::Compute(head.data(), head.size()));
  EXPECT_EQ(codec::Crc32Ieee::Compute(big.data(), big.size()),
            ModelCrc(32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF, big));
}

TEST(CodecCrc, Crc32AgreesWithZlib) {
#if defined(LM_HAVE_ZLIB)
  auto messages = Messages();
  messages.push_back(Random(70000, 3));
  messages.push_back(FlashFxHeader());
  for (const auto& m : messages) {
    const uLong z = crc32(crc32(0L, Z_NULL, 0), m.data(), static_cast<uInt>(m.size()));
    EXPECT_EQ(codec::Crc32Ieee::Compute(m.data(), m.size()), static_cast<uint32_t>(z)) << m.size();
  }
#else
  GTEST_SKIP() << "zlib is not available in this configuration: CRC-32 cross-check skipped";
#endif
}

TEST(CodecCrc, NamedCrcsAgreeWithBoostCrc) {
#if defined(LM_HAVE_BOOST_CRC)
  auto messages = Messages();
  messages.push_back(PalmListPage({5, 300}));
  for (const auto& m : messages) {
    SCOPED_TRACE(m.size());
    boost::crc_optimal<16, 0x1021, 0xFFFF, 0, true, true> mcrf;
    mcrf.process_bytes(m.data(), m.size());
    EXPECT_EQ(codec::Crc16Mcrf4xx::Compute(m.data(), m.size()), mcrf.checksum());
    boost::crc_optimal<32, 0x00011021, 0x80000000, 0, true, true> hcc;
    hcc.process_bytes(m.data(), m.size());
    EXPECT_EQ(codec::HccCrc32::Compute(m.data(), m.size()), hcc.checksum());
    boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, false, false> msb;
    msb.process_bytes(m.data(), m.size());
    EXPECT_EQ(codec::Crc32Msb::Compute(m.data(), m.size()), msb.checksum());
    if (m.size() >= 4) {
      // The Palm CRC is the augmented form: the register preset from bytes 0..3, the rest shifted through.
      const uint32_t palm = ~boost::augmented_crc<32, 0x04C11DB7>(m.data() + 4, m.size() - 4, ~bytes::LoadBE32(m.data()));
      EXPECT_EQ(codec::calc_crc(m.data(), m.size()), palm);
    }
  }
#else
  GTEST_SKIP() << "Boost.CRC is not available in this configuration: CRC cross-checks skipped";
#endif
}

}  // namespace codec_crc_test
