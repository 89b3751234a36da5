// Initialize: user parameters, the bus driver and scheme built once, the sequence-machine record.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "nand/NANDAPI.h"
#include "platform/Registers.h"
#include "support/AlgoFixture.h"

namespace stdnand_init_test {

using StdNandInit = AlgoFixture;

// Compares whole lines, so a trailing newline in the logged text has to be part of the argument.
bool LogHas(const sim::SimHost& host, const std::string& line) {
  for (const auto& l : host.EventLog())
    if (l == line) return true;
  return false;
}

TEST_F(StdNandInit, DefaultsBuildTheDriverAndTheScheme) {
  ASSERT_TRUE(Init().Ok());
  EXPECT_NE(nand->m_nand_api_p, nullptr);
  EXPECT_NE(nand->m_bb_mgr_p, nullptr);
  EXPECT_TRUE(nand->m_bSchemeReady);
  // The count is checked again after the second Initialize, where a driver or scheme built anew
  // without freeing the old one would raise it.
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3u) << "algorithm, bus driver and scheme";
  EXPECT_EQ(nand->m_BlkBadMax, 320u);
  EXPECT_EQ(nand->m_BBMarkCompMask, 0xFF00);
  EXPECT_EQ(nand->m_ReadyBitMask, 0x40);
  EXPECT_EQ(nand->m_uSdelayBusyPoll, 0u);
  EXPECT_TRUE(nand->m_bCheckBBMarkInDataFile);
  EXPECT_EQ(nand->m_VerifyPageStep, 1);
  EXPECT_EQ(nand->m_BBHandlingType, 1u);
  EXPECT_EQ(nand->m_SktDataReg[2], platform::Reg16At(prog.host.RegisterAddrGet(15)));
  EXPECT_TRUE(LogHas(prog.host, "BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n"));

  // A second Initialize keeps the driver and the scheme.
  NANDHardwareAPI* driver = nand->m_nand_api_p;
  BadBlockMgr* scheme = nand->m_bb_mgr_p;
  // Taken just before the second Initialize, so an equal count afterwards proves that it asked the
  // host for no memory.
  uint64_t allocs = prog.host.AllocCalls();
  ASSERT_TRUE(Init().Ok());
  EXPECT_EQ(nand->m_nand_api_p, driver);
  EXPECT_EQ(nand->m_bb_mgr_p, scheme);
  EXPECT_EQ(LM_Phapi::AlignedBufCount(), 3u);
  EXPECT_EQ(prog.host.AllocCalls(), allocs) << "tables and buffers are kept";
}

TEST_F(StdNandInit, UserParameterEdges) {
  // Each row holds the expected value of all the fields, so a row also checks that its parameter
  // leaves the others at their defaults.
  struct Case {
    const char* name;
    uint32_t value;
    uint32_t blk_bad_max;
    uint8_t mark_offset;
    uint32_t errbits;
    uint8_t verify_step;
  };
  const Case cases[] = {
      {"BB: max allowed", 16384, 320, 0, 0, 1},   // equal to the device's blocks: ignored
      {"BB: max allowed", 0, 0, 0, 0, 1},         // 0 is taken
      {"BB: max allowed", 100, 100, 0, 0, 1},
      {"BB: mark position", 64, 320, 0, 0, 1},    // equal to the spare size: ignored
      {"BB: mark position", 63, 320, 63, 0, 1},
      {"BB: mark mask", 0x00FF, 320, 0, 0, 1},    // an 8-bit device keeps 0xFF00
      {"Error bits allowed in one page", 16, 320, 0, 16, 1},
      {"Verify Level", 10, 320, 0, 0, 10},
      {"Verify Level", 25, 320, 0, 0, 4},
      {"Verify Level", 50, 320, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + std::to_string(c.value));
    // Each row starts from a new algorithm object, since an Initialize keeps what an earlier one
    // built.
    TearDown();
    SetUp();
    prog.host.SetParam(c.name, c.value);
    ASSERT_TRUE(Init().Ok());
    EXPECT_EQ(nand->m_BlkBadMax, c.blk_bad_max);
    EXPECT_EQ(nand->m_BadBlkmarkOffset, c.mark_offset);
    EXPECT_EQ(nand->m_BBMarkCompMask, 0xFF00);
    EXPECT_EQ(nand->m_ErrBitsAllowed, c.errbits);
    // The step is 100 divided by the level: 10 gives 10, 25 gives 4 and 50 gives 2. Without the
    // parameter it is 1.
    EXPECT_EQ(nand->m_VerifyPageStep, c.verify_step);
    prog.host.RemoveParam(c.name);
  }
  // This is the value of the table's last row, the one run most recently, so a new last row needs
  // a new line here.
  EXPECT_TRUE(LogHas(prog.host, "Verify Level=50"));
}

