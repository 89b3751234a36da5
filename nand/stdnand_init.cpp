// Standard NAND algorithm: Initialize, its user parameters and the sequence-machine set-up record.
#include <cstdio>
#include <cstring>
#include <new>

#include "bbm/SchemeDriver.h"
#include "framework/FpgaRegs.h"
#include "framework/LM_Phapi.h"
#include "lm_build_info.h"
#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "platform/Kernel.h"
#include "platform/Registers.h"

uint16_t default_BBmark_16bitsmallpage[33] = {2, 0, 0, 0, 0, 0, 15};

namespace {
constexpr const char* kFile = "stdnand";
constexpr uint32_t kErrParam = 553;
constexpr unsigned kSmallPageWords = 1024;
constexpr unsigned kMarkTableEntries = 32;
constexpr uint16_t kMarkTableEnd = 15;

[[noreturn]] void Raise(uint32_t code, uint16_t line, const char* message) { ExcErrorMsg(code, line, kFile, message); }

// Rewrites the compare codes of the small-page table for a new mark mask.
void RewriteMarkCodes(uint16_t mask) {
  uint16_t even, odd;
  switch (mask) {
    case 0x0000: even = 2, odd = 1; break;
    case 0xFF00: even = 4, odd = 3; break;
    case 0x00FF: even = 6, odd = 5; break;
    default: return;
  }
  for (unsigned i = 0; i < kMarkTableEntries; ++i) {
    uint16_t& code = default_BBmark_16bitsmallpage[i];
    if (code == 2 || code == 4 || code == 6) code = even;
    else if (code == 1 || code == 3 || code == 5) code = odd;
  }
}
}  // namespace

void StdNand::InitAPIParams(NAND_API_PARMS* parms) {
  std::memset(parms, 0, sizeof *parms);
  parms->PageSize = m_MainSize + m_SpareSize;
  switch (m_AleStyle) {
    case 0: parms->NumAddrBytes = 3; break;
    case 1: case 2: case 4: parms->NumAddrBytes = 4; break;
    case 3: case 5: case 6: case 7: parms->NumAddrBytes = 5; break;
    default: Raise(kErrAlgorithm, __LINE__, "m_AleStyle invalid");
  }
  parms->DataWidth = m_DataWidth;
  parms->WaitStates = m_WaitStates;
  parms->TwoByteReadCmd = (m_dev_parms_p->BusFlags & 0x11) != 0;
  parms->uSdelayBusyPoll = m_uSdelayBusyPoll;
}

