// NAND bus driver core: set-up, pins, bus cycles, buffer write and compare loops, external pins, restore.
#include "nand/NANDAPI.h"

#include <cstdarg>
#include <cstdio>
#include <new>

#include "codec/ByteOrder.h"
#include "framework/FpgaRegs.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"
#include "platform/Ppc8xx.h"
#include "platform/Registers.h"

using platform::RegRead16;
using platform::RegRead32;
using platform::RegWrite16;
using platform::RegWrite32;

// The limit is checked only where pointers are 4 bytes wide; a build with wider pointers passes
// regardless of size. A new member that pushes the 32-bit object past 188 bytes stops the build
// here.
static_assert(sizeof(void*) != 4 || sizeof(NANDHardwareAPI) <= 188, "the driver's pseudo-heap block is 188 bytes");

namespace {
// Versions 8 to 0x0FFF count as standard. Lower ones are raised as an error, higher ones are
// matched against the known special versions.
constexpr uint16_t kFirstStandardVersion = 8;
constexpr uint16_t kLastStandardVersion = 0x0FFF;
constexpr uint8_t kFirstAcceleratedRevision = 3;

constexpr uint32_t kBusCtrlChipEnables = 0x0F;  // legacy mode, active low, bit i = socket i
constexpr uint32_t kDataDrive = 0x40;           // BUS_CTRL_REG and PIN_CTRL_REG
constexpr uint32_t kLegacyCleMask = 0x10;
constexpr uint32_t kLegacyAleMask = 0x20;
constexpr uint32_t kLegacyCtrlPins = 0xF0;
constexpr uint32_t kBusSetupNand = 16;

// Standard read/write-enable pins (m_OeWeFlags).
constexpr uint32_t kOeStandard = 0x1;
constexpr uint32_t kWeStandard = 0x2;

// Host pin types of PinModeSet.
constexpr uint32_t kPinTypeOutput = 1;
// Used for WE and OE; the other three control pins are plain outputs.
constexpr uint32_t kPinTypeStrobe = 4;

// Controller memory map: the FPGA's chip select, the option register's cycle-length field and the
// chip-select-3 set-up bit.
constexpr uint32_t kFpgaChipSelectBase = 0xFA400000u;
// Keeps the upper 12 bits of a base register, the part compared with the FPGA's base to find which
// chip select serves it.
constexpr uint32_t kBrBaseMask = 0xFFF00000u;
constexpr uint32_t kOrScyMask = 0xF0u;
// Places the cycle length in bits 4 to 7: 7 wait states become 0x70.
constexpr unsigned kOrScyShift = 4;
constexpr uint32_t kOr3PatchBit = 0x8000u;

// One call of the host's EvtLogPost with formatted text.
__attribute__((format(printf, 2, 3))) void Post(FlashProgAPI* api, const char* format, ...) {
  // vsnprintf cuts longer lines to 159 characters and still terminates them.
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  api->EvtLogPost(text);
}
}  // namespace

// A result of 0 means the pin is not an FPGA line, and InitStandardPins uses it as its
// "unsupported" test. PIN_FPGA_LINE0 + 3 gives 0x8. The unsigned 1u keeps the shift by 31 well
// defined.
uint32_t GetAdxRegValue(PIN_NAME_E pin) {
  if (pin >= PIN_FPGA_LINE0 && pin <= PIN_FPGA_LINE31) return 1u << (pin - PIN_FPGA_LINE0);
  return 0;
}

// Builds the object in a block from the wrapper's pseudo-heap instead of the global heap, so it
// must be released through DeleteObj and not with delete. Returns null when no block is available.
NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
  void* block = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
  return block != nullptr ? new (block) NANDHardwareAPI() : nullptr;
}

void NANDHardwareAPI::DeleteObj(NANDHardwareAPI* api) {
  if (api == nullptr) return;
  // The destructor has to run before the block is released, because it still uses the members to
  // restore the hardware.
  api->~NANDHardwareAPI();
  LM_Phapi::AlignedBufFree(api);
}