TEST_F(StdNandInit, RefusedSettings) {
  struct Case {
    const char* name;
    uint32_t value;
    const char* message;
  };
  // Two of the values lie one past an accepted one: 16 error bits and a verify setting of 1 pass
  // in other tests. Level 20 is refused although it divides 100 evenly.
  const Case cases[] = {
      {"Error bits allowed in one page", 17, "Error bits allowed in one page exceeds maximum of 16"},
      {"Verify Level", 20, "Unexpected setting for Verify Level"},
      {"Verify After Programming", 2, "Unexpected setting for Verify After Programming"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    prog.host.SetParam(c.name, c.value);
    sim::CallResult r = Init();
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, 553u);
    EXPECT_EQ(r.file, "stdnand");
    EXPECT_EQ(r.message, c.message);
    prog.host.RemoveParam(c.name);
  }
}

TEST_F(StdNandInit, BusyPollDelayFromTheResetFlags) {
  struct Case {
    uint32_t n;
    uint32_t us;
  };
  // The delay is 50 * (2^n - 1) microseconds: n = 1 gives 50, n = 4 gives 50 * 15 = 750 and n = 15
  // gives 50 * 32767 = 1638350. With n = 0 there is no delay.
  for (Case c : {Case{0, 0}, Case{1, 50}, Case{4, 750}, Case{15, 1638350}}) {
    TearDown();
    SetUp();
    // The exponent n sits from bit 8 of the flags. It is set before Init, which turns it into the
    // delay.
    k9wag08u1a::_parms.ResetFlags = c.n << 8;
    ASSERT_TRUE(Init().Ok());
    EXPECT_EQ(nand->m_uSdelayBusyPoll, c.us) << c.n;
  }
}

TEST_F(StdNandInit, FlagsAndLoggedSettings) {
  // This check is on by default, so 0 is the value that shows the parameter being read. The flags
  // below are tested with 1.
  prog.host.SetParam("Check BB Marker In DataFile", 0);
  prog.host.SetParam("Verify After Programming", 1);
  prog.host.SetParam("Fill00 to Initial BB", 1);
  prog.host.SetParam("Skip Free Pages", 1);
  prog.host.SetParam("forcely close safety ID check", 1);
  prog.host.SetParam("Error bits allowed in one page", 3);
  ASSERT_TRUE(Init().Ok());
  EXPECT_FALSE(nand->m_bCheckBBMarkInDataFile);
  EXPECT_TRUE(nand->m_bVerifyAfterProg);
  EXPECT_TRUE(nand->m_bFill00InitialBB);
  EXPECT_TRUE(nand->m_bSkipFreePages);
  EXPECT_TRUE(nand->m_bNoSafetyIDCheck);
  // Skipping free pages needs these two tables. A null one ends the test here, before the lines
  // below read through it.
  ASSERT_NE(nand->m_pPageFreeStatus, nullptr);
  ASSERT_NE(nand->m_pBlockLastFreeSpaceBgnPage, nullptr);
  EXPECT_EQ(nand->m_pPageFreeStatus[0], 0);
  // 16383 is the device's last block, so this shows that the fill with 0xFFFF reaches the end of
  // the table.
  EXPECT_EQ(nand->m_pBlockLastFreeSpaceBgnPage[16383], 0xFFFF);
  EXPECT_TRUE(LogHas(prog.host, "Error bits allowed in one page=3"));
  EXPECT_TRUE(LogHas(prog.host, "Verify After Programming=1"));
  EXPECT_TRUE(DebugHas("Within a block, Free Pages which is filled with all 0xFF will skip programming"));
}

TEST_F(StdNandInit, HostMemoryRefusedAtEachAllocation) {
  struct Case {
    uint64_t call;
    const char* message;
  };
  const Case cases[] = {
      {1, "No enough memory m_PrimaryBadBlockInfo_p"},
      {2, "No enough memory m_SecondaryBadBlockInfo_p"},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    // The call number counts from the allocations already made, so 1 is the first one Initialize
    // asks for, whatever the setup used.
    prog.host.RefuseAllocCall(prog.host.AllocCalls() + c.call);
    sim::CallResult r = Init();
    EXPECT_EQ(r.code, 553u) << c.message;
    EXPECT_EQ(r.message, c.message);
    prog.host.ClearAllocRefusals();
  }
  // The page buffers come last: refusing every allocation from the scheme's on still ends in 553.
  TearDown();
  SetUp();
  prog.host.SetParam("Skip Free Pages", 1);
  // The two bad block tables are calls 1 and 2 and still succeed; everything from the third on is
  // refused.
  prog.host.RefuseAllocFrom(prog.host.AllocCalls() + 3);
  sim::CallResult r = Init();
  EXPECT_TRUE(r.raised);
  // Only the code is checked. The message is printed on failure but left open, as the test does
  // not fix which later allocation raises first.
  EXPECT_EQ(r.code, 553u) << r.message;
}

