// NAND bus driver against the simulated chips: bus cycles, compares and the sequence machine end to end.
#include <gtest/gtest.h>

#include <vector>

#include "nand/NANDAPI.h"
#include "platform/Registers.h"
#include "support/SimFixture.h"

namespace nandapi_chips_test {

using G = sim::NandGeometry;
constexpr uint16_t kReady = 0x40;
constexpr uint32_t kPage = G::kPageBytes;

struct Row {
  uint32_t block, page;
  uint32_t Value() const { return (block % G::kBlocksPerDie) * G::kPagesPerBlock + page; }
};

// The driver on this device's pins, die 0 selected; the cycles the algorithm builds from them.
class OnChips : public SimFixture {
 protected:
  void TearDown() override {
    if (api != nullptr) NANDHardwareAPI::DeleteObj(api);
    SimFixture::TearDown();
  }
  void Init(bool accelerated = false) {
    if (accelerated) prog.SetAccelerated();
    api = NANDHardwareAPI::CreateObj();
    sim::CallResult r = prog.host.Call("Initialize", [&] { return api->Initialize(&prog.host, false); });
    ASSERT_TRUE(r.Ok()) << r.message;
    api->InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE);
    compare_mask = platform::Reg16At(prog.host.CompareMaskAddrGet());
    api->PinSet(PIN_CE, PIN_LOW);
  }
  void Command(uint8_t cmd) {
    api->SetCLE(true);
    platform::RegWrite16(api->m_GangSktPort, cmd);
    api->SetCLE(false);
  }
  // Column 0 and each socket's own row.
  void Address(const Row rows[4]) {
    for (unsigned cycle = 0; cycle < 5; ++cycle) {
      uint16_t bytes[4];
      for (unsigned s = 0; s < 4; ++s)
        bytes[s] = cycle < 2 ? 0 : static_cast<uint16_t>((rows[s].Value() >> (8 * (cycle - 2))) & 0xFF);
      api->AddrWriteSet(bytes);
    }
  }
  // Status polled through the hardware compare: the gang port flags the sockets whose ready bit is 0.
  bool WaitReady() {
    platform::RegWrite16(api->m_CompareValuePort, kReady);
    platform::RegWrite16(compare_mask, static_cast<uint16_t>(~kReady));
    Command(0x70);
    for (int i = 0; i < 100000; ++i) {
      if (platform::RegRead16(api->m_GangSktPort) == 0) return true;
      platform::SpinDelay(10);
    }
    return false;
  }
  void Program(const Row rows[4], const uint8_t* data) {
    Command(0x80);
    Address(rows);
    api->DataWriteBuff8(data, kPage);
    Command(0x10);
    ASSERT_TRUE(WaitReady());
  }
  // Opens each socket's page for data output, compare mask cleared.
  void OpenForRead(const Row rows[4]) {
    Command(0x00);
    Address(rows);
    Command(0x30);
    ASSERT_TRUE(WaitReady());
    Command(0x00);
    platform::RegWrite16(compare_mask, 0xFF00);  // the upper half of the 16-bit bus is not wired
  }
  std::vector<uint8_t> Pattern(uint8_t seed) const {
    std::vector<uint8_t> data(kPage + 8);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 29 + seed);
    return data;
  }

  NANDHardwareAPI* api = nullptr;
  volatile uint16_t* compare_mask = nullptr;
  const Row rows[4] = {{5, 0}, {9, 1}, {100, 17}, {8191, 63}};
};

TEST_F(OnChips, PageProgrammedThroughTheCyclesLandsOnEachSocketsRowAndComparesBack) {
  Init();
  const std::vector<uint8_t> data = Pattern(3);
  Program(rows, data.data());
  for (unsigned s = 0; s < 4; ++s) {
    const sim::NandChip& chip = *prog.Chip(s);
    EXPECT_EQ(chip.Page(rows[s].block, rows[s].page), std::vector<uint8_t>(data.begin(), data.begin() + kPage)) << s;
    for (unsigned other = 0; other < 4; ++other) {
      if (other != s) {
        EXPECT_TRUE(chip.IsErased(rows[other].block, rows[other].page)) << s << " has " << other;
      }
    }
    EXPECT_EQ(chip.Stats().sequence_violations + chip.Stats().busy_violations, 0u);
  }

  OpenForRead(rows);
  EXPECT_EQ(api->DataCompareBuff8(data.data(), kPage), 0);
  std::vector<uint8_t> wrong = data;
  wrong[2000] ^= 0x01;
  OpenForRead(rows);
  EXPECT_EQ(api->DataCompareBuff8(wrong.data(), kPage), 0xF);
}

TEST_F(OnChips, SplitWritesFromOddAddressesAndSixByteBuffersArriveInBufferOrder) {
  Init();
  const std::vector<uint8_t> data = Pattern(11);
  std::vector<uint8_t> shifted(kPage + 8);  // data at an odd address
  std::copy(data.begin(), data.begin() + kPage, shifted.begin() + 1);
  Command(0x80);
  Address(rows);
  api->DataWriteBuff8(data.data(), 6);          // 6 bytes, aligned start
  api->DataWriteBuff8(shifted.data() + 7, 7);   // bytes 6..12 from an odd address
  api->DataWriteBuff8(data.data() + 13, 3);
  api->DataWriteBuff8(data.data() + 16, kPage - 16);  // aligned words
  Command(0x10);
  ASSERT_TRUE(WaitReady());
  for (unsigned s = 0; s < 4; ++s)
    EXPECT_EQ(prog.Chip(s)->Page(rows[s].block, rows[s].page), std::vector<uint8_t>(data.begin(), data.begin() + kPage));

  OpenForRead(rows);
  EXPECT_EQ(api->DataCompareBuff8(data.data(), 6) | api->DataCompareBuff8(shifted.data() + 7, 7) |
                api->DataCompareBuff8(data.data() + 13, kPage - 13),
            0);
}