// Touches no hardware. The null pointers and false flags matter: RestoreHWDefaults tests them, so
// an object destroyed without a successful Initialize skips the steps that need a bound register
// or host.
NANDHardwareAPI::NANDHardwareAPI()
    : m_SingleSktPort(nullptr),
      m_GangSktPort(nullptr),
      m_CompareValuePort(nullptr),
      m_BusCtrlReg(nullptr),
      m_SktValueReg(),
      m_SktDataReg(),
      m_SktValueEnableReg(nullptr),
      m_NandModeReg(nullptr),
      m_PinModeReg(nullptr),
      m_PinCtrlReg(nullptr),
      m_PinCtrl2Reg(nullptr),
      m_SktModeReg(nullptr),
      m_EXT_PIN_REG(nullptr),
      m_DATA_BRAM(nullptr),
      m_ADDR_BRAM(nullptr),
      m_DATA_BRAM2(nullptr),
      m_SM_CTRL_REG(nullptr),
      m_SM_COUNT_REG(nullptr),
      m_SM_START_ADDR_REG(nullptr),
      m_SM_SWITCH_MASK1_REG(nullptr),
      m_SM_SWITCH_MASK2_REG(nullptr),
      m_SM_SWITCH_MASK3_REG(nullptr),
      m_SM_PIN_MODE_REG(nullptr),
      m_SM_COMP_Q_REG(nullptr),
      m_SM_BITERR_REG(nullptr),
      m_SM_BUSYWAIT_REG(nullptr),
      m_DataMask(0),
      m_CtrlPinMask(0),
      m_OeWeFlags(0),
      m_AleMask(0),
      m_CleMask(0),
      m_SecondBufOffset(0),
      m_flashapi_p(nullptr),
      m_bLegacy(false),
      m_bSpeedUp(false),
      m_FpgaVersion(12),
      m_FpgaRevision(0),
      m_pinCE(PIN_NONE),
      m_pinWE(PIN_NONE),
      m_pinOE(PIN_NONE),
      m_pinALE(PIN_NONE),
      m_pinCLE(PIN_NONE) {}

// The host object must still exist at this point, because the restore calls BusTimingSet on it.
NANDHardwareAPI::~NANDHardwareAPI() {
  RestoreHWDefaults();
  dbgprintf("NANDHardwareAPI: dtor\n");
}

// Goes through the host once it is bound; ExcErrorMsg serves the time before that, or a null host.
// Neither path may return, as the method is declared noreturn.
void NANDHardwareAPI::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) {
  if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionThrow(code, line, file, msg);
  ExcErrorMsg(code, line, file, msg);
}

void NANDHardwareAPI::Raise(uint32_t code, uint16_t line, const char* msg) { ExceptionThrow(code, line, kFile, msg); }

