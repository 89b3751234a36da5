// NAND bus driver core: version check, register fetch, pins, bus cycles, buffer loops, external pins, restore.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/FpgaRegs.h"
#include "nand/NANDAPI.h"
#include "support/SimFixture.h"

namespace nandapi_core_test {

using sim::FpgaModel;
using sim::HostEventKind;

// These are offsets into the FPGA model, in the form that Load(), Logged() and MapHandler() take.
// SetRegister() and Register() take a register index instead, which Reg() turns into an offset.
constexpr uintptr_t kGang = FpgaModel::kGangData;
constexpr uintptr_t kCompare = FpgaModel::kCompareValue;
constexpr uintptr_t Reg(uint32_t index) { return FpgaModel::RegisterOffset(index); }
constexpr uintptr_t kBusCtrl = Reg(fpga::BUS_CTRL_REG);

// Owns one driver at a time. Init() creates it on first use and Destroy() deletes it, so a test
// may delete the driver halfway through and check what the deletion did.
class NandApi : public SimFixture {
 protected:
  // The board is fixed when the fixture is constructed, so a test that needs another board derives
  // its own fixture, as UnknownBoard does.
  explicit NandApi(sim::BoardType board = sim::BoardType::kFpgaOnCs3) : SimFixture(board) {}

  // The driver goes first because deleting it still writes FPGA registers and calls the host, and
  // both belong to the simulation that SimFixture takes down.
  void TearDown() override {
    Destroy();
    SimFixture::TearDown();
  }

  // The version must be in the FPGA model before Initialize reads it. An existing driver is
  // reused, so call Destroy() first to start from a new one. A raised host error comes back in the
  // result instead of ending the test.
  sim::CallResult Init(uint16_t version, uint8_t revision = 1, bool legacy = false) {
    prog.fpga.SetVersion(version, revision);
    if (api == nullptr) api = NANDHardwareAPI::CreateObj();
    return prog.host.Call("Initialize", [&] { return api->Initialize(&prog.host, legacy); });
  }
  // Clearing the pointer makes a second call harmless, so TearDown() can follow a test that has
  // already deleted its driver, and the next Init() creates a new one.
  void Destroy() {
    if (api != nullptr) NANDHardwareAPI::DeleteObj(api);
    api = nullptr;
  }
  sim::CallResult Pins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    return prog.host.Call("InitPins", [&] { api->InitPins(ce, we, oe, ale, cle); });
  }
  // Accesses made during set-up are dropped, so counts and order checks cover just the calls that
  // follow.
  void StartLog() {
    prog.fpga.ClearAccessLog();
    prog.fpga.EnableAccessLog(true);
  }
  // Values written to (or read from) one offset, in order.
  std::vector<uint32_t> Logged(uintptr_t offset, bool write) const {
    std::vector<uint32_t> values;
    for (const auto& a : prog.fpga.AccessLog())
      if (a.offset == offset && a.write == write) values.push_back(a.value);
    return values;
  }
  uint32_t Load(uintptr_t offset) const { return prog.fpga.Load(offset); }

  NANDHardwareAPI* api = nullptr;
};

// ---- Version and revision ----

struct VersionCase {
  const char* name;
  uint16_t version;
  uint8_t revision;
  uint32_t code;  // 0: accepted
  const char* message;
  std::vector<std::string> log;  // event-log lines after the version line
  bool speed_up;
};

class Versions : public NandApi, public ::testing::WithParamInterface<VersionCase> {};

// A rejected version leaves the driver object alive, and the checks below the branch still query
// it. TearDown() deletes it afterwards.
TEST_P(Versions, AreClassified) {
  const VersionCase& c = GetParam();
  sim::CallResult r = Init(c.version, c.revision);
  if (c.code == 0) {
    ASSERT_TRUE(r.Ok()) << r.message;
    EXPECT_EQ(r.value, 0);
  } else {
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.file, "NANDAPI");
  }
  char first[64];
  // The driver logs this line even for a version it then rejects. For 0xF111 revision 3 it reads
  // "FPGA version (0xF111; revision 3)".
  std::snprintf(first, sizeof first, "FPGA version (0x%X; revision %d)\n", c.version, c.revision);
  std::vector<std::string> expected{first};
  expected.insert(expected.end(), c.log.begin(), c.log.end());
  // The whole log is compared, so an additional line fails the case. That is how OtherSilent shows
  // that 0x1234 gets no "Using" line.
  EXPECT_EQ(prog.host.EventLog(), expected);
  EXPECT_EQ(api->SpeedUpInstalled(), c.speed_up);
  EXPECT_EQ(DebugHas("FPGARegisterTest"), c.speed_up) << "self-tests run with the sequence machine only";
}

