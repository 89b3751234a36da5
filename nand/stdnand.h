// The standard NAND algorithm: the device algorithm the host drives.
#pragma once
#include <cstdint>

#include "FlashAlg64.h"
#include "bbm/BadBlockMgr.h"
#include "nand/PinNames.h"
#include "nand/StdNandParams.h"

class BadBlockMgr;
class NANDHardwareAPI;

class StdNand : public FlashAlg64 {
 public:
  static constexpr uint32_t kErrAlgorithm = 0x228;

  // Factories: the object is taken from the pseudo-heap; NULL when refused.
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params,
                            bool use8bit_marking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, bool use8bit_marking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5,
                            bool use8bit_marking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t v1, uint32_t v2, uint32_t v3,
                            uint32_t v4, uint32_t v5, bool use8bit_marking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                            uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, bool use8bit_marking);

  ~StdNand() override;

  // ZrAlgorithm / FlashAlg side.
  uint32_t AlgoTypeGet() override;
  int Protect() override;

  // AlgImagePaging side.
  int VerifySecProt() override;
  int ReadSecProt() override;

 protected:
  struct ImageSizes {
    uint64_t v1, v2, v3, v4, v5;
  };
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParams& params, bool use8bit_marking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins& params,
          NAND_OTP_Info* otp, NandDieInfo* dies, const ImageSizes& sizes, bool use8bit_marking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins& params,
          NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type, const ImageSizes& sizes,
          bool use8bit_marking);

  // Configuration the constructors reject (552); NULL when acceptable.
  static const char* PinsConfigError(const DEVPARMS* parms, const StdNandParamsPins& params);
  static const char* ObsoleteConfigError(const DEVPARMS* parms);
  static void RaiseConfigError(const char* message);

  template <class... Args>
  static StdNand* Make(Args&&... args);
  void CopyPinsParams(const StdNandParamsPins& params);
  void FinishConstruction(NAND_OTP_Info* otp, NandDieInfo* dies, const ImageSizes& sizes, bool use8bit_marking);
  void CtorInit();

 public:
  BadBlockMgr* m_bb_mgr_p;
  NANDHardwareAPI* m_nand_api_p;
  uint32_t m_AleStyle;
  uint32_t m_DevBlocks;
  uint32_t m_ImgBlocks;
  uint32_t m_BlkBadMax;
  uint64_t m_DieAvailStart;
  uint64_t m_DieDataStart;
  uint64_t m_WholeAvailSize;
  uint64_t m_DieAvailEnd;
  uint64_t m_DieDataEnd;
  uint64_t m_BlkOffset;
  NAND_OTP_Info* m_otp_info_p;
  uint32_t m_PagesPerBlk;
  uint32_t m_MainSize;
  uint32_t m_SpareSize;
  uint32_t m_PageWords;
  uint32_t m_PageBytes;
  uint32_t m_read_timeout;
  uint32_t m_ResetTimeout;
  uint32_t m_WaitStates;
  uint32_t m_ErrBitsAllowed;
  PIN_NAME_E m_pinCE;
  PIN_NAME_E m_pinWE;
  PIN_NAME_E m_pinOE;
  PIN_NAME_E m_pinALE;
  PIN_NAME_E m_pinCLE;
  PIN_NAME_E m_pinSE;
  const char* m_BBParamName;
  uint16_t m_DataCompMask;
  uint16_t m_ReadyBitMask;
  uint8_t m_DataWidth;
  uint8_t m_BadBlkmarkOffset;
  uint16_t m_BBMarkCompMask;
  uint8_t m_VerifyPageStep;
  bool m_bUse8BitBadBlockMarking;
  bool m_bLegacyAdapter;
  bool m_bCheckBBMarkInDataFile;
  bool m_bSchemeReady;
  bool m_bVerifyAfterProg;
  bool m_bResetBeforeProg;
  bool m_bResetBeforeRead;
  bool m_bForceOTPBlankCheck;
  bool m_bReadDone;
  bool m_bProgramPassed;
  uint8_t* m_PrimaryBadBlockInfo_p;
  uint8_t* m_SecondaryBadBlockInfo_p;
  volatile uint16_t* m_SktDataReg[4];
  int m_MarkBadResult;
  int* m_MarkBadCounts;
  uint32_t** m_MarkBadLists;
  uint8_t* m_MarkBuf;
  int m_MarkPages;
  uint8_t* m_PowerUpBBInfo_p;
  uint32_t m_DisabledDuts;
  NandDieInfo* m_die_info_p;
  uint8_t m_State;
  uint32_t m_BBHandlingType;
  bool m_bFill00InitialBB;
  uint8_t* m_pPageFreeStatus;
  uint16_t* m_pBlockLastFreeSpaceBgnPage;
  bool m_bSkipFreePages;
  bool m_bSkipLastFreeSpace;
  uint32_t m_uSdelayBusyPoll;
  BB_MARK_STYLE_E m_BBMarkStyle;
  uint32_t m_BBDetection;
  uint8_t* m_pPreProgFlags;
  uint8_t m_ChipECCState;
  bool m_bNoSafetyIDCheck;
};

// Writes back and invalidates the data cache over a range (nothing in the module calls it).
void _FLUSH_CACHE(uintptr_t address, uint32_t length);