// Binds the host first, then the register pointers, then reads the version and classifies it. The
// order matters: ClassifyVersion posts and raises through the host, and the self-test needs both
// the pointers and m_bSpeedUp.
int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool legacy) {
  m_bLegacy = legacy;
  m_flashapi_p = api;
  if (api == nullptr) return 1;

  m_SingleSktPort = platform::Reg16At(api->SingleSktBaseAddrGet());
  m_GangSktPort = platform::Reg16At(api->GangSktBaseAddrGet());
  m_CompareValuePort = platform::Reg16At(api->CompareValueAddrGet());
  m_BusCtrlReg = platform::Reg32At(api->RegisterAddrGet(fpga::BUS_CTRL_REG));
  // Socket s uses register number SKT_VALUE_REG0 + s.
  for (uint32_t s = 0; s < 4; ++s) m_SktValueReg[s] = platform::Reg16At(api->RegisterAddrGet(fpga::SKT_VALUE_REG0 + s));
  for (uint32_t s = 0; s < 4; ++s) m_SktDataReg[s] = platform::Reg16At(api->RegisterAddrGet(fpga::SKT_DATA_REG0 + s));
  m_SktValueEnableReg = platform::Reg16At(api->RegisterAddrGet(fpga::SKT_VALUE_ENABLE_REG));
  m_NandModeReg = platform::Reg16At(api->RegisterAddrGet(fpga::NAND_MODE_REG));
  m_PinModeReg = platform::Reg16At(api->RegisterAddrGet(fpga::PIN_MODE_REG));
  m_PinCtrlReg = platform::Reg32At(api->RegisterAddrGet(fpga::PIN_CTRL_REG));
  m_PinCtrl2Reg = platform::Reg16At(api->RegisterAddrGet(fpga::PIN_CTRL2_REG));
  m_SktModeReg = platform::Reg16At(api->RegisterAddrGet(fpga::SKT_MODE_REG));

  // Clearing the low 16 bits of one known register address gives the FPGA base, to which the k...
  // offsets are added. An address of 0xFA400010 would give 0xFA400000. This holds as long as
  // BUS_CTRL_REG lies in the first 64 KB of the FPGA's range.
  const uintptr_t base = reinterpret_cast<uintptr_t>(m_BusCtrlReg) & ~uintptr_t(0xFFFF);
  m_EXT_PIN_REG = platform::Reg32At(base + kExtPin);
  m_DATA_BRAM = platform::Reg32At(base + kDataBram);
  m_ADDR_BRAM = platform::Reg32At(base + kAddrBram);
  m_DATA_BRAM2 = platform::Reg32At(base + kDataBram2);
  m_SM_CTRL_REG = platform::Reg32At(base + kSmCtrl);
  m_SM_COUNT_REG = platform::Reg32At(base + kSmCount);
  m_SM_START_ADDR_REG = platform::Reg32At(base + kSmStartAddr);
  m_SM_SWITCH_MASK1_REG = platform::Reg32At(base + kSmSwitchMask1);
  m_SM_SWITCH_MASK2_REG = platform::Reg32At(base + kSmSwitchMask2);
  m_SM_SWITCH_MASK3_REG = platform::Reg32At(base + kSmSwitchMask3);
  m_SM_PIN_MODE_REG = platform::Reg32At(base + kSmPinMode);
  m_SM_COMP_Q_REG = platform::Reg32At(base + kSmCompQ);
  m_SM_BITERR_REG = platform::Reg32At(base + kSmBitErr);
  m_SM_BUSYWAIT_REG = platform::Reg32At(base + kSmBusyWait);

  // The low half is the version and the top byte the revision; bits 16 to 23 are ignored.
  // 0x0500F110 reads as version 0xF110, revision 5.
  const uint32_t version = RegRead32(platform::Reg32At(api->RegisterAddrGet(fpga::FPGA_VER_REG)));
  m_FpgaVersion = static_cast<uint16_t>(version & 0xFFFF);
  m_FpgaRevision = static_cast<uint8_t>(version >> 24);
  Post(api, "FPGA version (0x%X; revision %d)\n", static_cast<unsigned>(m_FpgaVersion),
       static_cast<int>(m_FpgaRevision));
  ClassifyVersion();
  // Only the accelerated FPGA has the sequence machine that these tests exercise.
  if (m_bSpeedUp) FPGARegisterTest();
  return 0;
}

// Sets m_bSpeedUp, which later selects the pin masks in InitStandardPins and the sequence-machine
// steps in RestoreHWDefaults.
void NANDHardwareAPI::ClassifyVersion() {
  const unsigned version = m_FpgaVersion;
  m_bSpeedUp = false;
  if (version < kFirstStandardVersion) {
    Post(m_flashapi_p, "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n", version);
    // Raise does not return, so a version below 8 never reaches the standard branch that follows.
    Raise(kErrSetup, __LINE__, "wrong FPGA version");
  }
  if (version <= kLastStandardVersion) {
    Post(m_flashapi_p, "Using standard FPGA (0x%X)\n", version);
  } else if (version == kVersionNandx16) {
    Post(m_flashapi_p, "Using Nandx16 TSOP FPGA (0x%X)\n", version);
  } else if (IsAccelerated()) {
    Post(m_flashapi_p, "Using Nand accelerated FPGA (0x%X; revision %d)\n", version, static_cast<int>(m_FpgaRevision));
    m_bSpeedUp = true;
    if (m_FpgaRevision < kFirstAcceleratedRevision) {
      char text[48];
      std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", static_cast<unsigned>(m_FpgaRevision));
      dbgprintf("%s\n", text);
      // Cleared before raising, so that the destructor's restore leaves the sequence machine alone
      // on an obsolete revision.
      m_bSpeedUp = false;
      Raise(kErrRegister, __LINE__, text);
    }
  }
  // Any other version from 0x1000 up: accepted silently, no sequence machine.
}

