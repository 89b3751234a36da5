// The host programming interface: one object handed to the module by the host.
// The host calls nothing here; the module calls these operations by their position in the table.
#pragma once
#include <cstdint>

#include "AlgorithmTypes.h"

// What FlashProgAPI::ExceptionThrow raises: copies of the code, line, file and message.
class FlashProgAPIError {
 public:
  // Both texts are copied into the object, so the caller's buffers may go away while the exception
  // travels; ClassifyVersion, for one, passes a message built in a local array.
  FlashProgAPIError(uint32_t code, uint16_t line, const char* file, const char* message);
  uint32_t Code() const { return m_code; }
  uint16_t Line() const { return m_line; }
  const char* File() const { return m_file; }
  const char* Message() const { return m_message; }  // "" when raised without a message
  // Tells a null message from an empty one, since Message() returns "" for both.
  bool HasMessage() const { return m_has_message; }

 private:
  uint32_t m_code;
  uint16_t m_line;
  bool m_has_message;
  // Holds at most 99 characters plus the terminating zero.
  char m_file[100];
  // Holds at most 511 characters plus the terminating zero.
  char m_message[512];
};

// m_file() and m_message() fill both arrays with zeros before the loops run. The loops copy no
// terminator and rely on those zeros to end the text. A null pointer leaves its array as "".
inline FlashProgAPIError::FlashProgAPIError(uint32_t code, uint16_t line, const char* file, const char* message)
    : m_code(code), m_line(line), m_has_message(message != nullptr), m_file(), m_message() {
  // Stopping at i + 1 < sizeof keeps the last element zero: a 150-character name is cut to its
  // first 99 characters, and m_file[99] stays '\0'.
  for (unsigned i = 0; file != nullptr && file[i] != '\0' && i + 1 < sizeof m_file; ++i) m_file[i] = file[i];
  for (unsigned i = 0; message != nullptr && message[i] != '\0' && i + 1 < sizeof m_message; ++i)
    m_message[i] = message[i];
}

// The host's current operation record (CurrentOpGet); the module reads the first word only.
struct HostCurrentOp {
  uint32_t op;  // 3 program, 10 verify, 13 read
  uint32_t host[3];
};
constexpr uint32_t kHostOpProgram = 3;
constexpr uint32_t kHostOpVerify = 10;
constexpr uint32_t kHostOpRead = 13;

// Table positions 0 and 1: the destructor.
class ProgAPI {
 public:
  // Under the Itanium C++ ABI a virtual destructor takes two table entries, which is why the first
  // operation of the derived class is number 2. Making it non-virtual would move the later
  // entries.
  virtual ~ProgAPI() {}
};

