// Scheme 160 "Multi-Partition w NFC an BBT": the Generic partition layout, zero-filled initial bad blocks, and
// each socket's bad-block table sector (FlashBBT bits, "Bbt0", Reed-Solomon parity over GF(2^9)) in page 0 of
// every block of the table partition; the parity is checked against libfec where it is built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/JobHarness.h"
#include "support/PartitionParams.h"
#include "support/ProgsimRun.h"
#include "support/SchemeKit.h"
#include "support/TestBytes.h"
#include "support/UserParams.h"

#if defined(LM_HAVE_LIBFEC)
extern "C" {
#include <fec.h>
}
#endif

namespace partition_nfc_bbt_test {

using kit::Bytes;
using kit::Listed;

constexpr uint32_t kScheme = 160;
constexpr const char* kFile = "BBMgr_NFC_GMPF_LinBBT";
constexpr uint32_t kN = kit::kDevBlocks;

// ---- The table sector, read from its layout ----

// The stream's bits, least significant bit of byte 0 first, complemented.
uint32_t StreamBits(const uint8_t* p, size_t bit, unsigned count) {
  uint32_t v = 0;
  for (unsigned k = 0; k < count; ++k) {
    const size_t at = bit + k;
    v |= uint32_t(((p[at / 8] >> (at % 8)) & 1u) ^ 1u) << k;
  }
  return v;
}

// The 9 stored parity bytes of a sector as libfec computes them; empty when libfec is not built.
Bytes LibfecParity(const uint8_t* sector) {
#if defined(LM_HAVE_LIBFEC)
  void* rs = init_rs_int(9, 0x211, 1, 1, 8, 511 - 8 - 462);
  std::vector<unsigned int> data(462), parity(8);
  for (size_t k = 0; k < 462; ++k) data[k] = StreamBits(sector, 9 * k, k == 461 ? 3 : 9);
  encode_rs_int(rs, data.data(), parity.data());
  free_rs_int(rs);
  Bytes out(9, 0);
  for (size_t j = 0; j < 8; ++j)
    for (unsigned k = 0; k < 9; ++k)
      if ((parity[j] >> k) & 1u) out[(9 * j + k) / 8] |= uint8_t(1u << ((9 * j + k) % 8));
  for (uint8_t& b : out) b = static_cast<uint8_t>(~b);
  return out;
#else
  (void)sector;
  return {};
#endif
}

// A socket's table page on an 8-bit device with these listed bad blocks.
::testing::AssertionResult IsTablePage(const uint8_t* page, const std::vector<uint32_t>& bad) {
  for (uint32_t b = 0; b < 2048; ++b) {
    const unsigned pair = (page[b / 4] >> (2 * (b % 4))) & 3u;
    if (pair != (Listed(bad, b) ? 0u : 3u)) return ::testing::AssertionFailure() << "block " << b << " pair " << pair;
  }
  const Bytes sig = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF};
  if (!std::equal(sig.begin(), sig.end(), page + 512)) return ::testing::AssertionFailure() << "signature";
  for (uint32_t i = 528; i < kit::kPageBytes; ++i)
    if (page[i] != 0xFF) return ::testing::AssertionFailure() << "byte " << i;
  const Bytes want = LibfecParity(page);
  if (!want.empty() && !std::equal(want.begin(), want.end(), page + 519))
    return ::testing::AssertionFailure() << "parity differs from libfec's";
  return ::testing::AssertionSuccess();
}

kit::Params Parts(const std::vector<kit::Part>& parts) {
  return kit::PartitionParams(parts);
}

class NfcBbtScheme : public SchemeKit {
 protected:
  SchemeSetup Setup(const std::vector<kit::Part>& parts) {
    SchemeSetup s;
    s.scheme = kScheme;
    s.user_params = Parts(parts);
    return s;
  }
};