// The rows sit on the boundaries: version 7 is refused and 8 accepted, and revision 2 of an
// accelerated FPGA is refused while revision 3 is accepted. The refused accelerated one still logs
// its "Using" line before the error, but ends without the speed-up. Row names become test name
// suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, Versions,
    ::testing::Values(
        VersionCase{"Below8", 0x0007, 1, 553, "wrong FPGA version",
                    {"I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n"}, false},
        VersionCase{"Standard8", 0x0008, 1, 0, "", {"Using standard FPGA (0x8)\n"}, false},
        VersionCase{"StandardFFF", 0x0FFF, 0, 0, "", {"Using standard FPGA (0xFFF)\n"}, false},
        VersionCase{"Nandx16", 0xF019, 2, 0, "", {"Using Nandx16 TSOP FPGA (0xF019)\n"}, false},
        VersionCase{"OtherSilent", 0x1234, 9, 0, "", {}, false},
        VersionCase{"AcceleratedRevision2", 0xF110, 2, 32, "obsolete FPGA revision 0x2",
                    {"Using Nand accelerated FPGA (0xF110; revision 2)\n"}, false},
        VersionCase{"AcceleratedRevision3", 0xF111, 3, 0, "",
                    {"Using Nand accelerated FPGA (0xF111; revision 3)\n"}, true}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(NandApi, ObsoleteRevisionIsAlsoWrittenToTheDebugChannel) {
  Init(0xF110, 2);
  EXPECT_TRUE(DebugHas("obsolete FPGA revision 0x2"));
}

// The answer 1 is a return value, not a raised error, and differs from the 0 of a successful
// Initialize. The event check also covers the creation of the object, since no records are cleared
// here.
TEST_F(NandApi, NullHostAnswersOneAndTouchesNothing) {
  api = NANDHardwareAPI::CreateObj();
  StartLog();
  EXPECT_EQ(api->Initialize(nullptr, false), 1);
  EXPECT_TRUE(prog.fpga.AccessLog().empty());
  EXPECT_TRUE(prog.host.Events().empty());
}

// The numbers are the register indices passed to the host, in call order, and the words stand for
// the three port requests. Other event kinds are skipped, so they may occur in between without
// failing the test.
TEST_F(NandApi, FetchesPortsThenRegistersInOrder) {
  ASSERT_TRUE(Init(0x0100).Ok());
  std::vector<std::string> fetched;
  for (const auto& e : prog.host.Events()) {
    if (e.kind == HostEventKind::kRegisterAddrGet)
      fetched.push_back(std::to_string(e.arg0));
    else if (e.kind == HostEventKind::kSingleSktBaseAddrGet)
      fetched.push_back("single");
    else if (e.kind == HostEventKind::kGangSktBaseAddrGet)
      fetched.push_back("gang");
    else if (e.kind == HostEventKind::kCompareValueAddrGet)
      fetched.push_back("compare");
  }
  EXPECT_EQ(fetched, (std::vector<std::string>{"single", "gang", "compare", "4", "0", "1", "2", "3", "13", "14",
                                                "15", "16", "7", "26", "21", "8", "9", "5", "12"}));
}

// Deletion normally restores hardware defaults through the fetched addresses. Without Initialize
// there are none, so it must skip that work. The debug line proves that the destructor did run.
TEST_F(NandApi, ADriverNeverInitializedTouchesNoFpgaRegisterWhenDeleted) {
  api = NANDHardwareAPI::CreateObj();
  StartLog();
  Destroy();
  EXPECT_TRUE(prog.fpga.AccessLog().empty());
  EXPECT_TRUE(prog.hardware.Faults().empty());
  EXPECT_TRUE(DebugHas("NANDHardwareAPI: dtor"));
}

// ---- Pin assignment ----

struct PinCase {
  const char* name;
  PIN_NAME_E we, oe, ale, cle;
  const char* error;  // NULL: accepted
  // The latch masks are single bits in BUS_CTRL_REG. ctrl_pins is expected in switch mask 2 and
  // oe_we in switch mask 3.
  uint32_t ale_mask, cle_mask, ctrl_pins, oe_we;
  uint16_t pin_mode;      // PIN_MODE_REG after, from 0xABCD
  uint32_t sm_pin_mode;   // the sequence machine's pin-mode register after, from 0xFFFFFFFF
};

// Masks as the hardware shows them: the latch bits in BUS_CTRL_REG, the switch masks 2 and 3.
class PinTable : public NandApi {
 protected:
  // Registers are preloaded with patterns so that cleared bits show as well as set ones. With the
  // "Device" pins, BUS_CTRL_REG goes from 0xFFFFFFFF to 0xCFFFFFFF: bits 28 and 29 drop and the
  // other bits must survive.
  void Expect(const PinCase& c) {
    prog.fpga.SetRegister(fpga::PIN_MODE_REG, 0xABCD);
    prog.fpga.Store(NANDHardwareAPI::kSmPinMode, 0xFFFFFFFFu);
    prog.fpga.SetRegister(fpga::BUS_CTRL_REG, 0xFFFFFFFFu);
    sim::CallResult r = Pins(PIN_CE, c.we, c.oe, c.ale, c.cle);
    // A failed assertion or this return leaves just the helper, and the caller's loop goes on with
    // its next case. That is why the checks carry the case name.
    if (c.error != nullptr) {
      ASSERT_TRUE(r.raised) << c.name;
      EXPECT_EQ(r.code, 33u) << c.name;
      EXPECT_EQ(r.message, c.error) << c.name;
      return;
    }
    ASSERT_TRUE(r.Ok()) << c.name << ": " << r.message;
    EXPECT_EQ(prog.fpga.Register(fpga::BUS_CTRL_REG), ~(c.ale_mask | c.cle_mask)) << c.name << ": latches off";
    // Starting from zero isolates the bit that each setter changes. ALE is released before CLE is
    // raised, otherwise the register would hold both masks.
    prog.fpga.SetRegister(fpga::BUS_CTRL_REG, 0);
    api->SetALE(true);
    EXPECT_EQ(prog.fpga.Register(fpga::BUS_CTRL_REG), c.ale_mask) << c.name;
    api->SetALE(false);
    api->SetCLE(true);
    EXPECT_EQ(prog.fpga.Register(fpga::BUS_CTRL_REG), c.cle_mask) << c.name;
    api->SetCLE(false);
    EXPECT_EQ(prog.fpga.Register(fpga::BUS_CTRL_REG), 0u) << c.name;
    // The switch masks are read after this call because it is what puts the masks chosen by
    // InitPins into the registers.
    api->SM_SetSwitchMask();
    EXPECT_EQ(Load(NANDHardwareAPI::kSmSwitchMask2), c.ctrl_pins) << c.name;
    EXPECT_EQ(Load(NANDHardwareAPI::kSmSwitchMask3), c.oe_we) << c.name;
    EXPECT_EQ(prog.fpga.Register(fpga::PIN_MODE_REG) & 0xFFFF, c.pin_mode) << c.name;
    EXPECT_EQ(Load(NANDHardwareAPI::kSmPinMode), c.sm_pin_mode) << c.name;
  }
};

TEST_F(PinTable, WithoutSequenceMachine) {
  ASSERT_TRUE(Init(0x0100).Ok());
  // Without the sequence machine a latch may sit on pins 160 to 191, and its bit is the pin number
  // minus 160: pin 170 gives 1 << 10. Pins 159 and 192 lie just outside and are refused. With the
  // FPGA strobes, PIN_MODE_REG loses the bits 0x02FF, so 0xABCD becomes 0xA900, and the OE/WE mask
  // is 0.
  const PinCase cases[] = {
      {"Device", PIN_WE, PIN_OE, PIN_ALE, PIN_CLE, nullptr, 1u << 28, 1u << 29, 0, 3, 0xABCD, 0},
      {"Std56", PIN_WE_STD6, PIN_OE_STD5, PIN_FPGA_LINE0, PIN_FPGA_LINE31, nullptr, 1u, 1u << 31, 0, 3, 0xABCD, 0},
      {"FpgaStrobes", PIN_FPGA_WE, PIN_FPGA_OE, PIN_NAME_E(170), PIN_NAME_E(171), nullptr, 1u << 10, 1u << 11,
       0x0C000000u, 0, 0xA900, 0x00400000u},
      {"BadOE", PIN_WE, PIN_D0, PIN_ALE, PIN_CLE, "unsupported setting for OE pin", 0, 0, 0, 0, 0, 0},
      {"BadWE", PIN_WP, PIN_OE, PIN_ALE, PIN_CLE, "unsupported setting for WE pin", 0, 0, 0, 0, 0, 0},
      {"ALEBelowLines", PIN_WE, PIN_OE, PIN_NAME_E(159), PIN_CLE, "unsupported setting for ALE pin", 0, 0, 0, 0, 0, 0},
      {"CLEAboveLines", PIN_WE, PIN_OE, PIN_ALE, PIN_NAME_E(192), "unsupported setting for CLE pin", 0, 0, 0, 0, 0, 0},
  };
  // One driver runs through the table without being initialized again, so every accepted InitPins
  // must replace the masks of the case before it.
  for (const PinCase& c : cases) Expect(c);
}

TEST_F(PinTable, WithSequenceMachine) {
  ASSERT_TRUE(Init(0xF110, 4).Ok());
  const PinCase cases[] = {
      {"Device", PIN_WE, PIN_OE, PIN_ALE, PIN_CLE, nullptr, 0x10000000u, 0x20000000u, 0x30000000u, 3, 0xABCD,
       0x0E000000u},
      {"Lines17And18", PIN_FPGA_WE, PIN_FPGA_OE, PIN_SM_ALE_A18, PIN_SM_CLE_A17, nullptr, 0x00040000u, 0x00020000u,
       0x0C060000u, 0, 0xA900, 0x00400000u},
      {"Line30", PIN_WE, PIN_OE, PIN_SM_ALE_A30, PIN_CLE, nullptr, 0x40000000u, 0x20000000u, 0x60000000u, 3, 0xABCD,
       0x2C000000u},
      {"PlainLineAsALE", PIN_WE, PIN_OE, PIN_FPGA_LINE0, PIN_CLE, "unsupported setting for ALE pin", 0, 0, 0, 0, 0, 0},
      {"ALELineAsCLE", PIN_WE, PIN_OE, PIN_ALE, PIN_SM_ALE_A18, "unsupported setting for CLE pin", 0, 0, 0, 0, 0, 0},
  };
  for (const PinCase& c : cases) Expect(c);
}

// Both event kinds go into one list so that their relative order is checked too: the bus set-up
// comes first, then the latches, then chip enable, then the strobes. Clearing the records removes
// what Initialize logged.
TEST_F(NandApi, InitPinsSetsUpTheHostPinsInOrder) {
  ASSERT_TRUE(Init(0x0100).Ok());
  prog.host.ClearRecords();
  ASSERT_TRUE(Pins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE).Ok());
  std::vector<std::vector<uint32_t>> calls;
  for (const auto& e : prog.host.Events()) {
    if (e.kind == HostEventKind::kBusSetupSet) calls.push_back({e.arg0});
    if (e.kind == HostEventKind::kPinModeSet) calls.push_back({e.arg0, e.arg1, e.arg2});
  }
  EXPECT_EQ(calls, (std::vector<std::vector<uint32_t>>{
                       {16}, {PIN_ALE, 1, 0}, {PIN_CLE, 1, 0}, {PIN_CE, 1, 1}, {PIN_WE, 4, 1}, {PIN_OE, 4, 1}}));
}