// Needs a successful Initialize, since it uses the register pointers and the host without checking
// them. It can be called again with other pins because the masks start from zero each time.
void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
  m_pinCE = ce;
  m_pinWE = we;
  m_pinOE = oe;
  m_pinALE = ale;
  m_pinCLE = cle;
  m_CtrlPinMask = 0;
  m_OeWeFlags = 0;
  // InitStandardPins only sets bits in this register, so bits from an earlier pin choice must be
  // cleared first.
  RegWrite32(m_SM_PIN_MODE_REG, 0);
  m_flashapi_p->BusSetupSet(kBusSetupNand);

  if (m_bLegacy)
    InitLegacyPins();
  else
    InitStandardPins();

  // Must follow the set-up, which determines the two masks. It leaves both latch enables low, so
  // that the next bus cycle is a data cycle until SetCLE or SetALE says otherwise.
  platform::RegClearBits32(m_BusCtrlReg, m_CleMask | m_AleMask);
}

// Legacy adapters have fixed wiring: the masks are constants, and the pins given to InitPins are
// only checked, not used to derive anything.
void NANDHardwareAPI::InitLegacyPins() {
  theLM_Phapi.SetNandLegacyMode(true);
  // The three steps leave 0x3F in the low byte of the register: bits 0 to 5 set, bits 6 and 7
  // clear.
  platform::RegSetBits32(m_PinCtrlReg, 0x0F);
  platform::RegSetBits32(m_PinCtrlReg, 0x30);
  platform::RegClearBits32(m_PinCtrlReg, 0xC0);
  platform::RegClearBits16(m_PinCtrl2Reg, 0x0003);
  m_CleMask = kLegacyCleMask;
  m_AleMask = kLegacyAleMask;
  platform::RegSetBits16(m_NandModeReg, fpga::kNandModeLegacySetup);
  m_CtrlPinMask = kLegacyCtrlPins;
  m_OeWeFlags = 0;
  // One pin that differs from the legacy assignment is enough to raise. CE is not checked.
  if (m_pinWE != PIN_LEGACY_WE || m_pinOE != PIN_LEGACY_OE || m_pinALE != PIN_LEGACY_ALE ||
      m_pinCLE != PIN_LEGACY_CLE)
    Raise(kErrRegister, __LINE__, nullptr);
}

