// Platform services wrapper: host API registration, FPGA register bits, pseudo-heap, errors and log.
#pragma once
#include <cstddef>
#include <cstdint>

#include "AlgorithmTypes.h"
#include "ProgAPI.h"

class LM_Phapi {
 public:
  // Error codes raised by the wrapper.
  static constexpr uint32_t kErrHeap = 0x1f;
  static constexpr uint32_t kErrBoard = 37;
  static constexpr uint32_t kErrRange = 39;
  // Pseudo-heap geometry.
  static constexpr size_t kHeapBytes = 14336;
  static constexpr unsigned kMaxBlocks = 13;
  static constexpr size_t kGranule = sizeof(void*) < 4 ? 4 : sizeof(void*);  // 4 on the 32-bit target

  static void LMRegisterAPI(FlashProgAPI* api);
  static FlashProgAPI* RegisteredAPI() { return m_flashapi_p; }
  static bool IsInitialized() { return m_initialized; }

  void Initialize();
  void EnsureInitialized() {
    if (!m_initialized) Initialize();
  }
  // Back to the state after static initialisation (the module's start-up).
  void ResetDefaults();

  static void* AlignedBufGet(size_t size);
  static void AlignedBufFree(void* ptr);
  static unsigned AlignedBufCount() { return pKVCurPtrNum; }
  static uintptr_t AlignedBufBase() { return pKvElements[0]; }

  static void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg);

  uint16_t ActiveDUTMaskGet();
  uint16_t ActiveSocketMaskGet();
  bool ActiveReadDUTGet(uint16_t* dut);
  bool ActiveReadSocketGet(uint16_t* socket);
  void SetSingleSktMode(uint16_t dut);
  void SetGangSktMode(uint16_t mask);
  void EnableHWByteSwap(bool on);
  void EnableAddressShift(bool on);
  void Set32BitAddressShift(int mode);
  void SetNandLegacyMode(bool on);
  void SetGNGWSBit(bool on);
  void ScopePinSet(bool on);
  void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
  uint16_t FPGAVerGet();
  void SetFPGAAccessWS(int ws);
  uintptr_t SingleSktBaseAddrGet();
  uintptr_t GangSktBaseAddrGet();
  uint32_t ClockMS();

  int BoardType() const { return m_board_type; }
  int DefaultWaitStates() const { return m_default_ws; }
  bool DebugToEvtLog() const { return m_debug_to_evtlog; }

 private:
  static bool m_initialized;
  static FlashProgAPI* m_flashapi_p;

  static uint8_t KvHeapBuff[kHeapBytes];
  static uintptr_t pKvElements[kMaxBlocks + 1];
  static unsigned pKVCurPtrNum;

  int m_default_ws = 8;
  int m_board_type = 0;
  volatile uint16_t* m_skt_ctrl_reg_p = nullptr;
  volatile uint16_t* m_skt_mode_reg_p = nullptr;
  volatile uint32_t* m_pin_ctrl_reg_p = nullptr;
  volatile uint32_t* m_pin_mode_reg_p = nullptr;
  volatile uint16_t* m_nand_mode_reg_p = nullptr;
  volatile uint32_t* m_fpga_ver_reg_p = nullptr;
  volatile uint16_t* m_scope_pin_reg_p = nullptr;
  uintptr_t m_single_skt_base = 0;
  uintptr_t m_gang_skt_base = 0;
  uintptr_t m_cmp_value_reg_p = 0;
  uintptr_t m_cmp_mask_reg_p = 0;
  bool m_debug_to_evtlog = false;
  uint32_t m_clock_last_us = 0;
  uint32_t m_clock_wrap_ms = 0;
};

extern LM_Phapi theLM_Phapi;

// Raises an error through the registered host API (after lazy set-up); does not return.
[[noreturn]] void ExcErrorMsg(uint32_t code, uint16_t line, const char* file, const char* msg);
// Formats trace output: to the event log when "Debug Messages in Eventlog" is set, else the debug channel.
void wq_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Posts a text of one or more lines to the event log, lines cut into pieces of 85 characters.
void Post2EvtLog(const char* text);

uint16_t ActiveDUTMaskGet();
uint16_t ActiveSocketMaskGet();
void ScopePinSet(bool on);
uintptr_t SingleSktBaseAddrGet();
uintptr_t GangSktBaseAddrGet();
int SysEvtChk();

// Allocation debug list.
void AddMallocInfo(const void* ptr, uint32_t line, const char* file);
void RemoveMallocInfo(const void* ptr);
void DumpMallocInfo();
unsigned MallocInfoCount();