// The preloaded values show bits moving both ways. PIN_CTRL_REG goes from 0xC0 to 0x3F, so the two
// top bits of the byte drop and the six below rise, while PIN_CTRL2_REG loses just its two lowest
// bits. Pin modes are not requested from the host here.
TEST_F(NandApi, InitPinsInLegacyMode) {
  ASSERT_TRUE(Init(0x0100, 1, true).Ok());
  prog.fpga.SetRegister(fpga::PIN_CTRL_REG, 0x000000C0u);
  prog.fpga.SetRegister(fpga::PIN_CTRL2_REG, 0xFFFF);
  prog.fpga.SetRegister(fpga::NAND_MODE_REG, 0);
  prog.fpga.SetRegister(fpga::BUS_CTRL_REG, 0xFF);
  prog.host.ClearRecords();
  ASSERT_TRUE(Pins(PIN_CE, PIN_LEGACY_WE, PIN_LEGACY_OE, PIN_LEGACY_ALE, PIN_LEGACY_CLE).Ok());
  EXPECT_EQ(prog.fpga.Register(fpga::PIN_CTRL_REG), 0x3Fu);
  EXPECT_EQ(prog.fpga.Register(fpga::PIN_CTRL2_REG), 0xFFFCu);
  EXPECT_EQ(prog.fpga.Register(fpga::NAND_MODE_REG), 0x0110u) << "legacy mode and legacy set-up";
  EXPECT_EQ(prog.fpga.Register(fpga::BUS_CTRL_REG), 0xCFu) << "CLE 0x10 and ALE 0x20 off";
  EXPECT_EQ(prog.host.CountOf(HostEventKind::kPinModeSet), 0u);
  EXPECT_EQ(prog.host.CountOf(HostEventKind::kBusSetupSet), 1u);
  api->SM_SetSwitchMask();
  EXPECT_EQ(Load(NANDHardwareAPI::kSmSwitchMask2), 0xF0u);
  EXPECT_EQ(Load(NANDHardwareAPI::kSmSwitchMask3), 0u);

  // A driver in legacy mode refuses the device pins, even after a successful InitPins. The error
  // has a code but no text.
  sim::CallResult r = Pins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE);
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.code, 32u);
  EXPECT_FALSE(r.has_message);
}

