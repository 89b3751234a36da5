// The flash-file-system family's mechanism (bbm/filesystem/FsFamily.h) on a probe layout of its own: the reserve
// from the layout record and its checks, the mapped sockets (cleared at new devices and before the base's list
// checks), the translation of listed blocks and the per-socket pages; and HostTryAlloc (bbm/HostTryAlloc.h).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "bbm/HostTryAlloc.h"
#include "bbm/Scheme.h"
#include "bbm/filesystem/FsFamily.h"
#include "support/SchemeKit.h"

namespace filesystem_family_test {

constexpr uint32_t kNoBlock = BadBlockMgr::kNoBlock;
constexpr uint32_t kReplBase = 9000;  // listed entry j of a mapped socket goes to kReplBase + j

// A layout on the family: the top 24/1024 reserved; listed blocks below it replaced by kReplBase + j, listed
// blocks of the reserve translated to none; a socket listing more than `most` blocks is failed and unmapped.
// Page 0 of block 0 is each mapped socket's own page.
class ProbeFs : public SchemeOf<ProbeFs, FsFamily> {
 public:
  static constexpr SchemeIdentity kIdentity{0xFFFFFF01u, "file-system probe", "tests/filesystem_family_test.cpp",
                                            SchemeIdentity::kNoTrace};
  static constexpr FsLayout kLayout = FsLayout::Reserve(24).ReserveChecks(11, 12, 13, 14);

  using SchemeOf::SchemeOf;

  void Initialize() override {
    m_blk_bad_max = LayoutReserve();
    BadBlockMgr::Initialize();
    m_rba = m_dev_blocks - m_blk_bad_max;
    CheckReserve(m_rba, m_blk_bad_max);
    for (unsigned s = 0; s < kSockets; ++s) m_page[s].assign(m_page_bytes, static_cast<uint8_t>(0xA0 + s));
  }
  int BlockNumTranslate(uint32_t log, uint32_t* phys) override {
    TranslateListed(log, phys, m_rba);
    return 0;
  }
  uint32_t NumBlocksProgGet() override { return m_rba; }
  uint32_t NumBlocksReadGet() override { return m_rba; }

  uint32_t Reserve() const { return LayoutReserve(); }
  void Check(uint32_t rba_start, uint32_t rba_blocks) const { CheckReserve(rba_start, rba_blocks); }
  const uint8_t* OwnPage(unsigned s) const { return m_page[s].data(); }

  uint32_t most = 3;
  unsigned map_calls = 0;

 protected:
  bool MapSockets() override {
    ++map_calls;
    bool stop = false;
    for (unsigned s = 0; s < kSockets && !stop; ++s) {
      const uint32_t n = BadBlkEntries(s);
      if (n > most) {
        stop = FailSocket(s, "probe: too many");
        continue;
      }
      for (uint32_t j = 0; j < n; ++j) SetBadBlkInfo(s, j, kReplBase + j);
      m_mapped[s] = true;
    }
    return stop;
  }
  bool IsMapPage(uint32_t blk, uint32_t page) const override { return blk == 0 && page == 0; }
  uint8_t* MapPage(unsigned s, uint32_t, uint32_t, const uint8_t* image) override {
    EXPECT_NE(image, nullptr);
    return m_page[s].data();
  }

 private:
  uint32_t m_rba = 0;
  std::vector<uint8_t> m_page[kSockets];
};

class FsFamilyTest : public SchemeKit {
 protected:
  // The probe on this device's values (blk_bad_max replaced by the layout's reserve), initialized.
  sim::CallResult BuildProbe(uint32_t dev_blocks = kit::kDevBlocks, uint32_t img_blocks = kit::kDevBlocks) {
    Destroy();
    BadBlockMgr::BB_SCHEME_PARAMS p = kit::DeviceParams(&prog.host);
    p.dev_blocks = dev_blocks;
    p.img_blocks = img_blocks;
    return prog.host.Call("BuildProbe", [&] {
      probe = new (BadBlockMgr::ALIGNED_BUF)
          ProbeFs(p.dev_blocks, p.img_blocks, p.pages_per_blk, p.blk_bad_max, p.page_size, p.spare_size,
                  p.flashapi_p, p.data_width, p.die_avail_start, p.die_data_start, p.die_avail_end,
                  p.die_data_end, p.whole_avail_size, 0u);
      scheme = probe;
      probe->Initialize();
    });
  }
  std::array<bool, 4> MappedSockets() const {
    return {probe->Mapped(0), probe->Mapped(1), probe->Mapped(2), probe->Mapped(3)};
  }