// OE and WE may each be a standard pin, noted in m_OeWeFlags, or an FPGA line, noted in
// m_CtrlPinMask and the pin mode register. The pins are configured at the host only after all four
// choices are accepted, so an unsupported one raises before any PinModeSet call.
void NANDHardwareAPI::InitStandardPins() {
  if (m_pinOE == PIN_OE_STD5 || m_pinOE == PIN_OE) {
    m_OeWeFlags |= kOeStandard;
  } else if (m_pinOE == PIN_FPGA_OE) {
    // Keeps the top four bits and replaces the rest: 0x3123 becomes 0x3800. This clears the WE bit
    // 0x0100 too, so OE has to be handled before WE.
    RegWrite16(m_PinModeReg, static_cast<uint16_t>((RegRead16(m_PinModeReg) & 0xF000) | 0x0800));
    m_CtrlPinMask |= 0x08000000u;
    platform::RegSetBits32(m_SM_PIN_MODE_REG, 0x00400000u);
  } else {
    Raise(kErrPin, __LINE__, "unsupported setting for OE pin");
  }

  if (m_pinWE == PIN_WE_STD6 || m_pinWE == PIN_WE) {
    m_OeWeFlags |= kWeStandard;
  } else if (m_pinWE == PIN_FPGA_WE) {
    // The narrower mask keeps bit 0x0800 set by the OE step: 0x3800 becomes 0x3900.
    RegWrite16(m_PinModeReg, static_cast<uint16_t>((RegRead16(m_PinModeReg) & 0xFC00) | 0x0100));
    m_CtrlPinMask |= 0x04000000u;
  } else {
    Raise(kErrPin, __LINE__, "unsupported setting for WE pin");
  }

  // The accelerated FPGA accepts a fixed set of latch pins with their own bits, some of which also
  // need a mode bit. The other versions take any of the 32 FPGA lines through GetAdxRegValue.
  if (m_bSpeedUp) {
    switch (m_pinALE) {
      case PIN_SM_ALE_A18:
        m_AleMask = 0x00040000u;
        break;
      case PIN_ALE:
        m_AleMask = 0x10000000u;
        platform::RegSetBits32(m_SM_PIN_MODE_REG, 0x02000000u);
        break;
      case PIN_SM_ALE_A30:
        m_AleMask = 0x40000000u;
        platform::RegSetBits32(m_SM_PIN_MODE_REG, 0x20000000u);
        break;
      default:
        Raise(kErrPin, __LINE__, "unsupported setting for ALE pin");
    }
    m_CtrlPinMask |= m_AleMask;
    switch (m_pinCLE) {
      case PIN_SM_CLE_A17:
        m_CleMask = 0x00020000u;
        break;
      case PIN_CLE:
        m_CleMask = 0x20000000u;
        platform::RegSetBits32(m_SM_PIN_MODE_REG, 0x0C000000u);
        break;
      default:
        Raise(kErrPin, __LINE__, "unsupported setting for CLE pin");
    }
    m_CtrlPinMask |= m_CleMask;
  } else {
    m_AleMask = GetAdxRegValue(m_pinALE);
    if (m_AleMask == 0) Raise(kErrPin, __LINE__, "unsupported setting for ALE pin");
    m_CleMask = GetAdxRegValue(m_pinCLE);
    if (m_CleMask == 0) Raise(kErrPin, __LINE__, "unsupported setting for CLE pin");
  }

  // The last argument is the idle level: latch enables rest low, while chip, write and read enable
  // are active low and rest high.
  m_flashapi_p->PinModeSet(m_pinALE, kPinTypeOutput, 0);
  m_flashapi_p->PinModeSet(m_pinCLE, kPinTypeOutput, 0);
  m_flashapi_p->PinModeSet(m_pinCE, kPinTypeOutput, 1);
  m_flashapi_p->PinModeSet(m_pinWE, kPinTypeStrobe, 1);
  m_flashapi_p->PinModeSet(m_pinOE, kPinTypeStrobe, 1);
}

// In legacy mode chip enable is driven directly through BUS_CTRL_REG; other pins, and CE outside
// legacy mode, go to the host.
void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
  if (m_bLegacy && pin == PIN_CE) {
    // Low selects only the active sockets: an active mask of 0x5 clears bits 0 and 2 and leaves
    // bits 1 and 3 as they were. High deselects all four, whichever are active.
    if (level == PIN_LOW)
      platform::RegClearBits32(m_BusCtrlReg, theLM_Phapi.ActiveDUTMaskGet() & kBusCtrlChipEnables);
    else if (level == PIN_HIGH)
      platform::RegSetBits32(m_BusCtrlReg, kBusCtrlChipEnables);
    else
      Raise(kErrSetup, __LINE__, nullptr);
    return;
  }
  m_flashapi_p->PinLevelSet(pin, level, 0, 0);
}

// Changes only the CLE bits and leaves the other bus controls as they are. Before InitPins the
// mask is 0 and the call changes nothing.
void NANDHardwareAPI::SetCLE(bool on) {
  if (on)
    platform::RegSetBits32(m_BusCtrlReg, m_CleMask);
  else
    platform::RegClearBits32(m_BusCtrlReg, m_CleMask);
}

void NANDHardwareAPI::SetALE(bool on) {
  if (on)
    platform::RegSetBits32(m_BusCtrlReg, m_AleMask);
  else
    platform::RegClearBits32(m_BusCtrlReg, m_AleMask);
}

void NANDHardwareAPI::AddrWriteSet(const uint16_t values[4]) { AddrWriteRun(values, 1); }

