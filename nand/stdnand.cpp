// Standard NAND algorithm: object, factories, construction and destruction.
#include "nand/stdnand.h"

#include <new>

#include "bbm/BadBlockMgr.h"
#include "framework/LM_Phapi.h"
#include "nand/AdapterModels.h"
#include "nand/NANDAPI.h"
#include "platform/Kernel.h"
#include "platform/Ppc8xx.h"

namespace {
constexpr const char* kFile = "stdnand";
// Bit 15 of BBMarkPos says that the low byte is a mark offset to be used as given; without it
// CtorInit picks the offset from the data width.
constexpr uint32_t kBBMarkPosExplicit = 0x8000;
constexpr uint8_t kChipEccUnset = 0xF0;
}  // namespace

template <class... Args>
StdNand* StdNand::Make(Args&&... args) {
  // The object is built by placement new in a block from AlignedBufGet, and CtorInit records this
  // with kAlgoTypeInPseudoHeap. When no block is available the result is nullptr and no
  // constructor runs, so callers of CreateObj must check for it.
  void* block = LM_Phapi::AlignedBufGet(sizeof(StdNand));
  if (block == nullptr) return nullptr;
  return ::new (block) StdNand(static_cast<Args&&>(args)...);
}

// Returns nullptr when the configuration is acceptable, otherwise the message for
// RaiseConfigError. Only one adapter model restricts the pins.
const char* StdNand::PinsConfigError(const DEVPARMS* parms, const StdNandParamsPins& params) {
  if (parms->AdapterModel == adapters::kN518 && params.PinSE != PIN_SE_A9) return "m_pinSE must be A9 on adapter N518";
  return nullptr;
}

const char* StdNand::ObsoleteConfigError(const DEVPARMS* parms) {
  if (!adapters::IsLegacyNand(parms->AdapterModel)) return "Obsolete ctor used; please use Parameterset with Pins";
  return nullptr;
}