TEST_F(NandApi, LegacyChipEnableLowSelectsOnlyTheSocketsTheHostStillHas) {
  ASSERT_TRUE(Init(0x0100, 1, true).Ok());
  ASSERT_TRUE(Pins(PIN_CE, PIN_LEGACY_WE, PIN_LEGACY_OE, PIN_LEGACY_ALE, PIN_LEGACY_CLE).Ok());
  // The sockets are switched off after InitPins, so a set of enabled sockets remembered from
  // Initialize or InitPins would give the wrong answer below.
  prog.fpga.SetDutEnabled(1, false);
  prog.fpga.SetDutEnabled(3, false);
  prog.host.ClearRecords();
  // High deselects all four sockets, including the disabled ones. Low then clears the bits of
  // enabled sockets: with 0 and 2 left, 0xF & ~0x5 is 0xA.
  api->PinSet(PIN_CE, PIN_HIGH);
  EXPECT_EQ(prog.fpga.Register(fpga::BUS_CTRL_REG) & 0xF, 0xFu);
  api->PinSet(PIN_CE, PIN_LOW);
  EXPECT_EQ(prog.fpga.Register(fpga::BUS_CTRL_REG) & 0xF, 0xAu) << "DUTs 0 and 2 selected (active low)";
  EXPECT_EQ(prog.host.CountOf(HostEventKind::kPinLevelSet), 0u);

  // A level that is neither low nor high is raised as an error instead of being treated as one of
  // the two.
  sim::CallResult r = prog.host.Call("PinSet", [&] { api->PinSet(PIN_CE, PIN_LEVEL_E(2)); });
  ASSERT_TRUE(r.raised);
  EXPECT_EQ(r.code, 553u);
  EXPECT_FALSE(r.has_message);

  // Even in legacy mode, a pin other than chip enable is passed to the host. The single event also
  // confirms that the chip enable calls above sent none.
  api->PinSet(PIN_WP, PIN_HIGH);
  auto levels = prog.host.EventsOf(HostEventKind::kPinLevelSet);
  ASSERT_EQ(levels.size(), 1u);
  EXPECT_EQ(std::vector<uint32_t>({levels[0].arg0, levels[0].arg1, levels[0].arg2, levels[0].arg3}),
            std::vector<uint32_t>({PIN_WP, 1, 0, 0}));
}

TEST_F(NandApi, ChipEnableOutsideLegacyModeGoesToTheHost) {
  ASSERT_TRUE(Init(0x0100).Ok());
  ASSERT_TRUE(Pins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE).Ok());
  StartLog();
  api->PinSet(PIN_CE, PIN_LOW);
  EXPECT_TRUE(prog.fpga.AccessLog().empty());
  ASSERT_TRUE(prog.host.PinLevel(PIN_CE).has_value());
  EXPECT_EQ(prog.host.PinLevel(PIN_CE)->level, 0u);
}

// ---- Bus cycles ----

class Bus : public NandApi {
 protected:
  // Starts the bus tests outside legacy mode with the device pins, which puts ALE on bit 28 and
  // CLE on bit 29. If an assertion fails here, googletest skips the test body.
  void SetUp() override {
    NandApi::SetUp();
    ASSERT_TRUE(Init(0x0100).Ok());
    ASSERT_TRUE(Pins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE).Ok());
  }
};