// ---- Operations after an Initialize that raised ----

// The raise, or the answer, as the host saw it.
using Outcome = std::tuple<bool, int64_t, uint32_t, uint16_t, std::string, std::string>;
// The order must follow Outcome, where element 5 is the message that the test below picks out. The
// raising line and file are included, so equal outcomes mean a raise from the same place.
Outcome OutcomeOf(const sim::CallResult& r) { return {r.raised, r.value, r.code, r.line, r.file, r.message}; }

// The answers of all operations are gathered into one list, so the state after a failed Initialize
// can be compared with the untouched state in a single step.
class FailedInit : public AlgoFixture {
 protected:
  // Every operation the host may call, power-down last: what the host saw of each.
  std::vector<std::pair<std::string, Outcome>> EveryOperation() {
    // One whole block of image data, 64 pages of 2112 bytes, to match num_blks = 1 below.
    std::vector<uint8_t> window(64 * 2112, 0x5A);
    ImagePageInfo info{};
    info.buf_p = window.data();
    // The end pointer is inclusive: it points at the last byte, not one past it.
    info.buf_end_p = window.data() + window.size() - 1;
    info.start_blk = 0;
    info.num_blks = 1;
    sim::SimHost& host = prog.host;
    std::vector<std::pair<std::string, Outcome>> out;
    // The host call catches a raise and turns it into a result, so one failing operation does not
    // keep the next ones from running.
    const auto run = [&](const char* name, auto fn) { out.emplace_back(name, OutcomeOf(host.Call(name, fn))); };
    run("PowerUp", [&] { zr->PowerUp(); });
    run("IDCheck", [&] { return nand->IDCheck(); });
    run("Erase", [&] { return nand->Erase(); });
    run("BlankCheck", [&] { return nand->BlankCheck(); });
    // The host's current operation is set before the program, verify and read calls, so that it
    // agrees with the function being called.
    host.SetCurrentOp(kHostOpProgram);
    run("Program", [&] { return nand->Program(info); });
    host.SetCurrentOp(kHostOpVerify);
    run("Verify", [&] { return nand->Verify(info); });
    host.SetCurrentOp(kHostOpRead);
    run("Read", [&] { return nand->Read(info); });
    run("Protect", [&] { return nand->Protect(); });
    run("VerifySecProt", [&] { return nand->VerifySecProt(); });
    run("ReadSecProt", [&] { return nand->ReadSecProt(); });
    run("PowerDown", [&] { zr->PowerDown(); });
    return out;
  }
  // Nothing reached the chips or the sockets' power since the stats were cleared.
  void ExpectChipsUntouched() {
    // Passes when the power switch was not touched and also when it was last switched off. Only a
    // switch left at 1 fails.
    EXPECT_NE(prog.host.PowerSwitch(), std::optional<uint32_t>(1u));
    for (unsigned dut = 0; dut < 4; ++dut) {
      EXPECT_EQ(prog.Chip(dut)->Stats().page_reads, 0u) << dut;
      EXPECT_EQ(prog.Chip(dut)->Stats().programs, 0u) << dut;
    }
  }
};