TEST_F(NfcBbtScheme, AnEmptyTableCarriesTheGivenParity) {
  ASSERT_TRUE(Start(Setup({{0, 99, 90}, {100, 199, 90}})).Ok());
  SetWindow(kit::ImageWindow::Blocks(100, 1));
  const PageData pd = Page(100, 0);
  ASSERT_EQ(pd.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  const Bytes parity(pd.data[0] + 519, pd.data[0] + 528);
  EXPECT_EQ(parity, (Bytes{0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB}));
  EXPECT_TRUE(IsTablePage(pd.data[0], {}));
}

TEST_F(NfcBbtScheme, EachSocketsTableNamesItsBadBlocksBelow2048) {
  SchemeSetup s = Setup({{0, 99, 90}, {100, 199, 90}});
  s.bad = {std::vector<uint32_t>{}, {4, 5, 6, 7}, {1, 150, 2047, 2048, 9000}, {}};
  ASSERT_TRUE(Start(s).Ok());
  SetWindow(kit::ImageWindow::Blocks(99, 101));
  const PageData pd = Page(150, 0);
  for (unsigned d = 0; d < 4; ++d) EXPECT_TRUE(IsTablePage(pd.data[d], s.bad[d])) << "DUT " << d;
  EXPECT_EQ(pd.data[1][1], 0x00);  // blocks 4..7 in byte 1
  EXPECT_EQ(pd.data[2][0], 0xF3);  // block 1: bits 2-3 of byte 0
  // Page 0 from the table partition on, every other page and read: the image.
  EXPECT_EQ(Sources(99, 0), (std::array<PageRef, 4>{PageRef::Image(99, 0), PageRef::Image(99, 0),
                                                     PageRef::Image(99, 0), PageRef::Image(99, 0)}));
  EXPECT_EQ(Source(199, 0, 3), PageRef::Other());
  EXPECT_EQ(Source(150, 1), PageRef::Image(150, 1));
  EXPECT_EQ(ReadSource(150, 0), PageRef::Image(150, 0));
  // Inside each partition the blocks skip that socket's bad blocks.
  EXPECT_EQ(Translate(4), (Phys{4, 8, 5, 4}));
  EXPECT_EQ(Translate(150), (Phys{150, 150, 151, 150}));
}

TEST_F(NfcBbtScheme, OnePartitionOnlyHasNoTablePage) {
  ASSERT_TRUE(Start(Setup({{0, 99, 90}})).Ok());
  SetWindow(kit::ImageWindow::Blocks(0, 100));
  for (uint32_t b : {0u, 50u, 99u}) EXPECT_EQ(Source(b, 0), PageRef::Image(b, 0)) << b;
}

TEST_F(NfcBbtScheme, InitialBadBlocksAreZeroFilled) {
  SchemeSetup s = Setup({{0, 99, 90}});
  s.bad[2] = {7};
  ASSERT_TRUE(Start(s).Ok());
  ASSERT_TRUE(FirstProgram().Ok());
  EXPECT_EQ(zero_filled, (std::vector<kit::ZeroFill>{{7, false, 0x04}}));
}

TEST_F(NfcBbtScheme, ErrorRows) {
  struct Row {
    const char* what;
    std::vector<kit::Part> parts;
    std::optional<uint8_t> width;
    uint64_t refuse_alloc;
    bool power_up;
    RaisedError error;
  };
  const Row rows[] = {
      {"End above the device", {{0, kN + 1, 10}}, {}, 0, false,
       {553, 72, kFile, "Partition End Address exceeds device size."}},
      {"End at the device reaches the mapping", {{0, 99, 90}, {100, kN, 100}}, {}, 0, true,
       {32, 237, kFile, "assert failed: endPart<m_dev_blocks"}},
      {"data beyond the device", {{16000, kN, kN}}, {}, 0, false,
       {553, 185, kFile, "Partition Length is invalid value."}},
      {"a partition above the table partition", {{200, 299, 90}, {0, 99, 90}}, {}, 0, false,
       {553, 203, kFile, "Partition 1 lies above the bad block table partition 2"}},
      {"a 32-bit bus", {{0, 99, 90}}, uint8_t{32}, 0, false,
       {553, 96, kFile, "device data width specified niether 16 nor 8!?"}},
      {"the block map refused", {{0, 99, 90}}, {}, 1, false, {553, 198, kFile, "No Enough memory allocated\n"}},
      {"a table page refused", {{0, 99, 90}}, {}, 5, false, {553, 212, kFile, "No Enough memory allocated\n"}},
  };
  for (const Row& r : rows) {
    SchemeSetup s = Setup(r.parts);
    s.data_width = r.width;
    sim::CallResult built = BuildRow(s, r.refuse_alloc);
    if (r.power_up) {
      ASSERT_TRUE(built.Ok()) << r.what;
      built = PowerUp({});
    }
    EXPECT_EQ(ErrorOf(built), r.error) << r.what;
    Destroy();
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << r.what;
  }
  // Pages and translations out of range: 40 without a message.
  ASSERT_TRUE(StartRow(Setup({{0, 99, 90}})).Ok());
  EXPECT_EQ(ErrorOf(prog.host.Call("page", [&] { Page(kN, 0); })), (RaisedError{40, 378, kFile, ""}));
  EXPECT_EQ(ErrorOf(prog.host.Call("page", [&] { Page(0, 64); })), (RaisedError{40, 378, kFile, ""}));
  EXPECT_EQ(ErrorOf(prog.host.Call("translate", [&] { Translate(100); })), (RaisedError{40, 266, kFile, ""}));
}

// ---- A whole job ----

class NfcBbtJob : public JobHarness {};

// Skip inside each partition: the log-th good block from the partition's Start.
uint32_t PlaceIn(uint32_t log, uint32_t start, const std::vector<uint32_t>& bad) {
  uint32_t k = start;
  for (uint32_t p = start;; ++p) {
    if (Listed(bad, p)) continue;
    if (k == log) return p;
    ++k;
  }
}

TEST_F(NfcBbtJob, TablePartitionBlocksCarryEachSocketsTablePage) {
  const std::vector<kit::Part> parts = {{0, 5, 4}, {6, 11, 4}};
  const std::vector<uint32_t> bad[4] = {{}, {2}, {7, 9}, {}};
  job::Setup s;
  s.scheme = kScheme;
  s.params = kit::PartitionParams(parts);
  // The scheme's marks: spare bytes 0 and 53 both.
  for (unsigned d = 0; d < 4; ++d)
    for (uint32_t b : bad[d]) {
      s.marks[d].push_back({b, 0, job::kMainBytes, 0x00});
      s.marks[d].push_back({b, 0, job::kMainBytes + 53, 0x00});
    }
  s.image = job::Image(0, 12);
  s.allow.bad_block_writes = 0x0F;  // the zero fill
  s.placement = [](uint32_t log, const std::function<bool(uint32_t)>& factory_bad) -> uint32_t {
    std::vector<uint32_t> listed;
    for (uint32_t b = 0; b < 12; ++b)
      if (factory_bad(b)) listed.push_back(b);
    return PlaceIn(log, log < 6 ? 0 : 6, listed);
  };
  Start(s);
  ASSERT_TRUE(Run({"powerup", "erase", "program", "verify", "read", "powerdown"}));
  uint8_t cells[job::kPageBytes];
  for (unsigned d = 0; d < 4; ++d) {
    for (uint32_t log : {0u, 1u, 2u, 3u, 6u, 7u, 8u, 9u}) {
      const uint32_t phys = PhysOf(d, log);
      for (uint32_t p = 0; p < job::kPages; ++p) {
        prog.Chip(d)->ReadPage(phys, p, cells);
        if (log >= 6 && p == 0)
          EXPECT_TRUE(IsTablePage(cells, bad[d])) << "DUT " << d << " block " << phys;
        else
          EXPECT_EQ(std::memcmp(cells, s.image.Page(log, p), job::kPageBytes), 0) << "DUT " << d << " " << log;
      }
    }
    for (uint32_t b : bad[d]) {
      prog.Chip(d)->ReadPage(b, 0, cells);
      EXPECT_TRUE(std::all_of(cells, cells + job::kPageBytes, [](uint8_t c) { return c == 0; })) << b;
    }
  }
  // The read put what the chip holds into the image's place: the table page for page 0 of block 6.
  const uint8_t* read = ReadOut().data() + 6 * job::kBlockBytes;
  EXPECT_TRUE(IsTablePage(read, bad[m_setup.read_dut.value_or(3)]));
}

// ---- The job runner ----

TEST(NfcBbtProgsim, SelectedWithItsPartitionsTheJobPasses) {
  const std::string base = ::testing::TempDir() + std::to_string(getpid()) + "_nfc_bbt";
  const std::string params = base + "_params.txt", image = base + "_image.bin";
  std::ofstream pf(params);
  for (const auto& p : kit::PartitionParams({{0, 5, 4}, {6, 11, 4}})) pf << p.first << "=" << p.second << "\n";
  pf.close();
  ASSERT_EQ(kit::Progsim("--make-image " + image + ":12").status, 0);
  const kit::ProgsimRun job = kit::Progsim("--param 'Bad block handling type=160' --params " + params + " --image " + image +
                       " --ops powerup,erase,program,verify,powerdown");
  EXPECT_EQ(job.status, 0) << job.out;
  EXPECT_NE(job.out.find("Bad blocking scheme = Multi-Partition w NFC an BBT"), std::string::npos) << job.out;
  EXPECT_NE(job.out.find("job passed: 4 sockets programmed and verified"), std::string::npos) << job.out;
  std::remove(params.c_str());
  std::remove(image.c_str());
}

}  // namespace partition_nfc_bbt_test
