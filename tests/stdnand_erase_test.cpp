// Erase and the plain-path blank check on the simulated chips.
#include <gtest/gtest.h>

#include <vector>

#include "support/AlgoFixture.h"

namespace stdnand_erase_test {

// Erase and blank check run on four simulated chips, and the outcome is read from erase counts,
// fail reports and the mask of active sockets. Start sets the bad block scheme, initializes,
// powers up and then clears the host's records, so later checks see only the operation under test.
// Factory marks therefore go on a chip before Start, while faults and dirty pages follow it. Erase
// and Blank return the algorithm's own answer as passed through the host call.
class EraseBlank : public AlgoFixture {
 protected:
  void SetUp() override {
    AlgoFixture::SetUp();
  }
  void Start(uint32_t scheme) {
    prog.host.SetParam("Bad block handling type", scheme);
    ASSERT_TRUE(Init().Ok());
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    prog.host.ClearRecords();
  }
  int Erase() { return static_cast<int>(prog.host.Call("Erase", [this] { return nand->Erase(); }).value); }
  int Blank() { return static_cast<int>(prog.host.Call("BlankCheck", [this] { return nand->BlankCheck(); }).value); }
  // The whole selection of this kind is cleared first, so blocks from an earlier call do not
  // linger.
  void SelectOnly(uint32_t kind, std::vector<uint32_t> blocks) {
    prog.host.SelectAll(kind, false);
    for (uint32_t b : blocks) prog.host.Select(kind, b, true);
  }
  // Page 3 is filled with zeros, which lets IsErased(block, 3) tell whether an erase took place.
  void Dirty(unsigned dut, uint32_t block) {
    std::vector<uint8_t> page(2112, 0x00);
    prog.Chip(dut)->PokePage(block, 3, page.data());
  }
};

TEST_F(EraseBlank, FullEraseLeavesInitialBadBlocksAlone) {
  prog.Chip(1)->SetFactoryBad(7);
  Start(1);
  for (unsigned dut = 0; dut < 4; ++dut) Dirty(dut, 7);
  SelectOnly(kSelectErase, {7, 9000});
  EXPECT_EQ(Erase(), 0);
  for (unsigned dut = 0; dut < 4; ++dut) {
    EXPECT_EQ(prog.Chip(dut)->EraseCount(7), dut == 1 ? 0u : 1u) << dut;
    EXPECT_EQ(prog.Chip(dut)->EraseCount(9000), 1u) << "a block of die 1";
    EXPECT_EQ(prog.Chip(dut)->EraseCount(8), 0u) << "not selected";
    // The scheme covers 16384 - 320 = 16064 blocks, 0 to 16063. So 16063 is still bound by the
    // selection, while 16064 and up are erased without being selected.
    EXPECT_EQ(prog.Chip(dut)->EraseCount(16383), 1u) << "beyond the scheme's blocks: always erased";
    EXPECT_EQ(prog.Chip(dut)->EraseCount(16063), 0u);
    EXPECT_EQ(prog.Chip(dut)->EraseCount(16064), 1u);
  }
  EXPECT_TRUE(prog.Chip(1)->IsFactoryBad(7));
  EXPECT_FALSE(prog.Chip(1)->IsErased(7, 3)) << "the bad block kept its content";
  EXPECT_EQ(ActiveDUTMaskGet(), 0xF) << "the socket skipped for its bad block is enabled again";
  EXPECT_TRUE(prog.host.FailReports().empty());
}

TEST_F(EraseBlank, SchemeNoneErasesBadBlocksToo) {
  prog.Chip(1)->SetFactoryBad(7);
  // The erase also wipes the factory mark, which makes the block look good when power-down
  // compares it with the table.
  prog.Chip(1)->SetBadBlockErase(sim::BadBlockErase::kMarksGo);
  Start(0);
  SelectOnly(kSelectErase, {7});
  EXPECT_EQ(Erase(), 0);
  EXPECT_EQ(prog.Chip(1)->EraseCount(7), 1u);
  // The mark is gone: the power-down check reports the block.
  ASSERT_TRUE(prog.host.Call("PowerDown", [this] { zr->PowerDown(); }).Ok());
  bool line = false;
  for (const auto& l : prog.host.EventLog())
    line = line || l == "Inconsistent Bad Block Info: Block 7 was 0x2, now it's 0x0\n";
  EXPECT_TRUE(line);
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x2);
}

TEST_F(EraseBlank, EraseFailuresAreReportedAndTheHostDecides) {
  Start(1);
  // Block 100 fails on sockets 0 and 2, mask 0x1 | 0x4 = 0x5, and both drop out. At block 9000
  // only socket 1 is left to fail, mask 0x2, so 0x8 remains active.
  prog.Chip(0)->Faults().erase_fail_blocks = {100, 9000};
  prog.Chip(2)->Faults().erase_fail_blocks = {100};
  prog.Chip(1)->Faults().erase_fail_blocks = {9000};
  SelectOnly(kSelectErase, {100, 9000});
  EXPECT_EQ(Erase(), 0);
  ASSERT_EQ(prog.host.FailReports().size(), 2u) << "DUT 0 is out by the time block 9000 fails there";
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::ERASE);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x5);
  EXPECT_EQ(prog.host.FailReports()[0].address, 100u << 12);
  EXPECT_EQ(prog.host.FailReports()[1].mask, 0x2);
  EXPECT_EQ(prog.host.FailReports()[1].address, 9000u << 12) << "the report names the device block";
  EXPECT_EQ(ActiveDUTMaskGet(), 0x8) << "the failing sockets left";

  // A host answer of 0 ends the erase with 10.
  for (unsigned dut = 0; dut < 3; ++dut) prog.fpga.SetDutEnabled(dut, true);
  prog.host.ClearRecords();
  prog.host.PushFailAnswer(0);
  EXPECT_EQ(Erase(), 10);
}

TEST_F(EraseBlank, BlankCheckFindsAStuckBit) {
  Start(1);
  SelectOnly(kSelectProgram, {0, 1, 2});
  EXPECT_EQ(Blank(), 0);
  std::vector<uint8_t> page(2112, 0xFF);
  page[2100] = 0xFE;  // one bit in the spare area
  prog.Chip(3)->PokePage(1, 5, page.data());
  EXPECT_EQ(Blank(), 0) << "the host lets it go on";
  ASSERT_EQ(prog.host.FailReports().size(), 1u);
  EXPECT_EQ(prog.host.FailReports()[0].op, AlgorithmTypes::BLANKCHECK);
  EXPECT_EQ(prog.host.FailReports()[0].mask, 0x8);
  // The address has the block from bit 12 up and the page below it: block 1, page 5 is 0x1005.
  EXPECT_EQ(prog.host.FailReports()[0].address, 1u << 12 | 5);
  EXPECT_EQ(prog.host.FailReports()[0].data, 0xFFFF);

  // Socket 3 left after its failure. Without enabling it again the bad page would not be checked
  // and the queued 0 not used.
  prog.fpga.SetDutEnabled(3, true);
  prog.host.ClearRecords();
  prog.host.PushFailAnswer(0);
  EXPECT_EQ(Blank(), 3);
}

}  // namespace stdnand_erase_test