TEST_F(FailedInit, EveryOperationRaisesAsBeforeAnyInitializeUntilOneSucceeds) {
  // The mark page's allocation among those of an Initialize: the one of a page's size.
  prog.host.ClearRecords();
  // A trial run that succeeds, made only to learn the position of the mark page's allocation. The
  // fixture is rebuilt afterwards, so the cases start afresh.
  ASSERT_TRUE(Init().Ok());
  uint64_t mark_call = 0, calls = 0;
  for (const sim::HostEvent& e : prog.host.EventsOf(sim::HostEventKind::kMemAlloc)) {
    ++calls;
    // Takes the first allocation whose size equals a page and keeps its position counted from 1,
    // the numbering RefuseAllocCall uses when added to AllocCalls. If it were the fifth event,
    // mark_call would be 5.
    if (e.arg0 == nand->m_PageBytes && mark_call == 0) mark_call = calls;
  }
  ASSERT_NE(mark_call, 0u);
  TearDown();
  SetUp();

  struct Case {
    const char* name;
    std::function<void(sim::Programmer&)> inject;
    uint32_t code;
    const char* message;
    bool again;  // a later Initialize meets the same check (what was allocated or built once is kept)
  };
  const uintptr_t sm_count = sim::SequenceMachine::kConfig;
  // Each row breaks one stage of Initialize and names the raise expected from it. The scheme's
  // message prints the refused type in hex: 9999 is 0x270F.
  const Case cases[] = {
      {"primary table", [](sim::Programmer& p) { p.host.RefuseAllocCall(p.host.AllocCalls() + 1); }, 553,
       "No enough memory m_PrimaryBadBlockInfo_p", false},
      {"secondary table", [](sim::Programmer& p) { p.host.RefuseAllocCall(p.host.AllocCalls() + 2); }, 553,
       "No enough memory m_SecondaryBadBlockInfo_p", false},
      {"bus driver", [](sim::Programmer& p) { p.SetFpgaVersion(0x0007, 0); }, 553, "wrong FPGA version", true},
      {"sequence machine",
       [&](sim::Programmer& p) {
         p.SetAccelerated();
         // The stuck bit keeps the register from passing its reset check. This is the one case
         // that raises 32 instead of 553.
         p.fpga.InjectStuckBits(sm_count, 0, 0x8000);
       },
       32, "SetFPGADefaults: Register reset fail", true},
      {"scheme", [](sim::Programmer& p) { p.host.SetParam("Bad block handling type", 9999); }, 553,
       "Unsupported Bad block handling type ID=0x270F", false},
      {"error bits", [](sim::Programmer& p) { p.host.SetParam("Error bits allowed in one page", 17); }, 553,
       "Error bits allowed in one page exceeds maximum of 16", true},
      {"verify after programming", [](sim::Programmer& p) { p.host.SetParam("Verify After Programming", 2); }, 553,
       "Unexpected setting for Verify After Programming", true},
      {"verify level", [](sim::Programmer& p) { p.host.SetParam("Verify Level", 20); }, 553,
       "Unexpected setting for Verify Level", true},
      {"mark page", [&](sim::Programmer& p) { p.host.RefuseAllocCall(p.host.AllocCalls() + mark_call); }, 553,
       "No enough memory m_MarkBuf", false},
      {"page bitmaps",
       [](sim::Programmer& p) {
         p.host.SetParam("Skip Free Pages", 1);
         // Refuses by size and not by position, so the smaller buffers requested earlier are
         // granted and the page status table is the first to fail.
         p.host.RefuseAllocAbove(20000);
       },
       553, "No enough space for m_pPageFreeStatus", false},
  };
  // Undoes the faults and parameters of all cases, whichever one ran. The handling type is set
  // back to 1, while the other parameters are removed.
  const auto reset = [&] {
    prog.host.ClearAllocRefusals();
    prog.fpga.ClearStuckBits(sm_count);
    prog.SetFpgaVersion(sim::FpgaModel::kDefaultVersion, sim::FpgaModel::kDefaultRevision);
    prog.host.SetParam("Bad block handling type", 1);
    for (const char* name :
         {"Error bits allowed in one page", "Verify After Programming", "Verify Level", "Skip Free Pages"})
      prog.host.RemoveParam(name);
  };

  // Recorded on a new object before any Initialize. This is the reference that each failed
  // Initialize is measured against.
  const auto before_any = EveryOperation();
  for (const auto& [name, outcome] : before_any) {
    // The protection calls raise nothing and leave an empty message. The others must give the text
    // exactly as it is spelled here.
    const bool protection = name == "Protect" || name.find("SecProt") != std::string::npos;
    EXPECT_EQ(std::get<5>(outcome), protection ? "" : "not intialized") << name;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Checks that run at each Initialize get a second round, which starts after the good one that
    // ends round 0. The remaining cases get one round, because their allocation or scheme would
    // already exist and the fault would not be met.
    for (int round = 0; round < (c.again ? 2 : 1); ++round) {
      SCOPED_TRACE(round == 0 ? "first Initialize" : "after a good one");
      c.inject(prog);
      const sim::CallResult init = Init();
      ASSERT_TRUE(init.raised);
      EXPECT_EQ(init.code, c.code);
      EXPECT_EQ(init.message, c.message);
      // The fault goes before the operations run, so what they answer comes from the failed
      // Initialize and not from the fault itself.
      reset();
      prog.host.ClearRecords();
      // Cleared after Initialize, so ExpectChipsUntouched counts only what the operations did.
      for (unsigned dut = 0; dut < 4; ++dut) prog.Chip(dut)->ClearStats();
      // The whole list is compared, including raising lines and return values, so an operation
      // that got further than before would show.
      EXPECT_EQ(EveryOperation(), before_any);
      EXPECT_TRUE(prog.host.FailReports().empty());
      ExpectChipsUntouched();

      // With the fault gone the same object must initialize. This also leaves the built state that
      // a second round starts from.
      ASSERT_TRUE(Init().Ok());
    }
    // A good Initialize makes the algorithm usable again.
    ASSERT_TRUE(prog.host.Call("PowerUp", [this] { zr->PowerUp(); }).Ok());
    ASSERT_TRUE(prog.host.Call("PowerDown", [this] { zr->PowerDown(); }).Ok());
    EXPECT_TRUE(prog.host.FailReports().empty());
  }
}