TEST_F(Bus, AddressCycleCarriesEachSocketsValueAndRestoresTheValueEnable) {
  // Holds the registers as they stand at the moment of the bus write. The driver puts them back
  // afterwards, so reading them after the call could not show what the cycle carried.
  struct Snapshot {
    uint32_t values[4], enable, bus_ctrl, gang;
  };
  std::vector<Snapshot> seen;
  // The pair is a read handler and a write handler. This one acts on writes to the gang port, so
  // one snapshot means one bus cycle.
  prog.fpga.MapHandler(kGang, {nullptr, [&](uint32_t v, unsigned) {
                                 Snapshot s{};
                                 for (uint32_t i = 0; i < 4; ++i) s.values[i] = Load(Reg(i)) & 0xFFFF;
                                 s.enable = Load(Reg(fpga::SKT_VALUE_ENABLE_REG)) & 0xFFFF;
                                 s.bus_ctrl = Load(kBusCtrl);
                                 s.gang = v;
                                 seen.push_back(s);
                               }});
  // A value that is neither 0 nor 0xFFFF tells a true restore apart from a plain clear or from
  // leaving all sockets enabled.
  prog.fpga.SetRegister(fpga::SKT_VALUE_ENABLE_REG, 0x0005);
  const uint16_t rows[4] = {0x11, 0x22, 0x33, 0x44};
  api->AddrWriteSet(rows);

  ASSERT_EQ(seen.size(), 1u) << "one bus cycle";
  EXPECT_EQ(std::vector<uint32_t>(seen[0].values, seen[0].values + 4), std::vector<uint32_t>({0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(seen[0].enable, 0xFFFFu);
  EXPECT_EQ(seen[0].bus_ctrl, 1u << 28) << "ALE on, CLE off";
  // The gang word itself is zero, since the address values travel in the four socket registers.
  EXPECT_EQ(seen[0].gang, 0u);
  EXPECT_EQ(Load(kBusCtrl), 0u);
  EXPECT_EQ(Load(Reg(fpga::SKT_VALUE_ENABLE_REG)) & 0xFFFF, 0x0005u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Load(Reg(i)) & 0xFFFF, 0u);
  // The handler refers to locals of this test, and TearDown() deletes the driver after they are
  // gone, so it must not stay mapped.
  prog.fpga.UnmapHandler(kGang);
}

struct Span {
  const char* name;
  size_t offset;  // from a 4-aligned address
  uint32_t n;
};

class BufferOrder : public Bus, public ::testing::WithParamInterface<Span> {
 protected:
  // The array is 4-aligned so that Span::offset alone decides the alignment of the buffer passed
  // to the driver. Its size must cover the largest offset plus length, at present 2112.
  alignas(4) uint8_t data[2200];
  void SetUp() override {
    Bus::SetUp();
    // Because 7 is odd, any 256 consecutive bytes are all different (3, 10, 17 and so on, modulo
    // 256), so swapped or repeated bytes show up in the comparison.
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    prog.fpga.Store(FpgaModel::kCompareMask, 0xFFFF);  // nothing compared: no socket differs
  }
  std::vector<uint32_t> Expected() const {
    const Span& s = GetParam();
    return std::vector<uint32_t>(data + s.offset, data + s.offset + s.n);
  }
};

TEST_P(BufferOrder, WriteSendsBytesInBufferOrderOneAccessEach) {
  StartLog();
  api->DataWriteBuff8(data + GetParam().offset, GetParam().n);
  EXPECT_EQ(Logged(kGang, true), Expected());
  // The size of the whole log rules out accesses to other registers and several bytes being merged
  // into one access.
  EXPECT_EQ(prog.fpga.AccessLog().size(), GetParam().n);
}

TEST_P(BufferOrder, CompareSendsBytesInBufferOrderEachFollowedByTheFlags) {
  StartLog();
  EXPECT_EQ(api->DataCompareBuff8(data + GetParam().offset, GetParam().n), 0);
  EXPECT_EQ(Logged(kCompare, true), Expected());
  const auto& log = prog.fpga.AccessLog();
  // Each byte takes two accesses, a write of the compare value and then a read of the flags. The
  // flags belong to the value just written, so writing several values before a read would lose
  // results.
  ASSERT_EQ(log.size(), 2u * GetParam().n);
  for (size_t i = 0; i < log.size(); i += 2) {
    ASSERT_TRUE(log[i].write && log[i].offset == kCompare) << i;
    ASSERT_TRUE(!log[i + 1].write && log[i + 1].offset == kGang) << i;
  }
}

// The overload with an allowance and a result array must keep the same two accesses per byte when
// no socket differs, so counting costs nothing extra on a clean page.
TEST_P(BufferOrder, CountingCompareSendsBytesInBufferOrder) {
  StartLog();
  uint32_t out[4] = {};
  EXPECT_EQ(api->DataCompareBuff8(data + GetParam().offset, GetParam().n, 0, out), 0);
  EXPECT_EQ(Logged(kCompare, true), Expected());
  EXPECT_EQ(prog.fpga.AccessLog().size(), 2u * GetParam().n);
}

// The offsets give buffers starting at 0, 1, 2 and 3 past a 4-byte boundary, and the lengths 6 and
// 7 leave a remainder after groups of four. A loop that handles several bytes per pass has to get
// both its start and its tail right.
INSTANTIATE_TEST_SUITE_P(Spans, BufferOrder,
                         ::testing::Values(Span{"Aligned8", 0, 8}, Span{"Aligned6", 0, 6}, Span{"OddAddress7", 1, 7},
                                           Span{"OddAddress8", 3, 8}, Span{"Half8", 2, 8},
                                           Span{"Page2112", 0, 2112}),
                         [](const ::testing::TestParamInfo<Span>& info) { return std::string(info.param.name); });

TEST_F(Bus, SixteenBitBuffersGoOutWordByWordInBufferOrder) {
  // The two bytes of each word differ, so a byte swap would be seen: 0x1234 would go out as
  // 0x3412.
  const uint16_t words[5] = {0x1234, 0xABCD, 0x00FF, 0xFF00, 0x8001};
  StartLog();
  api->DataWriteBuff16(words, 5);
  EXPECT_EQ(Logged(kGang, true), std::vector<uint32_t>(words, words + 5));
  prog.fpga.ClearAccessLog();
  prog.fpga.Store(FpgaModel::kCompareMask, 0xFFFF);  // nothing compared: no socket differs
  EXPECT_EQ(api->DataCompareBuff16(words + 1, 3), 0);
  EXPECT_EQ(Logged(kCompare, true), std::vector<uint32_t>(words + 1, words + 4));
}

// A zero length must return before the first flag read, since those flags would belong to an
// earlier compare. The sevens show that the result array is left alone as well.
TEST_F(Bus, CompareOfNothingTouchesNoPort) {
  alignas(4) uint8_t bytes[8] = {};
  uint16_t words[4] = {};
  uint32_t out[4] = {7, 7, 7, 7};
  StartLog();
  EXPECT_EQ(api->DataCompareBuff8(bytes, 0), 0);
  EXPECT_EQ(api->DataCompareBuff8(bytes + 1, 0), 0);
  EXPECT_EQ(api->DataCompareBuff16(words, 0), 0);
  EXPECT_EQ(api->DataCompareBuff8(bytes, 0, 0, out), 0);
  EXPECT_EQ(api->DataCompareBuff16(words, 0, 0, out), 0);
  EXPECT_TRUE(prog.fpga.AccessLog().empty());
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>({7, 7, 7, 7}));
}

// A gang port that compares the compare value with what each socket's chip returns, unit by unit, and leaves
// each socket's unit in its data register.
class ComparingBus : public Bus {
 protected:
  void SetUp() override {
    Bus::SetUp();
    // Each gang read stands for one unit. With Flip(2, 5, 0x10) and a compare value of 0, the
    // sixth read leaves 0x10 in socket 2's data register and returns flags 0x4.
    prog.fpga.MapHandler(kGang, {[this](unsigned) {
                                   const uint16_t expected = static_cast<uint16_t>(Load(kCompare));
                                   uint32_t flags = 0;
                                   for (uint32_t s = 0; s < 4; ++s) {
                                     const uint16_t got = static_cast<uint16_t>(expected ^ errors[s][unit]);
                                     // The flags tell just which socket differs. The number of
                                     // wrong bits can be worked out from the received unit stored
                                     // here and the expected one.
                                     prog.fpga.SetRegister(fpga::SKT_DATA_REG0 + s, got);
                                     if (got != expected) flags |= 1u << s;
                                   }
                                   ++unit;
                                   return flags;
                                 },
                                 nullptr});
  }
  // The bits are XORed into what the socket returns, so they are differences from the expected
  // value, whatever the buffer holds.
  void Flip(unsigned socket, unsigned index, uint16_t bits) { errors[socket][index] = bits; }

  uint16_t errors[4][64] = {};
  // Advances on every gang read and indexes errors, so a test must stay within 64 reads and set it
  // back to 0 before a second compare.
  unsigned unit = 0;
};

// Socket 1 fails at unit 3 (0x2) and socket 3 at unit 12 (0x8), giving 0x0A. A driver that
// returned just the last flags would answer 0.
TEST_F(ComparingBus, PlainCompareOrsTheFlagsOfAllUnits) {
  alignas(4) uint8_t page[16] = {};
  Flip(1, 3, 0x01);
  Flip(3, 12, 0x80);
  EXPECT_EQ(api->DataCompareBuff8(page, 16), 0x0A);
  unit = 0;
  EXPECT_EQ(api->DataCompareBuff8(page, 3), 0) << "the mismatches lie beyond the units compared";
}

struct Flipped {
  unsigned socket, index;
  uint16_t bits;
};
struct CountCase {
  const char* name;
  unsigned width;  // 8 or 16
  size_t offset;   // 8-bit buffers: from a 4-aligned address
  uint32_t n;
  // The number of wrong bits a socket may have and still pass. It is reported once its total is
  // greater than this.
  int allowance;
  std::vector<Flipped> flips;
  uint16_t result;
  // A reported socket's entry holds the unit at which it went over the allowance, with its bit
  // count from bit 24 up: unit 5 with one wrong bit is 5 | 1 << 24, or 0x01000005.
  std::vector<uint32_t> out;  // kUntouched where left as it was
};
constexpr uint32_t kUntouched = 0xDEADBEEFu;

class CountingCompare : public ComparingBus, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountingCompare, ReportsSocketsOverTheAllowanceWithTheUnitAndCount) {
  const CountCase& c = GetParam();
  for (const Flipped& f : c.flips) Flip(f.socket, f.index, f.bits);
  uint32_t out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
  uint16_t result;
  if (c.width == 8) {
    alignas(4) uint8_t page[72] = {};
    result = api->DataCompareBuff8(page + c.offset, c.n, c.allowance, out);
  } else {
    uint16_t page[64] = {};
    result = api->DataCompareBuff16(page, c.n, c.allowance, out);
  }
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(std::vector<uint32_t>(out, out + 4), c.out);
  // The compare runs to the end of the buffer even after a socket has gone over, because another
  // socket may still fail later.
  EXPECT_EQ(unit, c.n) << "one gang read per unit";
}

// In AccumulatesUntilOver, socket 1 has one wrong bit at unit 1 and one at unit 3, which equals
// the allowance of 2 and still passes. Two more at unit 9 make 4, so the entry is 9 | 4 << 24. In
// NotCountedOnceOver the three bits at unit 2 exceed 1, and the eight at unit 4 change nothing.
// HighByteIgnoredOn8Bit raises a flag for 0x0100, but the low byte has no wrong bit to count.
INSTANTIATE_TEST_SUITE_P(
    Table, CountingCompare,
    ::testing::Values(
        CountCase{"OneBitOnSocket2AtByte5", 8, 0, 16, 0, {{2, 5, 0x10}}, 0x4,
                  {kUntouched, kUntouched, 5u | 1u << 24, kUntouched}},
        CountCase{"SameOnAnOddAddress", 8, 1, 15, 0, {{2, 5, 0x10}}, 0x4,
                  {kUntouched, kUntouched, 5u | 1u << 24, kUntouched}},
        CountCase{"WithinAllowance", 8, 0, 16, 2, {{0, 1, 0x01}, {0, 7, 0x02}}, 0,
                  {kUntouched, kUntouched, kUntouched, kUntouched}},
        CountCase{"AccumulatesUntilOver", 8, 0, 16, 2, {{1, 1, 0x01}, {1, 3, 0x40}, {1, 9, 0x03}}, 0x2,
                  {kUntouched, 9u | 4u << 24, kUntouched, kUntouched}},
        CountCase{"NotCountedOnceOver", 8, 0, 16, 1, {{3, 2, 0x07}, {3, 4, 0xFF}}, 0x8,
                  {kUntouched, kUntouched, kUntouched, 2u | 3u << 24}},
        CountCase{"HighByteIgnoredOn8Bit", 8, 0, 8, 0, {{0, 3, 0x0100}}, 0,
                  {kUntouched, kUntouched, kUntouched, kUntouched}},
        CountCase{"SixteenBitCountsBothBytes", 16, 0, 8, 1, {{0, 1, 0x0101}, {2, 6, 0x8000}}, 0x1,
                  {1u | 2u << 24, kUntouched, kUntouched, kUntouched}},
        CountCase{"SeveralSockets", 8, 0, 32, 0, {{0, 30, 0x01}, {3, 0, 0x01}, {3, 1, 0x01}}, 0x9,
                  {30u | 1u << 24, kUntouched, kUntouched, 0u | 1u << 24}}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// The result array is optional: without it the driver still counts and returns the socket mask.
TEST_F(ComparingBus, CountingCompareWithoutResultArray) {
  alignas(4) uint8_t page[8] = {};
  Flip(2, 5, 0x10);
  EXPECT_EQ(api->DataCompareBuff8(page, 8, 0, nullptr), 0x4);
}

TEST_F(NandApi, DataPinsAreDrivenOrReadOnlyInLegacyMode) {
  ASSERT_TRUE(Init(0x0100).Ok());
  StartLog();
  api->SetDataPins(0xFFFF, true);
  EXPECT_TRUE(prog.fpga.AccessLog().empty());
  // Legacy mode is chosen at Initialize, so the second half starts with a new driver.
  Destroy();

  ASSERT_TRUE(Init(0x0100, 1, true).Ok());
  ASSERT_TRUE(Pins(PIN_CE, PIN_LEGACY_WE, PIN_LEGACY_OE, PIN_LEGACY_ALE, PIN_LEGACY_CLE).Ok());
  uint32_t pin_ctrl_at_drive = 0;
  // PIN_CTRL_REG is sampled during the write because its 0x40 bit is set just around the drive and
  // is clear again when the call returns.
  prog.fpga.MapHandler(kGang, {[](unsigned) { return 0u; },
                               [&](uint32_t, unsigned) { pin_ctrl_at_drive = Load(Reg(fpga::PIN_CTRL_REG)); }});
  StartLog();
  api->SetDataPins(0x5A5A, true);
  EXPECT_EQ(Logged(kGang, true), std::vector<uint32_t>({0x5A5A}));
  EXPECT_NE(pin_ctrl_at_drive & 0x40, 0u);
  EXPECT_EQ(Load(Reg(fpga::PIN_CTRL_REG)) & 0x40, 0u);
  EXPECT_NE(Load(kBusCtrl) & 0x40, 0u) << "BUS_CTRL_REG keeps its data-drive bit";
  prog.fpga.ClearAccessLog();
  // With the drive flag false the call makes one read cycle on the gang port and writes nothing
  // there, so the value argument has no effect on that port.
  api->SetDataPins(0, false);
  EXPECT_EQ(Logged(kGang, false).size(), 1u);
  EXPECT_TRUE(Logged(kGang, true).empty());
  // The write handler stores into a local of this test, so it is removed before TearDown() deletes
  // the driver.
  prog.fpga.UnmapHandler(kGang);
}

// ---- External pins ----

TEST_F(NandApi, ExternalPinsNeedRevision5OfTheSequenceMachine) {
  ASSERT_TRUE(Init(0x0100).Ok());
  // The unary plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and could not share one initializer list.
  for (auto call : {+[](NANDHardwareAPI* a) { a->ExtPinEnable(true); },
                    +[](NANDHardwareAPI* a) { a->ExtPinSet(PIN_EXT_225, PIN_HIGH, 1); }}) {
    sim::CallResult r = prog.host.Call("ExtPin", [&] { call(api); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, 32u);
    EXPECT_EQ(r.message, "assert failed: IsDUTSpecificCESupported()==true");
  }
}

TEST_F(NandApi, ExternalPinsOnRevision5) {
  ASSERT_TRUE(Init(0xF110, 5).Ok());
  EXPECT_TRUE(api->IsDUTSpecificCESupported());

  // Each mode bit selects one group of four bits, and groups add up: 0x8024 is 0x8000, 0x0020 and
  // 0x0004, giving 0x00F00000 | 0x00000F00 | 0x000F0000 = 0x00FF0F00. No mode bit gives 0.
  const struct {
    uint16_t mode;
    uint32_t ext;
  } groups[] = {{0x0004, 0x000F0000u}, {0x0008, 0x0000000Fu}, {0x0010, 0x000000F0u}, {0x0020, 0x00000F00u},
                {0x0040, 0x0000F000u}, {0x8000, 0x00F00000u}, {0x8024, 0x00FF0F00u}, {0x0000, 0u}};
  for (const auto& g : groups) {
    // The additional 0x0200 must survive, and enabling adds 0x4000, hence 0x4200 below. The pin
    // register starts with all ones to show that its old contents are replaced, not merged.
    prog.fpga.SetRegister(fpga::SKT_MODE_REG, g.mode | 0x0200);
    prog.fpga.Store(NANDHardwareAPI::kExtPin, 0xFFFFFFFFu);
    api->ExtPinEnable(true);
    EXPECT_EQ(Load(NANDHardwareAPI::kExtPin), g.ext) << std::hex << g.mode;
    EXPECT_EQ(prog.fpga.Register(fpga::SKT_MODE_REG), g.mode | 0x4200u);
  }
  api->ExtPinEnable(false);
  EXPECT_EQ(prog.fpga.Register(fpga::SKT_MODE_REG) & 0x4000, 0u);

  const struct {
    PIN_NAME_E pin;
    unsigned shift;
  } pins[] = {{PIN_EXT_225, 0}, {PIN_EXT_226, 4}, {PIN_EXT_227, 8},
              {PIN_EXT_228, 12}, {PIN_EXT_CE04, 16}, {PIN_CE, 16}, {PIN_EXT_1A, 20}};
  // The last argument is a socket mask, shifted to the pin's group. For PIN_EXT_226, high with 0x5
  // sets 0x50, and low with 0x1 then clears socket 0 and leaves 0x40. The preloaded 0x0F000000
  // lies outside the groups and must stay. PIN_CE and PIN_EXT_CE04 share one group.
  for (const auto& p : pins) {
    prog.fpga.Store(NANDHardwareAPI::kExtPin, 0x0F000000u);
    api->ExtPinSet(p.pin, PIN_HIGH, 0x5);
    EXPECT_EQ(Load(NANDHardwareAPI::kExtPin), 0x0F000000u | 0x5u << p.shift) << p.pin;
    api->ExtPinSet(p.pin, PIN_LOW, 0x1);
    EXPECT_EQ(Load(NANDHardwareAPI::kExtPin), 0x0F000000u | 0x4u << p.shift) << p.pin;
  }
  // An unsupported pin and an invalid level raise the same code, 39, whereas PinSet answers an
  // invalid level with 553.
  for (auto call : {+[](NANDHardwareAPI* a) { a->ExtPinSet(PIN_OE, PIN_HIGH, 1); },
                    +[](NANDHardwareAPI* a) { a->ExtPinSet(PIN_EXT_225, PIN_LEVEL_E(2), 1); }}) {
    sim::CallResult r = prog.host.Call("ExtPinSet", [&] { call(api); });
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, 39u);
    EXPECT_FALSE(r.has_message);
  }
}

// ---- Restoring the defaults ----

TEST_F(NandApi, DeleteRestoresLegacyModeWaitStatesAndBusTiming) {
  ASSERT_TRUE(Init(0x0100, 1, true).Ok());
  ASSERT_TRUE(Pins(PIN_CE, PIN_LEGACY_WE, PIN_LEGACY_OE, PIN_LEGACY_ALE, PIN_LEGACY_CLE).Ok());
  ASSERT_EQ(prog.fpga.Register(fpga::NAND_MODE_REG) & 0x0110, 0x0110u);
  // Changes the access timing and sets 0x8000 so that the deletion has something to undo. Without
  // this, the checks on OR and cycle length could pass with no restore at all.
  prog.controller.SetOR(3, (prog.controller.OR(3) & ~0xF0u) | 0x30u | 0x8000u);
  prog.host.ClearRecords();
  Destroy();
  EXPECT_EQ(prog.fpga.Register(fpga::NAND_MODE_REG) & 0x0110, 0u);
  EXPECT_EQ(prog.controller.CycleLength(3), 8u) << "the board's wait states";
  EXPECT_EQ(prog.controller.OR(3) & 0x8000u, 0u);
  EXPECT_TRUE(DebugHas("LM_Phapi::SetFPGAAccessWS: patching mem controller setup"));
  ASSERT_TRUE(prog.host.BusTiming().has_value());
  EXPECT_EQ(*prog.host.BusTiming(), 0u);
  EXPECT_TRUE(prog.host.Errors().empty());
}

TEST_F(NandApi, DeleteClearsTheSequenceMachineAndSurvivesOneThatDoesNotClear) {
  ASSERT_TRUE(Init(0xF110, 4).Ok());
  ASSERT_TRUE(Pins(PIN_CE, PIN_WE, PIN_OE, PIN_ALE, PIN_CLE).Ok());
  // Fills the switch masks with values other than zero, so the zeros checked after the deletion
  // come from the clean-up.
  api->SM_SetSwitchMask();
  prog.fpga.SetRegister(fpga::NAND_MODE_REG, 0x0110);
  // The control register reads 1 however long the driver polls, so the clear never completes. The
  // deletion must give up waiting, report it on the debug channel and carry on.
  prog.fpga.MapHandler(NANDHardwareAPI::kSmCtrl, {[](unsigned) { return 0x1u; }, nullptr});
  StartLog();
  prog.host.ClearRecords();
  Destroy();
  EXPECT_TRUE(DebugHas("RestoreHWDefaults: Clear: SM busy fail"));
  // The clear request is written first and then withdrawn with 0, even though the machine stayed
  // busy.
  EXPECT_EQ(Logged(NANDHardwareAPI::kSmCtrl, true), std::vector<uint32_t>({0x10000, 0}));
  for (uintptr_t mask : {NANDHardwareAPI::kSmSwitchMask1, NANDHardwareAPI::kSmSwitchMask2,
                         NANDHardwareAPI::kSmSwitchMask3})
    EXPECT_EQ(Load(mask), 0u);
  EXPECT_EQ(prog.fpga.Register(fpga::NAND_MODE_REG), 0u);
  EXPECT_TRUE(prog.host.BusTiming().has_value());
  EXPECT_TRUE(prog.host.Errors().empty());
}

class UnknownBoard : public NandApi {
 protected:
  UnknownBoard() : NandApi(sim::BoardType::kUnknown) {}
};

// The wait-state step needs a known board and fails here. Each restore step has to stand alone, so
// the legacy bits are still cleared and the bus timing is still set, and the failure must not
// reach the host as an error.
TEST_F(UnknownBoard, DeleteWritesTheFailedStepToTheDebugChannelAndRunsTheOthers) {
  ASSERT_TRUE(Init(0x0100).Ok());
  prog.fpga.SetRegister(fpga::NAND_MODE_REG, 0x0110);
  prog.host.ClearRecords();
  Destroy();
  EXPECT_TRUE(DebugHas("RestoreHWDefaults: unknown Controller Board type"));
  EXPECT_EQ(prog.fpga.Register(fpga::NAND_MODE_REG), 0u);
  EXPECT_TRUE(prog.host.BusTiming().has_value());
  EXPECT_TRUE(prog.host.Errors().empty());
}

}  // namespace nandapi_core_test