  ProbeFs* probe = nullptr;
};

TEST_F(FsFamilyTest, TheReserveIsTheLayoutsShareOfTheDevice) {
  ASSERT_TRUE(BuildProbe().Ok());
  EXPECT_EQ(probe->Reserve(), kit::kDevBlocks * 24 / 1024);
  ASSERT_TRUE(BuildProbe(1000, 1000).Ok());
  EXPECT_EQ(probe->Reserve(), 23u);  // rounded down
}

TEST_F(FsFamilyTest, ReserveChecksRaiseAtTheLayoutsLines) {
  ASSERT_TRUE(BuildProbe().Ok());
  struct Row {
    const char* name;
    uint32_t rba_start, rba_blocks;
    RaisedError error;
  };
  const std::string file = "filesystem_family_test";
  const Row rows[] = {
      {"reserve past the device", kit::kDevBlocks - 10, 11, {553, 13, file, "RBA area exceeds device size."}},
      {"reserve from block 0", 0, 100, {553, 14, file, "UBA start block is in RBA area."}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ErrorOf(prog.host.Call("Check", [&] { probe->Check(r.rba_start, r.rba_blocks); })), r.error);
  }
  EXPECT_TRUE(prog.host.Call("Check", [&] { probe->Check(kit::kDevBlocks - 10, 10); }).Ok());
  // An image larger than the device: the first check, at Initialize.
  EXPECT_EQ(ErrorOf(BuildProbe(kit::kDevBlocks, kit::kDevBlocks + 1)),
            (RaisedError{553, 11, file, "Image blks exceed device blks"}));
}

TEST_F(FsFamilyTest, ListedBlocksGoToTheirReplacementOnMappedSocketsOnly) {
  ASSERT_TRUE(BuildProbe().Ok());
  const uint32_t top = kit::kDevBlocks - 1;  // in the reserve
  kit::BadBlocks bad;
  bad[0] = {5, 7};
  bad[1] = {5, 6, 7, 8};  // more than the probe's 3: failed, unmapped
  bad[2] = {top};
  ASSERT_TRUE(PowerUp(bad).Ok());
  EXPECT_EQ(MappedSockets(), (std::array<bool, 4>{true, false, true, true}));
  ASSERT_EQ(FailReports().size(), 1u);
  EXPECT_EQ(FailReports()[0].mask, 0x02);
  EXPECT_EQ(Translate(5), (Phys{kReplBase + 0, kNoBlock, 5, 5}));
  EXPECT_EQ(Translate(6), (Phys{6, kNoBlock, 6, 6}));
  EXPECT_EQ(Translate(7), (Phys{kReplBase + 1, kNoBlock, 7, 7}));
  EXPECT_EQ(Translate(9), (Phys{9, 9, 9, 9}));
  // A listed block at or above none_from gets none, mapped or not.
  EXPECT_EQ(Translate(top), (Phys{top, top, kNoBlock, top}));
}

TEST_F(FsFamilyTest, MappedSocketsGetTheirOwnPagesTheOthersNone) {
  ASSERT_TRUE(BuildProbe().Ok());
  kit::BadBlocks bad;
  bad[3] = {1, 2, 3, 4};
  ASSERT_TRUE(PowerUp(bad).Ok());
  const PageData page = Page(0, 0);
  EXPECT_EQ(page.mode, BadBlockMgr::DATA_MODE_PER_SOCKET);
  for (unsigned s = 0; s < 3; ++s) EXPECT_EQ(page.data[s], probe->OwnPage(s)) << "DUT " << s;
  EXPECT_EQ(page.data[3], nullptr);
  EXPECT_EQ(Source(0, 1, 3), PageRef::Image(0, 1));  // the image's pages elsewhere
}

TEST_F(FsFamilyTest, NewDevicesAndEachScanStartUnmapped) {
  ASSERT_TRUE(BuildProbe().Ok());
  ASSERT_TRUE(PowerUp({}).Ok());
  EXPECT_EQ(MappedSockets(), (std::array<bool, 4>{true, true, true, true}));
  ASSERT_TRUE(prog.host.Call("NewDevicesNotify", [&] { probe->NewDevicesNotify(); }).Ok());
  EXPECT_EQ(MappedSockets(), (std::array<bool, 4>{false, false, false, false}));

  // A scan told without new devices first: DUT 0's list grows past the limit, the base refuses it and the host
  // answers stop. MapSockets is not called and no socket keeps the map of the scan before.
  ASSERT_TRUE(PowerUp({}).Ok());
  const unsigned calls = probe->map_calls;
  bool refused = false;
  ASSERT_TRUE(prog.host.Call("Scan", [&] {
    for (uint32_t b = 0; b <= probe->Reserve(); ++b) probe->ReportBadBlock(0x01, 100 + b);
    prog.host.PushFailAnswer(0);
    refused = probe->BadBlocksReadNotify();
  }).Ok());
  EXPECT_TRUE(refused);
  EXPECT_EQ(probe->map_calls, calls);
  EXPECT_EQ(MappedSockets(), (std::array<bool, 4>{false, false, false, false}));
  EXPECT_EQ(Translate(100), (Phys{kNoBlock, 100, 100, 100}));
}

class HostTryAllocTest : public SchemeKit {};

TEST_F(HostTryAllocTest, GivesTheHostsBlockOrNullWhenRefused) {
  const uint64_t live = prog.host.LiveBlocks();
  uint32_t* words = HostTryAllocOf<uint32_t>(&prog.host, 6);
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(prog.host.LiveBlocks(), live + 1);
  prog.host.MemFree(words);

  prog.host.RefuseAllocCall(prog.host.AllocCalls() + 1);
  EXPECT_EQ(HostTryAlloc(&prog.host, 16), nullptr);
  EXPECT_EQ(prog.host.LiveBlocks(), live);
  EXPECT_EQ(HostTryAlloc(nullptr, 16), nullptr);
}

}  // namespace filesystem_family_test