TEST_F(OnChips, CountingCompareNamesTheSocketWrongAtByte5) {
  Init();
  const std::vector<uint8_t> data = Pattern(5);
  Program(rows, data.data());
  std::vector<uint8_t> cells = prog.Chip(2)->Page(rows[2].block, rows[2].page);
  cells[5] ^= 0x10;
  prog.Chip(2)->PokePage(rows[2].block, rows[2].page, cells.data());

  uint32_t out[4] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
  OpenForRead(rows);
  EXPECT_EQ(api->DataCompareBuff8(data.data(), kPage, 0, out), 0x4);
  EXPECT_EQ(out[2], 5u | 1u << 24);
  EXPECT_EQ(out[0], 0xAAAAAAAAu);
  EXPECT_EQ(out[1], 0xAAAAAAAAu);
  EXPECT_EQ(out[3], 0xAAAAAAAAu);

  OpenForRead(rows);
  EXPECT_EQ(api->DataCompareBuff8(data.data(), kPage, 1, out), 0) << "one bit is within an allowance of 1";
}

class OnChipsSequenceMachine : public OnChips {
 protected:
  void SetUp() override {
    OnChips::SetUp();
    Init(true);
    NAND_API_PARMS parms{};
    parms.PageSize = kPage;
    parms.NumAddrBytes = 5;
    parms.DataWidth = 8;
    parms.TwoByteReadCmd = true;
    api->SetFPGADefaults();
    api->SM_InitNandParameters(&parms);
    api->InitPins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE);
    api->PinSet(PIN_CE, PIN_LOW);
    api->SM_Clear();
    api->SM_SetSwitchMask();
    platform::RegWrite16(compare_mask, 0xFF00);
  }
  // Address memory: byte s of word k is socket s's k-th cycle.
  void SetAddress(const Row r[4], bool second) {
    uint32_t words[5] = {0, 0, 0, 0, 0};
    for (unsigned k = 2; k < 5; ++k)
      for (unsigned s = 0; s < 4; ++s) words[k] |= ((r[s].Value() >> (8 * (k - 2))) & 0xFF) << (8 * s);
    api->SM_SetNandAddr(words, second);
  }
};

TEST_F(OnChipsSequenceMachine, ProgramAndCompareLandOnTheChips) {
  const std::vector<uint8_t> data = Pattern(1);
  SetAddress(rows, false);
  api->CopyData2BRAM(data.data(), false, kPage);
  api->SM_DataWriteBuff8(kPage, false);
  EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
  for (unsigned s = 0; s < 4; ++s)
    EXPECT_EQ(prog.Chip(s)->Page(rows[s].block, rows[s].page), std::vector<uint8_t>(data.begin(), data.begin() + kPage));

  api->SM_DataCompareBuff8(kPage, false, false);
  EXPECT_EQ(api->SM_VerData_GetResult(), 0);

  std::vector<uint8_t> cells = prog.Chip(1)->Page(rows[1].block, rows[1].page);
  cells[700] ^= 0x21;
  prog.Chip(1)->PokePage(rows[1].block, rows[1].page, cells.data());
  api->SM_Clear();
  api->SM_DataCompareBuff8(kPage, false, false);
  EXPECT_EQ(api->SM_VerData_GetResult(), 0x02) << "socket 1 differs";
  EXPECT_EQ(platform::RegRead32(api->m_SM_BITERR_REG), 2u << 4) << "two bits on socket 1";
}

TEST_F(OnChipsSequenceMachine, SecondBufferIsLoadedWhileTheFirstProgramsAndLandsOnTheChips) {
  const std::vector<uint8_t> first = Pattern(1), second = Pattern(2);
  const Row next[4] = {{6, 0}, {10, 1}, {101, 17}, {8190, 63}};
  SetAddress(rows, false);
  api->CopyData2BRAM(first.data(), false, kPage);
  api->SM_DataWriteBuff8(kPage, false);
  SetAddress(next, true);
  api->CopyData2BRAM(second.data(), true, kPage);
  EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
  api->SM_DataWriteBuff8(kPage, true);
  EXPECT_EQ(api->SM_ProgData_GetResult(), 0);
  for (unsigned s = 0; s < 4; ++s) {
    EXPECT_EQ(prog.Chip(s)->Page(rows[s].block, rows[s].page), std::vector<uint8_t>(first.begin(), first.begin() + kPage));
    EXPECT_EQ(prog.Chip(s)->Page(next[s].block, next[s].page), std::vector<uint8_t>(second.begin(), second.begin() + kPage));
  }
  api->SM_DataCompareBuff8(kPage, true, false);
  EXPECT_EQ(api->SM_VerData_GetResult(), 0);
}

TEST_F(OnChipsSequenceMachine, SocketThatStaysBusyIsReportedInBothHalves) {
  prog.Chip(3)->Faults().stuck_busy_after = 0;
  const std::vector<uint8_t> data = Pattern(9);
  SetAddress(rows, false);
  api->CopyData2BRAM(data.data(), false, kPage);
  api->SM_DataWriteBuff8(kPage, false);
  EXPECT_EQ(api->SM_ProgData_GetResult(), 0x88);
  EXPECT_TRUE(DebugHas("ProgData_GetResult: DUT timeout, mask 0x8"));
}

}  // namespace nandapi_chips_test
