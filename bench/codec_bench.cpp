// Throughput of the codecs on one 512-byte sector (or the message each layout takes), single thread.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codec/Bch13Ecc.h"
#include "codec/Crc.h"
#include "codec/HammingVariants.h"
#include "codec/MtkSpareEcc.h"
#include "codec/NandHammingEcc.h"
#include "codec/ReedSolomon.h"

namespace {

std::vector<uint8_t> Data(size_t n) {
  std::mt19937 rng(1);
  std::vector<uint8_t> d(n);
  for (auto& b : d) b = static_cast<uint8_t>(rng());
  return d;
}

template <class F>
void Run(benchmark::State& state, size_t n, F f) {
  const std::vector<uint8_t> d = Data(n);
  uint8_t out[32] = {};
  for (auto _ : state) {
    f(d.data(), out);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void BchT8Sector(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) { codec::Bch13Mx51Code(8, d, 512, o); });
}
void BchT8Mx51(benchmark::State& s) { Run(s, 524, codec::ECC_Skip_MX51_14BYTE); }
void BchT8SectorCode(benchmark::State& s) {
  Run(s, 515, [](const uint8_t* d, uint8_t* o) { codec::Ecc_13B_BCH(d, o, 515); });
}
void BchT4Sector(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) { codec::Bch13Mx51Code(4, d, 512, o); });
}
void BchT4iMx51(benchmark::State& s) { Run(s, 520, codec::ECC_Skip_iMX51_8BYTE); }
void BchT4XPlus1(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) { codec::enc_reg(512, d, o); });
}
void RsNfc(benchmark::State& s) { Run(s, 519, codec::NfcRsEcc::Encode); }
void RsGf1024(benchmark::State& s) {
  static const codec::Gf1024RsEcc rs;
  Run(s, 512, [](const uint8_t* d, uint8_t* o) { rs.Encode(d, o); });
}
void HammingMakeEcc512(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) { codec::StoreLE24(o, codec::make_ecc_512byte(d)); });
}
void HammingMakeEcc256Word(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) { codec::StoreLE24(o, codec::make_ecc_256word(d)); });
}
void HammingMakeEcc256WordByValue(benchmark::State& s) {
  const std::vector<uint8_t> d = Data(512);
  std::vector<uint16_t> words(256);
  for (size_t m = 0; m < words.size(); ++m) words[m] = static_cast<uint16_t>(d[2 * m] | d[2 * m + 1] << 8);
  Run(s, 512, [&words](const uint8_t*, uint8_t* o) { codec::StoreLE24(o, codec::make_ecc_256word(words.data())); });
}
void HammingEccGen3(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) {
    EccGen3(d, true);
    for (unsigned i = 0; i < 3; ++i) o[i] = ecc_gen[i];
  });
}
void HammingMakeEcc512Exchanged(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) {
    make_ecc_512(d);
    for (unsigned i = 0; i < 3; ++i) o[i] = ecc_gen[i];
  });
}
void HammingYaffsTwoStreams(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) { yaffs_ECCCalculate(d, d + 256, o); });
}
void HammingMtkV1(benchmark::State& s) { Run(s, 512, codec::GetECCVal); }
void HammingMtkV2(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) {
    codec::make_ecc_256_ECC2(o, d);
    codec::make_ecc_256_ECC2(o + 3, d + 256);
  });
}
void HammingLexmarkWithCrc16(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) {
    uint32_t code;
    codec::GenerateECCandCRC_512(d, code, o[0]);
    o[1] = static_cast<uint8_t>(code);
  });
}
void Crc32Sector(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) { o[0] = static_cast<uint8_t>(codec::Crc32Ieee::Compute(d, 512)); });
}
void Crc32Block(benchmark::State& s) {
  Run(s, 65536, [](const uint8_t* d, uint8_t* o) { o[0] = static_cast<uint8_t>(codec::Crc32Ieee::Compute(d, 65536)); });
}
void Crc32PalmPage(benchmark::State& s) {
  Run(s, 2048, [](const uint8_t* d, uint8_t* o) { o[0] = static_cast<uint8_t>(codec::calc_crc(d, 2048)); });
}
void Crc32HccPage(benchmark::State& s) {
  Run(s, 2040, [](const uint8_t* d, uint8_t* o) { codec::CalculateECC_Page63_CRC32(o, d, 2040); });
}
void Crc16Sector(benchmark::State& s) {
  Run(s, 512, [](const uint8_t* d, uint8_t* o) { o[0] = static_cast<uint8_t>(codec::Crc16Mcrf4xx::Compute(d, 512)); });
}

BENCHMARK(BchT8Sector);
BENCHMARK(BchT8Mx51);
BENCHMARK(BchT8SectorCode);
BENCHMARK(BchT4Sector);
BENCHMARK(BchT4iMx51);
BENCHMARK(BchT4XPlus1);
BENCHMARK(RsNfc);
BENCHMARK(RsGf1024);
BENCHMARK(HammingMakeEcc512);
BENCHMARK(HammingMakeEcc256Word);
BENCHMARK(HammingMakeEcc256WordByValue);
BENCHMARK(HammingEccGen3);
BENCHMARK(HammingMakeEcc512Exchanged);
BENCHMARK(HammingYaffsTwoStreams);
BENCHMARK(HammingMtkV1);
BENCHMARK(HammingMtkV2);
BENCHMARK(HammingLexmarkWithCrc16);
BENCHMARK(Crc32Sector);
BENCHMARK(Crc32Block);
BENCHMARK(Crc32PalmPage);
BENCHMARK(Crc32HccPage);
BENCHMARK(Crc16Sector);

}  // namespace
