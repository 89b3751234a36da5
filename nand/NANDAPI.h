// NAND bus driver of the programmer's FPGA: four sockets driven in parallel, hardware compare, sequence machine.
#pragma once
#include <cstdint>

#include "ProgAPI.h"
#include "nand/PinNames.h"

// Set-up record of the sequence machine (filled by the algorithm).
struct NAND_API_PARMS {
  uint32_t PageSize;  // data words per page, spare included
  uint32_t NumAddrBytes;
  uint32_t DataWidth;  // 8 or 16
  uint32_t WaitStates;
  bool TwoByteReadCmd;  // page reads end with the 0x30 confirm
  uint32_t uSdelayBusyPoll;
};

// 1 << (pin - 160) for the FPGA's address/data lines 160..191, else 0.
uint32_t GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
 public:
  static constexpr const char* kFile = "NANDAPI";
  static constexpr uint32_t kErrRegister = 32;  // read-back mismatches, self-test failures, obsolete FPGA
  static constexpr uint32_t kErrPin = 33;       // unsupported pin assignment
  static constexpr uint32_t kErrRange = 39;     // external pin or level out of range
  static constexpr uint32_t kErrSetup = 553;    // wrong FPGA version, bad chip-enable level, no work buffer

  // Sequence-machine registers and buffer memories, offsets from the FPGA base.
  static constexpr uintptr_t kSmCtrl = 0x80;
  static constexpr uintptr_t kSmCount = 0x84;
  static constexpr uintptr_t kSmStartAddr = 0x88;
  static constexpr uintptr_t kSmCompQ = 0x8C;
  static constexpr uintptr_t kSmSwitchMask1 = 0x90;
  static constexpr uintptr_t kSmSwitchMask2 = 0x94;
  static constexpr uintptr_t kSmSwitchMask3 = 0x98;
  static constexpr uintptr_t kSmPinMode = 0xA0;
  static constexpr uintptr_t kSmBitErr = 0xA4;
  static constexpr uintptr_t kExtPin = 0xA8;
  static constexpr uintptr_t kSmBusyWait = 0xAC;
  static constexpr uintptr_t kDataBram = 0x10000;
  static constexpr uintptr_t kAddrBram = 0x12000;
  static constexpr uintptr_t kDataBram2 = 0x14000;
  static constexpr uint32_t kBramWords = 2048;       // one page buffer memory
  static constexpr uint32_t kSecondHalfBytes = 0x1000;  // second page buffer below revision 4
  static constexpr uint32_t kAddrSetWords = 8;       // the second address set follows the first
  static constexpr uint32_t kAddrCycles = 5;

  // SM_CTRL_REG commands and status.
  static constexpr uint32_t kSmCtrlProgram = 0x100;
  static constexpr uint32_t kSmCtrlCompareInterleaved = 0x200;
  static constexpr uint32_t kSmCtrlCompare = 0x400;
  static constexpr uint32_t kSmCtrlReset = 0x10000;
  static constexpr uint32_t kSmStatusTimeout = 0x01;
  static constexpr uint32_t kSmStatusDutTimeout = 0xF0;
  static constexpr uint32_t kSmCountInterleaved = 0x20;
  static constexpr uint32_t kSmSecondBuffer = 0x20000000u;

  static constexpr uint16_t kVersionAccelerated = 0xF110;
  static constexpr uint16_t kVersionAccelerated2 = 0xF111;
  static constexpr uint16_t kVersionNandx16 = 0xF019;

  static NANDHardwareAPI* CreateObj();
  static void DeleteObj(NANDHardwareAPI* api);
  // Restores the FPGA's and the controller's defaults; never raises.
  virtual ~NANDHardwareAPI();

  // Binds the driver to the host and the FPGA. 1 when api is null, else 0; failures are raised.
  int Initialize(FlashProgAPI* api, bool legacy);
  void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
  void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);

  // Bus cycles. A command cycle is SetCLE(true), the byte to m_GangSktPort, SetCLE(false).
  void SetCLE(bool on);
  void SetALE(bool on);
  // One address cycle carrying values[s] to socket s.
  void AddrWriteSet(const uint16_t values[4]);
  // n address cycles, cycle j carrying values[4 * j + s] to socket s.
  void AddrWriteRun(const uint16_t* values, uint32_t n);
  void DataWriteBuff8(const uint8_t* buf, uint32_t n);
  void DataWriteBuff16(const uint16_t* buf, uint32_t n);
  // Hardware compare: the socket mask of mismatches over all units.
  uint16_t DataCompareBuff8(const uint8_t* buf, uint32_t n);
  uint16_t DataCompareBuff16(const uint16_t* buf, uint32_t n);
  // Counting compare: sockets with more than maxBits differing bits; out[s] (when given) = unit index at which
  // socket s went over | count << 24, other entries untouched.
  uint16_t DataCompareBuff8(const uint8_t* buf, uint32_t n, int maxBits, uint32_t* out);
  uint16_t DataCompareBuff16(const uint16_t* buf, uint32_t n, int maxBits, uint32_t* out);
  // Legacy mode only: drives value onto the data lines, or reads them once.
  void SetDataPins(uint16_t value, bool drive);

  void ExtPinEnable(bool on);
  void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, uint8_t value);
  bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_FpgaRevision >= 5; }
  bool SpeedUpInstalled() const { return m_bSpeedUp; }
  bool LegacyMode() const { return m_bLegacy; }

  // Back to the FPGA's default state; a step that fails is written to the debug channel, nothing is raised.
  void RestoreHWDefaults();
  [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg);

  // Sequence machine.
  void SM_InitNandParameters(const NAND_API_PARMS* parms);
  void SetFPGADefaults();
  void SM_Clear();
  void SM_SetNandAddr(const uint32_t words[5], bool second);
  void CopyData2BRAM(const uint8_t* src, bool second, uint32_t length);
  void SM_DataWriteBuff8(uint32_t count, bool second);
  int SM_DataCompareBuff8(uint32_t count, bool second, bool interleaved);
  // Status byte: 0 done; bits 0..3 sockets that differed (compare); bits 4..7 sockets that timed out
  // (program: the mask in both halves); 0xFF the machine itself failed.
  uint8_t SM_ProgData_GetResult();
  // A program run with interleaved verify: as SM_ProgData_GetResult, except that a socket whose page read back
  // differently is in bits 0..3 only, and *bit_errors gets the bit-error register (4 bits per socket), both taken
  // before the reset pulse clears them (0 when the run passed).
  uint8_t SM_ProgVerData_GetResult(uint32_t* bit_errors);
  uint8_t SM_VerData_GetResult();
  void SM_SetSwitchMask();
  void SM_ResetSwitchMask();
  void SM_SetInterleavedVerify(bool on);

  // FPGA self-tests (run by Initialize on the accelerated FPGA); raise 32 on failure.
  void FPGARegisterTest();
  void FPGATest_BRAM();

  // Members in their fixed order (the object lives in a pseudo-heap block of its own size).
  volatile uint16_t* m_SingleSktPort;
  volatile uint16_t* m_GangSktPort;
  volatile uint16_t* m_CompareValuePort;
  volatile uint32_t* m_BusCtrlReg;
  volatile uint16_t* m_SktValueReg[4];
  volatile uint16_t* m_SktDataReg[4];
  volatile uint16_t* m_SktValueEnableReg;
  volatile uint16_t* m_NandModeReg;
  volatile uint16_t* m_PinModeReg;
  volatile uint32_t* m_PinCtrlReg;
  volatile uint16_t* m_PinCtrl2Reg;
  volatile uint16_t* m_SktModeReg;
  volatile uint32_t* m_EXT_PIN_REG;
  volatile uint32_t* m_DATA_BRAM;
  volatile uint32_t* m_ADDR_BRAM;
  volatile uint32_t* m_DATA_BRAM2;
  volatile uint32_t* m_SM_CTRL_REG;
  volatile uint32_t* m_SM_COUNT_REG;
  volatile uint32_t* m_SM_START_ADDR_REG;
  volatile uint32_t* m_SM_SWITCH_MASK1_REG;
  volatile uint32_t* m_SM_SWITCH_MASK2_REG;
  volatile uint32_t* m_SM_SWITCH_MASK3_REG;
  volatile uint32_t* m_SM_PIN_MODE_REG;
  volatile uint32_t* m_SM_COMP_Q_REG;
  volatile uint32_t* m_SM_BITERR_REG;
  volatile uint32_t* m_SM_BUSYWAIT_REG;
  uint32_t m_DataMask;
  uint32_t m_CtrlPinMask;
  uint32_t m_OeWeFlags;  // bit 0: standard read-enable pin; bit 1: standard write-enable pin
  uint32_t m_AleMask;
  uint32_t m_CleMask;
  uint32_t m_SecondBufOffset;
  FlashProgAPI* m_flashapi_p;
  bool m_bLegacy;
  bool m_bSpeedUp;
  uint16_t m_FpgaVersion;
  uint8_t m_FpgaRevision;
  PIN_NAME_E m_pinCE;
  PIN_NAME_E m_pinWE;
  PIN_NAME_E m_pinOE;
  PIN_NAME_E m_pinALE;
  PIN_NAME_E m_pinCLE;

 protected:
  NANDHardwareAPI();

 private:
  [[noreturn]] void Raise(uint32_t code, uint16_t line, const char* msg);
  void ClassifyVersion();
  void InitLegacyPins();
  void InitStandardPins();
  bool IsAccelerated() const {
    return m_FpgaVersion == kVersionAccelerated || m_FpgaVersion == kVersionAccelerated2;
  }
  // Non-raising forms for the restore path: NULL when done, else what failed.
  const char* SM_ClearCheck();
  const char* RestoreAccessWaitStates();
  void SmResetPulse();
  uint8_t ProgramResult(uint32_t* bit_errors);  // bit_errors null: no interleaved verify
  volatile uint32_t* SecondBuffer() const;
  uint32_t PageBufferBytes() const;
};