void StdNand::SetUpBusDriver() {
  if (m_nand_api_p->SpeedUpInstalled()) {
    NAND_API_PARMS parms;
    InitAPIParams(&parms);
    m_nand_api_p->SetFPGADefaults();
    m_nand_api_p->SM_InitNandParameters(&parms);
  }
  m_nand_api_p->InitPins(m_pinCE, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
}

bool StdNand::UseSequenceMachine() const {
  return (m_dev_parms_p->AlgFlags & 0x4) == 0 && m_nand_api_p != nullptr && m_nand_api_p->SpeedUpInstalled();
}

void StdNand::Initialize() {
  FlashProgAPI* api = m_flash_prog_api_p;
  // Set again only when every step below has passed: an Initialize that raises leaves the algorithm unusable.
  m_bInitialized = false;
  m_bPrimaryScanned = false;  // the chips are scanned again by the next power-up
  const char* built = LM_BUILD_DATE;
  dbgprintf("*******StdNand was built at %s*******************\n", std::strlen(built) > 12 ? built + 12 : built);

  if (m_PrimaryBadBlockInfo_p == nullptr) {
    m_PrimaryBadBlockInfo_p = static_cast<uint8_t*>(api->MemAlloc(m_DevBlocks));
    if (m_PrimaryBadBlockInfo_p == nullptr) Raise(kErrParam, __LINE__, "No enough memory m_PrimaryBadBlockInfo_p");
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);  // host memory comes as it is
  }
  if (m_SecondaryBadBlockInfo_p == nullptr) {
    m_SecondaryBadBlockInfo_p = static_cast<uint8_t*>(api->MemAlloc(m_DevBlocks));
    if (m_SecondaryBadBlockInfo_p == nullptr) Raise(kErrParam, __LINE__, "No enough memory m_SecondaryBadBlockInfo_p");
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
  }

  ZrAlgorithm::Initialize();

  if (m_nand_api_p == nullptr) m_nand_api_p = NANDHardwareAPI::CreateObj();
  if (m_nand_api_p == nullptr || m_nand_api_p->Initialize(api, m_bLegacyAdapter) != 0)
    Raise(kErrAlgorithm, __LINE__, "NandAPI initialize failed");

  const bool small16 = m_DataWidth == 16 && m_MainSize < kSmallPageWords;
  uint32_t value = 0;
  if (api->ParamGet("BB: max allowed", &value) && value < m_DevBlocks) m_BlkBadMax = value;
  if (api->ParamGet("BB: mark position", &value) && value < m_SpareSize) {
    m_BadBlkmarkOffset = static_cast<uint8_t>(value & 0xFF);
    if (small16) {
      for (unsigned i = 0; i < kMarkTableEntries; ++i) default_BBmark_16bitsmallpage[i] = 0;
      default_BBmark_16bitsmallpage[kMarkTableEntries] = kMarkTableEnd;
      default_BBmark_16bitsmallpage[m_BadBlkmarkOffset] = 2;
    }
  }
  m_BBMarkCompMask = m_DataCompMask;
  if (api->ParamGet("BB: mark mask", &value) && value != 0xFFFF && m_DataWidth != 8 && !m_bUse8BitBadBlockMarking) {
    m_BBMarkCompMask = static_cast<uint16_t>(value);
    if (small16) RewriteMarkCodes(m_BBMarkCompMask);
  }
  dbgprintf("m_BlkBadMax = #%u, m_BadBlkmarkOffset = #%u, m_BBMarkCompMask = 0x%X\n", static_cast<unsigned>(m_BlkBadMax),
            static_cast<unsigned>(m_BadBlkmarkOffset), static_cast<unsigned>(m_BBMarkCompMask));

  const unsigned n = (m_dev_parms_p->ResetFlags >> 8) & 0xF;
  m_uSdelayBusyPoll = 50u * ((1u << n) - 1u);
  dbgprintf("m_uSdelayBusyPoll = #%u(uS)\n", static_cast<unsigned>(m_uSdelayBusyPoll));

  SetUpBusDriver();

  BadBlockMgr::GetAllBBSchemes();
  if (m_bb_mgr_p == nullptr) {
    BadBlockMgr::BB_SCHEME_PARAMS params{};
    params.dev_blocks = m_DevBlocks;
    params.img_blocks = m_ImgBlocks;
    params.pages_per_blk = m_PagesPerBlk;
    params.blk_bad_max = m_BlkBadMax;
    params.page_size = m_MainSize;
    params.spare_size = m_SpareSize;
    params.flashapi_p = api;
    params.data_width = m_dev_parms_p->DataWidth;
    params.die_avail_start = static_cast<uint32_t>(m_DieAvailStart);
    params.die_data_start = static_cast<uint32_t>(m_DieDataStart);
    params.die_avail_end = static_cast<uint32_t>(m_DieAvailEnd);
    params.die_data_end = static_cast<uint32_t>(m_DieDataEnd);
    params.whole_avail_size = static_cast<uint32_t>(m_WholeAvailSize);
    // Construct, GetBadBlockMarkOffset, Initialize, NewImageDataNotify. The scheme and its mark offset are the
    // algorithm's before the scheme's Initialize runs: a raise there leaves the scheme with its owner and the
    // offset in place.
    const auto built = [this](BadBlockMgr* scheme, uint32_t offset) {
      m_bb_mgr_p = scheme;
      if (offset != 0) m_BadBlkmarkOffset = static_cast<uint8_t>(offset);
    };
    const bool built_one = SchemeDriver::Build(&params, m_BBParamName, built);
    if (built_one) m_bSchemeReady = true;
  }
  if (!m_bSchemeReady) Raise(kErrParam, __LINE__, "Initialization failed");

  api->SysTextGet(0x13);

  m_bCheckBBMarkInDataFile = true;
  if (api->ParamGet("Check BB Marker In DataFile", &value) && value == 0) m_bCheckBBMarkInDataFile = false;
  m_ErrBitsAllowed = 0;
  if (api->ParamGet("Error bits allowed in one page", &value)) {
    m_ErrBitsAllowed = value;
    char line[64];
    std::snprintf(line, sizeof line, "Error bits allowed in one page=%u", static_cast<unsigned>(value));
    api->EvtLogPost(line);
    if (value > 16) Raise(kErrParam, __LINE__, "Error bits allowed in one page exceeds maximum of 16");
  }
  m_bForceOTPBlankCheck = false;
  if (api->ParamGet("Force OTP Blank Check", &value) && value != 0) {
    m_bForceOTPBlankCheck = true;
    dbgprintf("Force OTP Blank Check Enabled \n");
  }
  m_BBHandlingType = 1;
  if (api->ParamGet("Bad block handling type", &value)) {
    m_BBHandlingType = value;
    if (value == 0) dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
  }
  m_bFill00InitialBB = false;
  if (api->ParamGet("Fill00 to Initial BB", &value) && value != 0) {
    m_bFill00InitialBB = true;
    dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
  }

  for (unsigned s = 0; s < 4; ++s)
    m_SktDataReg[s] = platform::Reg16At(api->RegisterAddrGet(fpga::SKT_DATA_REG0 + s));

  m_ReadyBitMask = 0x40;
  if (m_dev_parms_p->BusFlags & (1u << 23)) {
    m_ReadyBitMask = static_cast<uint16_t>(1u << ((m_dev_parms_p->BusFlags >> 20) & 0x7));
    dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_ReadyBitMask));
  }

  auto post_setting = [api](const char* name, uint32_t v) {
    char line[128];
    std::snprintf(line, sizeof line, "%s=%u", name, static_cast<unsigned>(v));
    api->EvtLogPost(line);
  };
  auto unexpected = [](const char* name, uint16_t line) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "Unexpected setting for %s", name);
    Raise(kErrParam, line, msg);
  };
  m_bVerifyAfterProg = false;
  if (api->ParamGet("Verify After Programming", &value)) {
    post_setting("Verify After Programming", value);
    if (value > 1) unexpected("Verify After Programming", __LINE__);
    m_bVerifyAfterProg = value == 1;
  }
  m_VerifyPageStep = 1;
  if (api->ParamGet("Verify Level", &value)) {
    post_setting("Verify Level", value);
    switch (value) {
      case 100: m_VerifyPageStep = 1; break;
      case 50: m_VerifyPageStep = 2; break;
      case 25: m_VerifyPageStep = 4; break;
      case 10: m_VerifyPageStep = 10; break;
      default: unexpected("Verify Level", __LINE__);
    }
  }

  if (m_MarkBuf == nullptr) {
    m_MarkBuf = static_cast<uint8_t*>(api->MemAlloc(m_PageBytes));
    if (m_MarkBuf == nullptr) Raise(kErrParam, __LINE__, "No enough memory m_MarkBuf");
  }
  std::memset(m_MarkBuf, 0xFF, m_PageBytes);

  m_bSkipFreePages = api->ParamGet("Skip Free Pages", &value) && value != 0;
  m_bSkipLastFreeSpace = api->ParamGet("Skip Last Free Space", &value) && value != 0;
  if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
    if (m_bSkipFreePages) dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    if (m_bSkipLastFreeSpace)
      dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip programming\n");
    const uint32_t bitmap_bytes = m_ImgBlocks * m_PagesPerBlk / 8;
    if (m_pPageFreeStatus == nullptr) {
      m_pPageFreeStatus = static_cast<uint8_t*>(api->MemAlloc(bitmap_bytes));
      if (m_pPageFreeStatus == nullptr) Raise(kErrParam, __LINE__, "No enough space for m_pPageFreeStatus");
    }
    if (m_pBlockLastFreeSpaceBgnPage == nullptr) {
      m_pBlockLastFreeSpaceBgnPage = static_cast<uint16_t*>(api->MemAlloc(m_ImgBlocks * 2));
      if (m_pBlockLastFreeSpaceBgnPage == nullptr)
        Raise(kErrParam, __LINE__, "No enough space for m_pBlockLastFreeSpaceBgnPage");
    }
    std::memset(m_pPageFreeStatus, 0, bitmap_bytes);
    std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, m_ImgBlocks * 2);
  }

  m_BBMarkStyle = BBMARK_DEFAULT;
  m_BBDetection = 0;
  if (api->ParamGet("bad block detection", &value) && value != 0) {
    m_BBDetection = value;
    m_BBMarkStyle = m_bb_mgr_p->BB_QueryStyle();
    api->EvtLogPost("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
    api->EvtLogPost("Please NOT put on programmed chips and blank chips together!\n");
    switch (m_BBMarkStyle) {
      case BBMARK_DEFAULT: api->EvtLogPost("BBM Use BBMARK_DEFAULT BB mark style\n"); break;
      case BBMARK_PAGECHECK: api->EvtLogPost("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
      case BBMARK_TABLE: api->EvtLogPost("BBM Use BBMARK_TABLE BB mark style\n"); break;
      default: Raise(kErrParam, __LINE__, "Error: Unknown BB MARK STYLE");
    }
  }

  if (m_die_info_p == nullptr) {
    if (DieCount() > 1) Raise(kErrParam, __LINE__, "Error: No die info while die numbers > 1");
    NandDieInfo* die = new (std::nothrow) NandDieInfo{m_dev_parms_p->DevId, m_pinCE, 0, m_DevBlocks - 1, {}};
    if (die == nullptr) Raise(kErrParam, __LINE__, "No enough memory for the die table");
    m_die_info_p = die;
    m_bOwnDieInfo = true;
  }

  dbgprintf("bad block detection is #%u\n", static_cast<unsigned>(m_BBDetection));
  dbgprintf("StdNand::Initialize DieNumber = #%u\n", DieCount());
  if (m_dev_parms_p->AlgFlags & (1u << 12)) dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
  if (m_dev_parms_p->AlgFlags & (1u << 2)) dbgprintf("Force WqII to use std mode\n");
  if (m_PageBytes % 4 != 0) dbgprintf("Warnning, pagesize = #%uB not 4bytes aligned!\n", static_cast<unsigned>(m_PageBytes));
  if (m_bb_mgr_p->BBMDisturbBlankCheck())
    dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die supportted!\n");

  const int preprog = m_bb_mgr_p->GetNumBlocksPreProg();
  if (preprog > 0) {
    if (m_pPreProgFlags != nullptr) api->MemFree(m_pPreProgFlags);
    m_pPreProgFlags = static_cast<uint8_t*>(api->MemAlloc(static_cast<uint32_t>(preprog) + 5));
    if (m_pPreProgFlags == nullptr) Raise(kErrParam, __LINE__, "No enough memory m_pPreProgFlags");
    std::memset(m_pPreProgFlags, 0, static_cast<size_t>(preprog) + 5);
    dbgprintf("#%d blocks needs to be pre-programmed!\n", preprog);
  }

  api->EvtLogPost("While an addressed error report, The address is formatted as:\n");
  api->EvtLogPost("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

  if (api->ParamGet("forcely close safety ID check", &value) && value != 0) {
    m_bNoSafetyIDCheck = true;
    api->EvtLogPost(
        "safety ID check(what is designed to make sure the chip is properly working while detect BB) had been forcely "
        "closed, NOT recommend!\n");
  }
  m_bInitialized = true;
}