// Per cycle: the values, the value enable saved and set, an ALE pulse (SetALE) around a write of 0 to the gang
// port, the value enable restored and the values cleared.
void NANDHardwareAPI::AddrWriteRun(const uint16_t* values, uint32_t n) {
  // values must hold 4 * n entries, grouped by cycle: five address cycles take 20 values, and
  // values[4] is socket 0 in the second cycle.
  platform::RegSocketAddressRun16(m_SktValueReg, m_SktValueEnableReg, m_BusCtrlReg, m_AleMask, m_GangSktPort, values,
                                  n);
}

namespace {
// Combining address and length lets one test cover both. Address 0x1002 with n = 8 gives 0x100A,
// whose low two bits are 2, so it is not aligned.
inline bool WordAligned(const void* buf, uint32_t n) { return ((reinterpret_cast<uintptr_t>(buf) | n) & 3) == 0; }
}  // namespace

void NANDHardwareAPI::DataWriteBuff8(const uint8_t* buf, uint32_t n) { platform::RegWriteRun8(m_GangSktPort, buf, n); }

void NANDHardwareAPI::DataWriteBuff16(const uint16_t* buf, uint32_t n) {
  // Held in a local so that the loop need not reload the member for each write.
  volatile uint16_t* const port = m_GangSktPort;
  for (uint32_t i = 0; i < n; ++i) RegWrite16(port, buf[i]);
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* buf, uint32_t n) {
  return platform::RegCompareRun8(m_CompareValuePort, m_GangSktPort, buf, n);
}

// Flags are collected over the whole run with no early exit, so all n units are read from the
// devices even after a mismatch. With n = 0 the result is 0.
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* buf, uint32_t n) {
  volatile uint16_t* const value = m_CompareValuePort;
  volatile uint16_t* const gang = m_GangSktPort;
  uint16_t flags = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // The expected value must be in place before the gang read, because that read both fetches the
    // data and returns the comparison.
    RegWrite16(value, buf[i]);
    flags |= RegRead16(gang);
  }
  return flags;
}

namespace {
// Bit-error counting of the tolerant compare: one unit to the compare port, then per flagged socket the
// differing bits among the unit's width until the socket is over the allowance.
struct BitErrorCounter {
  volatile uint16_t* value;
  volatile uint16_t* gang;
  volatile uint16_t* const* data;
  // Limits the count to the data width: 0x00FF for byte compares, 0xFFFF for word compares.
  uint16_t bits;
  // Highest tolerated count; a socket fails only when it has more differing bits than this.
  int max_bits;
  uint32_t* out;
  // Running totals for one compare call, not per unit.
  int count[4];

  // Must be called once for each unit in order, as each call advances the devices by one gang
  // read.
  void Unit(uint32_t index, uint16_t unit) {
    RegWrite16(value, unit);
    const uint16_t flags = RegRead16(gang);
    if (flags == 0) return;
    for (unsigned s = 0; s < 4; ++s) {
      // Once a socket is over the allowance it is no longer counted, so its entry in out keeps the
      // unit where it first went over.
      if ((flags & (1u << s)) == 0 || count[s] > max_bits) continue;
      const uint16_t expected = RegRead16(value);
      const uint16_t got = RegRead16(data[s]);
      // Each set bit of the XOR is one wrong bit: expected 0xA5 against 0xA1 leaves 0x04 and adds
      // 1.
      count[s] += __builtin_popcount(static_cast<unsigned>((expected ^ got) & bits));
      // With an allowance of 4 and a count of 3, two more wrong bits at index 0x120 give
      // 0x05000120. The index has to stay below 0x1000000 to keep clear of the count in the top
      // byte.
      if (count[s] > max_bits && out != nullptr) out[s] = index | (static_cast<uint32_t>(count[s]) << 24);
    }
  }
  uint16_t Result() const {
    uint16_t mask = 0;
    for (unsigned s = 0; s < 4; ++s)
      if (count[s] > max_bits) mask = static_cast<uint16_t>(mask | (1u << s));
    return mask;
  }
};
}  // namespace