TEST_F(StdNandInit, MultiDieDeviceWithoutDieTable) {
  // The fixture's object goes first, then one is created with a null die table. Both zr and nand
  // must point to the new object, and it needs the host before Init.
  Destroy();
  StdNand* obj = StdNand::CreateObj(&k9wag08u1a::_parms, k9wag08u1a::_pins.data(), k9wag08u1a::_sects.data(),
                                    &k9wag08u1a::alg_paramsPins, nullptr, 0, 0, 0, 0, 0, false);
  ASSERT_NE(obj, nullptr);
  zr = obj;
  nand = obj;
  zr->ProgApiPtrSet(&prog.host);
  sim::CallResult r = Init();
  EXPECT_EQ(r.message, "Error: No die info while die numbers > 1");

  // A single-die device gets a default table of its own.
  Destroy();
  // Bits 8 to 11 of the flags are cleared so that the device counts as single-die. This is done
  // before CreateObj and Init, which then fills in a die table.
  k9wag08u1a::_parms.AlgFlags &= ~0xF00u;
  obj = StdNand::CreateObj(&k9wag08u1a::_parms, k9wag08u1a::_pins.data(), k9wag08u1a::_sects.data(),
                           &k9wag08u1a::alg_paramsPins, nullptr, 0, 0, 0, 0, 0, false);
  zr = obj;
  nand = obj;
  zr->ProgApiPtrSet(&prog.host);
  ASSERT_TRUE(Init().Ok());
  ASSERT_NE(nand->m_die_info_p, nullptr);
  // The one default die spans the whole device, so its last block is 16384 - 1.
  EXPECT_EQ(nand->m_die_info_p->LastBlk, 16383u);
  EXPECT_EQ(nand->m_die_info_p->PinCE, PIN_CE);
}

TEST_F(StdNandInit, SequenceMachineRecord) {
  NAND_API_PARMS parms;
  // Works before Init, as the record needs neither the bus driver nor the scheme.
  nand->InitAPIParams(&parms);
  EXPECT_EQ(parms.PageSize, 2112u);
  EXPECT_EQ(parms.NumAddrBytes, 5u);
  EXPECT_EQ(parms.DataWidth, 8u);
  EXPECT_TRUE(parms.TwoByteReadCmd);
  struct Style {
    uint32_t style, bytes;
  };
  // The number of address bytes depends on the style alone: 3 for style 0, 4 for styles 1, 2 and
  // 4, and 5 for styles 5 and 7.
  for (Style s : {Style{0, 3}, Style{1, 4}, Style{2, 4}, Style{4, 4}, Style{5, 5}, Style{7, 5}}) {
    nand->m_AleStyle = s.style;
    nand->InitAPIParams(&parms);
    EXPECT_EQ(parms.NumAddrBytes, s.bytes) << s.style;
  }
  // The first value past the accepted styles raises 552, not the 553 seen for refused user
  // parameters.
  nand->m_AleStyle = 8;
  FlashProgAPIError e = ExpectRaise([&] { nand->InitAPIParams(&parms); });
  EXPECT_EQ(e.Code(), 552u);
  EXPECT_STREQ(e.Message(), "m_AleStyle invalid");
  // Back to a valid style, so the Init below does not meet the invalid one.
  nand->m_AleStyle = 3;

  EXPECT_FALSE(nand->UseSequenceMachine()) << "no driver yet";
  prog.SetAccelerated();
  ASSERT_TRUE(Init().Ok());
  EXPECT_TRUE(nand->UseSequenceMachine());
  // Set after Init and effective at once, so the flag is read at each call and not remembered from
  // Initialize.
  k9wag08u1a::_parms.AlgFlags |= 0x4;
  EXPECT_FALSE(nand->UseSequenceMachine()) << "the device asks for the plain path";
}

}  // namespace stdnand_init_test