// The declaration order is the binary contract. Adding, removing or reordering a virtual method
// moves the entries after it, and calls then reach the wrong host operation with no compile error.
// Overloading a name can also disturb the order on some compilers, so each position keeps its own
// name.
class FlashProgAPI : public ProgAPI {
 public:
  // Reserved entries have empty bodies and exist to hold their position; they must stay virtual
  // and stay in place.
  virtual void Reserved02() {}                                                       // 2
  virtual void Reserved03() {}                                                       // 3
  virtual void Supply1LevelSet(uint16_t level, uint32_t apply) = 0;                  // 4
  virtual void Supply2LevelSet(uint16_t level, uint32_t apply) = 0;                  // 5
  virtual void Supply3LevelSet(uint16_t level, uint32_t apply) = 0;                  // 6
  virtual void Reserved07() {}                                                       // 7
  // The NAND driver passes 0 for both a and b.
  virtual void PinLevelSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) = 0;  // 8
  virtual int SysEvtChk() = 0;                                                       // 9
  virtual void Reserved10() {}                                                       // 10
  virtual void Reserved11() {}                                                       // 11
  // The NAND driver passes type 1 for CE, ALE and CLE and type 4 for WE and OE. The idle level is
  // 1 for CE, WE and OE and 0 for the two latch enables.
  virtual void PinModeSet(uint32_t pin, uint32_t pin_type, uint32_t idle_level) = 0;  // 12
  virtual void DelayUS(uint32_t us) = 0;                                             // 13
  virtual void DelayMS(uint32_t ms) = 0;                                             // 14
  virtual uint32_t AuxBaseAddrGet() = 0;                                             // 15
  // The NAND driver uses this address as a 16-bit port: writes carry bus data, and a read after
  // loading the compare value returns one mismatch flag per socket.
  virtual uintptr_t GangSktBaseAddrGet() = 0;                                        // 16
  // The expected value goes to this port before the gang port is read; see DataCompareBuff16.
  virtual uintptr_t CompareValueAddrGet() = 0;                                       // 17
  virtual uintptr_t CompareMaskAddrGet() = 0;                                        // 18
  virtual const char* SysTextGet(uint32_t index) = 0;                                // 19
  virtual bool SysFlagGet(uint32_t index) = 0;                                       // 20
  virtual uintptr_t SingleSktBaseAddrGet() = 0;                                      // 21
  virtual void BusSetupSet(uint32_t setup) = 0;                                      // 22
  virtual uint8_t DutFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address,
                                uint16_t data) = 0;                                  // 23
  virtual void Reserved24() {}                                                       // 24
  virtual void Reserved25() {}                                                       // 25
  virtual bool SectorSelectedGet(uint32_t kind, uint32_t block) = 0;                 // 26
  virtual void SectorSelectSet(uint32_t kind, uint32_t block, uint32_t selected) = 0;  // 27
  virtual void BusTimingSet(uint32_t timing) = 0;                                    // 28
  virtual void Reserved29() {}                                                       // 29
  virtual void* MemAlloc(uint32_t bytes) = 0;                                        // 30
  virtual void MemFree(void* block) = 0;                                             // 31
  virtual bool ParamGet(const char* name, uint32_t* value) = 0;                      // 32
  // *text points to the caller's buffer of kParamTextBufSize bytes; the host copies the text into it.
  virtual bool ParamTextGet(const char* name, char** text) = 0;                      // 33
  // The NAND driver passes text from a stack buffer, so the pointer is good only for the duration
  // of the call.
  virtual void EvtLogPost(const char* line) = 0;                                     // 34
  virtual int PinValidChk(uint32_t pin) = 0;                                         // 35
  // Callers depend on this not returning: they have no break or return after it, and a host
  // implementation that came back would be undefined behaviour.
  [[noreturn]] virtual void ExceptionThrow(uint32_t code, uint16_t line, const char* file,
                                           const char* message) = 0;                 // 36
  virtual void SocketStateSet(uint32_t state, uint32_t socket) = 0;                  // 37
  virtual void Reserved38() {}                                                       // 38
  virtual const HostCurrentOp* CurrentOpGet() = 0;                                   // 39
  virtual int SocketStateGet(uint32_t socket) = 0;                                   // 40
  virtual void Reserved41() {}                                                       // 41
  virtual void Reserved42() {}                                                       // 42
  virtual uint32_t WorkspaceGet(uint8_t** area) = 0;                                 // 43: size of the area
  // Copies count image bytes from image address addr into the buffer *buf; returns the bytes copied.
  virtual uint32_t ImageBufGet(uint32_t addr, uint8_t** buf, uint32_t count) = 0;    // 44
  virtual void Reserved45() {}                                                       // 45
  virtual void Reserved46() {}                                                       // 46
  virtual void Reserved47() {}                                                       // 47
  virtual void Reserved48() {}                                                       // 48
  virtual void Reserved49() {}                                                       // 49
  virtual void Reserved50() {}                                                       // 50
  virtual void Reserved51() {}                                                       // 51
  virtual void Reserved52() {}                                                       // 52
  virtual void Reserved53() {}                                                       // 53
  // The index is one of the fpga:: register numbers. The driver reaches the per-socket registers
  // as SKT_VALUE_REG0 + s and SKT_DATA_REG0 + s, so those numbers must be consecutive for s = 0 to
  // 3.
  virtual uintptr_t RegisterAddrGet(uint32_t index) = 0;                             // 54
  virtual void Reserved55() {}                                                       // 55
  virtual void Reserved56() {}                                                       // 56
  virtual void Reserved57() {}                                                       // 57
  virtual void Reserved58() {}                                                       // 58
  virtual void Reserved59() {}                                                       // 59
  virtual void Reserved60() {}                                                       // 60
  virtual void ScanSwitchSet(uint32_t on) = 0;                                       // 61
  virtual void PowerSwitchSet(uint32_t on) = 0;                                      // 62
  virtual void Reserved63() {}                                                       // 63
  virtual void SectorSelectCommit() = 0;                                             // 64
};

// ParamTextGet is not told the buffer size, so a caller's buffer must have at least this many
// bytes.
constexpr unsigned kParamTextBufSize = 257;

// Socket state codes of SocketStateSet.
constexpr uint32_t kSocketEnable = 1;
constexpr uint32_t kSocketDisable = 4;
// SectorSelectSet / SectorSelectedGet kinds.
constexpr uint32_t kSelectErase = 0;
constexpr uint32_t kSelectProgram = 1;