// Both paths feed the same bytes with the same indexes; the aligned one merely loads four at a
// time.
uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* buf, uint32_t n, int maxBits, uint32_t* out) {
  BitErrorCounter counter{m_CompareValuePort, m_GangSktPort, m_SktDataReg, 0x00FF, maxBits, out, {0, 0, 0, 0}};
  // The test covers n as well, so stepping by four ends exactly at n and never loads past the
  // buffer.
  if (WordAligned(buf, n)) {
    for (uint32_t i = 0; i < n; i += 4) {
      // The big-endian load keeps buffer order: bytes 11 22 33 44 give 0x11223344, and the top
      // byte 0x11 is compared first as index i.
      const uint32_t word = bytes::LoadBE32(buf + i);
      counter.Unit(i, static_cast<uint16_t>(word >> 24));
      counter.Unit(i + 1, static_cast<uint16_t>((word >> 16) & 0xFF));
      counter.Unit(i + 2, static_cast<uint16_t>((word >> 8) & 0xFF));
      counter.Unit(i + 3, static_cast<uint16_t>(word & 0xFF));
    }
  } else {
    for (uint32_t i = 0; i < n; ++i) counter.Unit(i, buf[i]);
  }
  return counter.Result();
}

// Here n and the index stored in out count 16-bit words, not bytes.
uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* buf, uint32_t n, int maxBits, uint32_t* out) {
  BitErrorCounter counter{m_CompareValuePort, m_GangSktPort, m_SktDataReg, 0xFFFF, maxBits, out, {0, 0, 0, 0}};
  for (uint32_t i = 0; i < n; ++i) counter.Unit(i, buf[i]);
  return counter.Result();
}

void NANDHardwareAPI::SetDataPins(uint16_t value, bool drive) {
  if (!m_bLegacy) return;
  platform::RegSetBits32(m_BusCtrlReg, kDataDrive);
  // The drive bit in PIN_CTRL_REG is set only around the single port access and cleared again
  // below; the one in BUS_CTRL_REG stays set.
  platform::RegSetBits32(m_PinCtrlReg, kDataDrive);
  if (drive)
    RegWrite16(m_GangSktPort, value);
  else
    (void)RegRead16(m_GangSktPort);
  platform::RegClearBits32(m_PinCtrlReg, kDataDrive);
}