void StdNand::RaiseConfigError(const char* message) {
  // Before the handshake there is no host: the wrapper writes the error to the debug channel.
  LM_Phapi::ExceptionThrow(kErrAlgorithm, __LINE__, kFile, message);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params,
                            bool use8bit_marking) {
  // The check runs before Make, so a rejected configuration takes no buffer. This parameter record
  // carries no pins, which is why only legacy adapters with their fixed pin codes are accepted.
  if (const char* error = ObsoleteConfigError(parms)) {
    RaiseConfigError(error);
    return nullptr;
  }
  return Make(parms, pins, sectors, *params, use8bit_marking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, bool use8bit_marking) {
  // The two null pointers select the overload with OTP and die records. The shorter pin-based
  // factories all end there, so the pin check and the construction exist once for them.
  return CreateObj(parms, pins, sectors, params, nullptr, nullptr, v1, v2, v3, v4, v5, use8bit_marking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5,
                            bool use8bit_marking) {
  return CreateObj(parms, pins, sectors, params, otp, nullptr, v1, v2, v3, v4, v5, use8bit_marking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t v1, uint32_t v2, uint32_t v3,
                            uint32_t v4, uint32_t v5, bool use8bit_marking) {
  if (const char* error = PinsConfigError(parms, *params)) {
    RaiseConfigError(error);
    return nullptr;
  }
  ImageSizes sizes{v1, v2, v3, v4, v5};
  return Make(parms, pins, sectors, *params, otp, dies, sizes, use8bit_marking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                            uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, bool use8bit_marking) {
  if (const char* error = PinsConfigError(parms, *params)) {
    RaiseConfigError(error);
    return nullptr;
  }
  ImageSizes sizes{v1, v2, v3, v4, v5};
  return Make(parms, pins, groups, *params, otp, dies, parms64, type, sizes, use8bit_marking);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParams& params,
                 bool use8bit_marking)
    : FlashAlg64(parms, pins, sectors) {
  // Value initialization zeroes the fields that the short record lacks: no wait states, no block
  // offset, PIN_NONE for the pins and a null scheme parameter name.
  StdNandParamsPins full{};
  full.DevBlocks = params.DevBlocks;
  full.ImgBlocks = params.ImgBlocks;
  full.PagesPerBlk = params.PagesPerBlk;
  full.BlkBadMax = params.BlkBadMax;
  full.MainSize = params.MainSize;
  full.SpareSize = params.SpareSize;
  full.AleStyle = params.AleStyle;
  full.ReadTimeout = params.ReadTimeout;
  full.ResetTimeout = params.ResetTimeout;
  full.PinCE = PIN_CE;  // the other pins and the scheme parameter name stay cleared
  // This copies PIN_NONE into most pin members, so the legacy pin codes must be assigned after it;
  // set earlier, they would be overwritten.
  CopyPinsParams(full);
  FinishConstruction(nullptr, nullptr, ImageSizes{0, 0, 0, 0, 0}, use8bit_marking);
  // Only legacy adapters reach this constructor (the factory rejects the others).
  m_pinWE = PIN_LEGACY_WE;
  m_pinOE = PIN_LEGACY_OE;
  m_pinALE = PIN_LEGACY_ALE;
  m_pinCLE = PIN_LEGACY_CLE;
  m_pinSE = PIN_LEGACY_SE;
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins& params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, const ImageSizes& sizes, bool use8bit_marking)
    : FlashAlg64(parms, pins, sectors) {
  CopyPinsParams(params);
  FinishConstruction(otp, dies, sizes, use8bit_marking);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins& params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                 const ImageSizes& sizes, bool use8bit_marking)
    : FlashAlg64(parms, pins, nullptr, type) {
  // The base class gets a null sector table in this variant; the sector groups and the 64-bit
  // parameters are kept here instead.
  m_dev_sector_groups_p = groups;
  m_dev_parms_64_p = parms64;
  CopyPinsParams(params);
  FinishConstruction(otp, dies, sizes, use8bit_marking);
}

// Must run before FinishConstruction, because CtorInit derives page sizes, masks and mark offset
// from the values stored here. It also nulls pointers that the destructor examines.
void StdNand::CopyPinsParams(const StdNandParamsPins& params) {
  m_bb_mgr_p = nullptr;
  m_nand_api_p = nullptr;
  m_DevBlocks = params.DevBlocks;
  m_ImgBlocks = params.ImgBlocks;
  m_PagesPerBlk = params.PagesPerBlk;
  m_BlkBadMax = params.BlkBadMax;
  m_MainSize = params.MainSize;
  m_SpareSize = params.SpareSize;
  m_AleStyle = params.AleStyle;
  m_read_timeout = params.ReadTimeout;
  m_ResetTimeout = params.ResetTimeout;
  m_pinWE = params.PinWE;
  m_pinOE = params.PinOE;
  m_pinALE = params.PinALE;
  m_pinCLE = params.PinCLE;
  m_pinCE = params.PinCE;
  m_pinSE = params.PinSE;
  m_BBParamName = params.BBParamName;
  m_BlkOffset = params.BlkOffset;
  m_WaitStates = params.WaitStates;
  // The data width comes from the device parameters held by the base class, not from the
  // algorithm's own record.
  m_DataWidth = m_dev_parms_p->DataWidth;
  m_VerifyPageStep = 1;
  m_ReadyBitMask = 0;
  m_BBMarkCompMask = 0;
  m_bCheckBBMarkInDataFile = false;
  m_bSchemeReady = false;
  // While this is false, Protect, VerifySecProt and ReadSecProt do not try to select a die.
  m_bInitialized = false;
  m_bVerifyAfterProg = false;
  m_bForceOTPBlankCheck = false;
  m_bProgramPassed = false;
  m_PrimaryBadBlockInfo_p = nullptr;
  m_SecondaryBadBlockInfo_p = nullptr;
  m_bPrimaryScanned = false;
  for (auto& reg : m_SktDataReg) reg = nullptr;
  m_MarkBadResult = 0;
  m_MarkBuf = nullptr;
  m_MarkPages = 0;
  m_DisabledDuts = 0;
  m_State = 0;
}

void StdNand::FinishConstruction(NAND_OTP_Info* otp, NandDieInfo* dies, const ImageSizes& sizes,
                                 bool use8bit_marking) {
  m_DieAvailStart = sizes.v1;
  m_DieDataStart = sizes.v2;
  m_DieAvailEnd = sizes.v3;
  m_DieDataEnd = sizes.v4;
  m_WholeAvailSize = sizes.v5;
  m_otp_info_p = otp;
  m_die_info_p = dies;
  // Die records passed in remain the caller's. The destructor deletes m_die_info_p only if this
  // flag has been set since.
  m_bOwnDieInfo = false;
  m_bUse8BitBadBlockMarking = use8bit_marking;
  CtorInit();
}

void StdNand::CtorInit() {
  dbgprintf("StdNand CtorInit\n");
  // The flag is OR-ed in so that the type chosen through the base constructor is kept.
  m_algo_type |= kAlgoTypeInPseudoHeap;
  m_BBHandlingType = 0;
  m_bFill00InitialBB = false;
  m_bSmProgOutstanding = false;
  m_PendingProgAddr = 0;
  m_pPageFreeStatus = nullptr;
  m_pBlockLastFreeSpaceBgnPage = nullptr;
  m_bSkipFreePages = false;
  m_bSkipLastFreeSpace = false;
  m_BBMarkStyle = BBMARK_DEFAULT;
  m_BBDetection = 0;
  m_pPreProgFlags = nullptr;
  m_bNoSafetyIDCheck = false;
  m_ChipECCState = kChipEccUnset;

  // For 8-bit devices the mask covers the upper byte of a 16-bit word; every other width gets 0.
  m_DataCompMask = m_DataWidth == 8 ? 0xFF00 : 0x0000;
  // An explicit position wins over the defaults: 0x8003 gives offset 3. A value of 0x0003 lacks
  // bit 15 and is ignored, so an 8-bit device gets 5, and a wider one gets 2 with 8-bit marking or
  // 0 without.
  uint32_t mark_pos = m_dev_parms_p->BBMarkPos;
  if (mark_pos & kBBMarkPosExplicit)
    m_BadBlkmarkOffset = static_cast<uint8_t>(mark_pos & 0xFF);
  else if (m_DataWidth == 8)
    m_BadBlkmarkOffset = 5;
  else if (m_bUse8BitBadBlockMarking)
    m_BadBlkmarkOffset = 2;
  else
    m_BadBlkmarkOffset = 0;

  // Bit 0 asks for a reset before programming and bit 2 for one before reading, so ResetFlags 0x5
  // turns on both.
  m_bResetBeforeProg = (m_dev_parms_p->ResetFlags & 0x1) != 0;
  m_bResetBeforeRead = (m_dev_parms_p->ResetFlags & 0x4) != 0;
  m_bLegacyAdapter = adapters::IsLegacyNand(m_dev_parms_p->AdapterModel);

  m_PrimaryBadBlockInfo_p = nullptr;
  m_SecondaryBadBlockInfo_p = nullptr;
  m_ErrBitsAllowed = 0;
  // The trailing parentheses zero the four counts and the four list pointers, so every entry
  // starts out empty. The destructor gives both arrays back with delete[].
  m_MarkBadCounts = new int[4]();
  m_MarkBadLists = new uint32_t*[4]();

  m_PageWords = m_MainSize + m_SpareSize;
  // Main and spare sizes count data words, so bytes depend on the bus width: 2048 + 64 words make
  // 2112 bytes at 8 bits and 4224 bytes at 16 bits.
  m_PageBytes = m_PageWords * (m_dev_parms_p->DataWidth / 8u);
  m_bReadDone = false;
  m_PowerUpBBInfo_p = nullptr;
  m_uSdelayBusyPoll = 0;
}

StdNand::~StdNand() {
  dbgprintf("StdNand dtor\n");
  // Both helper objects are given back through their own DeleteObj. They stay null until something
  // creates them, so an object that never got that far is destroyed without calling either.
  if (m_nand_api_p != nullptr) {
    NANDHardwareAPI::DeleteObj(m_nand_api_p);
    m_nand_api_p = nullptr;
  }
  if (m_bb_mgr_p != nullptr) {
    BadBlockMgr::DeleteObj(m_bb_mgr_p);
    m_bb_mgr_p = nullptr;
  }
  // Frees through the programming API and then nulls the member. The generic reference parameter
  // lets one lambda serve members of different pointer types. Without an API object the pointer is
  // only cleared.
  auto release = [this](auto*& block) {
    if (block != nullptr && m_flash_prog_api_p != nullptr) m_flash_prog_api_p->MemFree(block);
    block = nullptr;
  };
  release(m_PrimaryBadBlockInfo_p);
  release(m_SecondaryBadBlockInfo_p);
  // The OTP record was handed in by the creator and is not owned, so only the reference is
  // dropped.
  m_otp_info_p = nullptr;
  release(m_MarkBuf);
  // This array is released with delete[], not through MemFree like its neighbours, so it must be
  // allocated with new[]. Deleting the null set by CtorInit has no effect.
  delete[] m_PowerUpBBInfo_p;
  m_PowerUpBBInfo_p = nullptr;
  delete[] m_MarkBadLists;
  m_MarkBadLists = nullptr;
  delete[] m_MarkBadCounts;
  m_MarkBadCounts = nullptr;
  release(m_pPageFreeStatus);
  release(m_pBlockLastFreeSpaceBgnPage);
  release(m_pPreProgFlags);
  // The ownership flag must be tested here, since the records normally belong to the caller of
  // CreateObj.
  if (m_bOwnDieInfo) delete m_die_info_p;
  m_die_info_p = nullptr;
}

// Only the low 16 bits are reported; flags stored above them stay internal, so 0x00010003 would be
// returned as 3.
uint32_t StdNand::AlgoTypeGet() { return m_algo_type & 0xFFFF; }

// Protection is not supported: the entries only select die 0 (none to select until an Initialize succeeded).
int StdNand::Protect() {
  dbgprintf("StdNand::Protect()\n");
  if (m_bInitialized) SwitchToDie(0, nullptr);
  return 0;
}

int StdNand::VerifySecProt() {
  // The die selection is the only effect: no protection state is compared, and 0 is returned with
  // or without an initialized device.
  if (m_bInitialized) SwitchToDie(0, nullptr);
  return 0;
}

int StdNand::ReadSecProt() {
  if (m_bInitialized) SwitchToDie(0, nullptr);
  return 0;
}

void _FLUSH_CACHE(uintptr_t address, uint32_t length) { ppc8xx::DataCacheFlush(address, length); }