// Switching off only clears the enable bit. Switching on first loads the pin levels, then enables
// the pins.
void NANDHardwareAPI::ExtPinEnable(bool on) {
  if (!IsDUTSpecificCESupported()) Raise(kErrRegister, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
  if (!on) {
    platform::RegClearBits16(m_SktModeReg, fpga::kSktModeExtPins);
    return;
  }
  static constexpr struct {
    uint16_t mode_bit;
    uint32_t nibbles;
  } kGroups[] = {{0x0004, 0x000F0000u}, {0x0008, 0x0000000Fu}, {0x0010, 0x000000F0u},
                 {0x0020, 0x00000F00u}, {0x0040, 0x0000F000u}, {0x8000, 0x00F00000u}};
  // The groups already selected in the mode register decide which pins start high: mode 0x000C
  // selects the first two groups and gives 0x000F000F.
  const uint16_t mode = RegRead16(m_SktModeReg);
  uint32_t mask = 0;
  for (const auto& group : kGroups)
    if (mode & group.mode_bit) mask |= group.nibbles;
  // Written before the enable bit is set, so the pins do not come up with levels left from earlier
  // use.
  RegWrite32(m_EXT_PIN_REG, mask);
  platform::RegSetBits16(m_SktModeReg, fpga::kSktModeExtPins);
}

// Each external pin has four neighbouring bits in the register, and value picks which of them
// change; the others keep their level.
void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uint8_t value) {
  if (!IsDUTSpecificCESupported()) Raise(kErrRegister, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
  unsigned shift = 0;
  switch (pin) {
    case PIN_EXT_225:
      shift = 0;
      break;
    case PIN_EXT_226:
      shift = 4;
      break;
    case PIN_EXT_227:
      shift = 8;
      break;
    case PIN_EXT_228:
      shift = 12;
      break;
    // Both names address the same four bits.
    case PIN_EXT_CE04:
    case PIN_CE:
      shift = 16;
      break;
    case PIN_EXT_1A:
      shift = 20;
      break;
    default:
      Raise(kErrRange, __LINE__, nullptr);
  }
  // 0x3 on PIN_EXT_227 gives 0x300. The value must fit in four bits, or it reaches into the next
  // pin's group.
  const uint32_t bits = static_cast<uint32_t>(value) << shift;
  if (level == PIN_LOW)
    platform::RegClearBits32(m_EXT_PIN_REG, bits);
  else if (level == PIN_HIGH)
    platform::RegSetBits32(m_EXT_PIN_REG, bits);
  else
    Raise(kErrRange, __LINE__, nullptr);
}

// Returns null when the wait states are written, else a text saying what failed, because the
// destructor path must not raise.
const char* NANDHardwareAPI::RestoreAccessWaitStates() {
  // LM_Phapi::SetFPGAAccessWS(-1) without raising. Before the wrapper's set-up the board is found the way the
  // set-up finds it, and the wait states found are the default.
  int board = 0;
  int ws = -1;
  if (LM_Phapi::IsInitialized()) {
    board = theLM_Phapi.BoardType();
    ws = theLM_Phapi.DefaultWaitStates();
  } else if ((ppc8xx::MemCtrlRead(ppc8xx::kBR3) & kBrBaseMask) == kFpgaChipSelectBase) {
    board = 1;
    // Extracts the cycle length from the option register: 0x70 in the field gives 7.
    ws = static_cast<int>((ppc8xx::MemCtrlRead(ppc8xx::kOR3) & kOrScyMask) >> kOrScyShift);
  } else if ((ppc8xx::MemCtrlRead(ppc8xx::kBR0) & kBrBaseMask) == kFpgaChipSelectBase) {
    board = 2;
    ws = static_cast<int>((ppc8xx::MemCtrlRead(ppc8xx::kOR0) & kOrScyMask) >> kOrScyShift);
  }
  // Board 0 means that neither chip select matched the FPGA base; leaving here keeps the
  // controller registers unwritten.
  if (board != 1 && board != 2) return "unknown Controller Board type";
  if (ws < 0 || ws > 15) return "default wait states out of range";
  const uintptr_t reg = board == 1 ? ppc8xx::kOR3 : ppc8xx::kOR0;
  // Only the cycle-length field is replaced; the rest of the option register is written back as
  // read.
  const uint32_t value = (ppc8xx::MemCtrlRead(reg) & ~kOrScyMask) | (static_cast<uint32_t>(ws) << kOrScyShift);
  ppc8xx::MemCtrlWrite(reg, value);
  // On board 1 a set patch bit leads to a second write that clears it, after the wait states are
  // already in place.
  if (board == 1 && (value & kOr3PatchBit) != 0) {
    dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
    ppc8xx::MemCtrlWrite(reg, value & ~kOr3PatchBit);
  }
  return nullptr;
}

// May run more than once, for instance by a direct call and again from the destructor.
void NANDHardwareAPI::RestoreHWDefaults() {
  // Runs from the destructor: every step runs, failures go to the debug channel.
  if (LM_Phapi::IsInitialized())
    theLM_Phapi.SetNandLegacyMode(false);
  else if (m_NandModeReg != nullptr)
    platform::RegClearBits16(m_NandModeReg, fpga::kNandModeLegacy);
  if (const char* failure = RestoreAccessWaitStates()) dbgprintf("RestoreHWDefaults: %s\n", failure);
  if (m_flashapi_p != nullptr) m_flashapi_p->BusTimingSet(0);
  // Undoes the bits that InitLegacyPins set.
  if (m_NandModeReg != nullptr) platform::RegClearBits16(m_NandModeReg, fpga::kNandModeLegacySetup);
  // Skipped when ClassifyVersion found no usable sequence machine. SM_ClearCheck reports a failure
  // as text instead of raising, which is what this path needs.
  if (m_bSpeedUp) {
    SM_ResetSwitchMask();
    if (const char* failure = SM_ClearCheck()) dbgprintf("RestoreHWDefaults: %s\n", failure);
  }
}
