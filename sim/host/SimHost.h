// The simulated host application: implements the programming interface and records every call in order.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ProgAPI.h"
#include "sim/VirtualClock.h"
#include "sim/host/MappedFile.h"
#include "sim/hw/FpgaModel.h"

namespace sim {

// Kinds of recorded host events. arg0..arg3 hold the call's numeric arguments in order unless noted.
enum class HostEventKind : uint32_t {
  kSupplyLevelSet,        // arg0 supply (1..3), arg1 level, arg2 apply
  kPinLevelSet,           // pin, level, a, b
  kSysEvtChk,             // result
  kPinModeSet,            // pin, type, idle level
  kDelayUs,               // us
  kDelayMs,               // ms
  kAuxBaseAddrGet,        // result
  kGangSktBaseAddrGet,    // ptr
  kCompareValueAddrGet,   // ptr
  kCompareMaskAddrGet,    // ptr
  kSysTextGet,            // index; text = answer
  kSysFlagGet,            // index; result
  kSingleSktBaseAddrGet,  // ptr
  kBusSetupSet,           // setup
  kDutFailReport,         // op, mask, address, data; result = answer
  kSectorSelectedGet,     // kind, block; result
  kSectorSelectSet,       // kind, block, selected
  kBusTimingSet,          // timing
  kMemAlloc,              // bytes; ptr (null when refused)
  kMemFree,               // ptr
  kParamGet,              // name; result found, arg0 value handed out
  kParamTextGet,          // name; result found, text copied
  kEvtLogPost,            // text
  kPinValidChk,           // pin; result
  kExceptionThrow,        // code, line; file, text = message
  kSocketStateSet,        // state, socket
  kCurrentOpGet,          // result = op word
  kSocketStateGet,        // socket; result
  kWorkspaceGet,          // result size; ptr
  kImageBufGet,           // addr, count; result copied; ptr buffer
  kRegisterAddrGet,       // index; ptr
  kScanSwitchSet,         // on
  kPowerSwitchSet,        // on
  kSectorSelectCommit,    //
  kOperationBegin,        // name
  kOperationEnd,          // name; arg0 raised, arg1 code, arg2 line; result value; file, text = message
  kHostFault,             // text: what the module did wrong towards the host
  kCount
};
const char* HostEventKindName(HostEventKind kind);

struct HostEvent {
  HostEventKind kind = HostEventKind::kHostFault;
  uint64_t time_us = 0;
  uint32_t arg0 = 0, arg1 = 0, arg2 = 0, arg3 = 0;
  int64_t result = 0;
  uintptr_t ptr = 0;
  std::string name;
  std::string text;
  std::string file;
};

struct FailReport {
  AlgorithmTypes::DEV_OP_E op;
  uint8_t mask;
  uint32_t address;
  uint16_t data;
  uint8_t answer;
  uint64_t time_us;
};

struct HostError {
  uint32_t code;
  uint16_t line;
  std::string file;
  std::string message;
  bool has_message;
};

// The outcome of one algorithm operation run through SimHost::Call.
struct CallResult {
  bool raised = false;
  int64_t value = 0;  // the operation's answer (bool as 0/1) when it returned
  uint32_t code = 0;
  uint16_t line = 0;
  std::string file;
  std::string message;
  bool has_message = false;
  bool Ok() const { return !raised; }
};

struct OperationRecord {
  std::string name;
  CallResult result;
  uint64_t begin_us = 0;  // virtual time at the call and at its return
  uint64_t end_us = 0;
};

struct MemoryStats {
  uint64_t allocs = 0;   // granted
  uint64_t frees = 0;
  uint64_t refused = 0;
  uint64_t live_blocks = 0;
  uint64_t live_bytes = 0;
  uint64_t peak_blocks = 0;
  uint64_t peak_bytes = 0;
};

struct PinLevelState {
  uint32_t level, a, b;
};
struct PinModeState {
  uint32_t type, idle_level;
};

class SimHost : public FlashProgAPI {
 public:
  static constexpr uint32_t kDefaultBlocks = 16384;
  // Holds the 170 blocks of 64 x 2112 bytes that the largest cache of table blocks takes; allocated at first use.
  static constexpr uint32_t kWorkspaceBytes = 24u << 20;
  static constexpr uint32_t kSysTextImageSize = 0x12;
  static constexpr uint32_t kSysFlagDefaultOn = 8;
  static constexpr uint32_t kDefaultAuxBase = 0xFA410000u;
  static constexpr uint8_t kAllocFill = 0xA5;  // fresh blocks and the workspace hold this, not zeros

  SimHost(VirtualClock& clock, FpgaModel& fpga);
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;
  ~SimHost() override;  // frees whatever the module left allocated

  // ---- FlashProgAPI ----
  void Supply1LevelSet(uint16_t level, uint32_t apply) override { SupplySet(1, level, apply); }
  void Supply2LevelSet(uint16_t level, uint32_t apply) override { SupplySet(2, level, apply); }
  void Supply3LevelSet(uint16_t level, uint32_t apply) override { SupplySet(3, level, apply); }
  void PinLevelSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) override;
  int SysEvtChk() override;
  void PinModeSet(uint32_t pin, uint32_t pin_type, uint32_t idle_level) override;
  void DelayUS(uint32_t us) override;
  void DelayMS(uint32_t ms) override;
  uint32_t AuxBaseAddrGet() override;
  uintptr_t GangSktBaseAddrGet() override;
  uintptr_t CompareValueAddrGet() override;
  uintptr_t CompareMaskAddrGet() override;
  const char* SysTextGet(uint32_t index) override;
  bool SysFlagGet(uint32_t index) override;
  uintptr_t SingleSktBaseAddrGet() override;
  void BusSetupSet(uint32_t setup) override;
  uint8_t DutFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address, uint16_t data) override;
  bool SectorSelectedGet(uint32_t kind, uint32_t block) override;
  void SectorSelectSet(uint32_t kind, uint32_t block, uint32_t selected) override;
  void BusTimingSet(uint32_t timing) override;
  void* MemAlloc(uint32_t bytes) override;
  void MemFree(void* block) override;
  bool ParamGet(const char* name, uint32_t* value) override;
  bool ParamTextGet(const char* name, char** text) override;
  void EvtLogPost(const char* line) override;
  int PinValidChk(uint32_t pin) override;
  [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* message) override;
  void SocketStateSet(uint32_t state, uint32_t socket) override;
  const HostCurrentOp* CurrentOpGet() override;
  int SocketStateGet(uint32_t socket) override;
  uint32_t WorkspaceGet(uint8_t** area) override;
  uint32_t ImageBufGet(uint32_t addr, uint8_t** buf, uint32_t count) override;
  uintptr_t RegisterAddrGet(uint32_t index) override;
  void ScanSwitchSet(uint32_t on) override;
  void PowerSwitchSet(uint32_t on) override;
  void SectorSelectCommit() override;

  // ---- Running operations ----
  // Runs one algorithm operation; catches only the host's error type. fn returns void, bool or an integer.
  template <class F>
  CallResult Call(const char* op_name, F&& fn);

  // ---- What the host saw ----
  const std::vector<HostEvent>& Events() const { return m_events; }
  std::vector<HostEvent> EventsOf(HostEventKind kind) const;
  uint64_t CountOf(HostEventKind kind) const { return m_counts[static_cast<size_t>(kind)]; }
  // Kinds not recorded are still counted (for long jobs: delays, selection queries).
  void SetRecorded(HostEventKind kind, bool recorded) { m_recorded[static_cast<size_t>(kind)] = recorded; }
  const std::vector<std::string>& EventLog() const { return m_event_log; }
  const std::vector<FailReport>& FailReports() const { return m_fail_reports; }
  const std::vector<HostError>& Errors() const { return m_errors; }  // ExceptionThrow calls
  const std::vector<OperationRecord>& Operations() const { return m_operations; }  // Call, in order
  const std::vector<std::string>& HostFaults() const { return m_host_faults; }
  void ClearRecords();  // events, counts, log, reports, errors, operations, faults; state stays
  // The records as one JSON object; extra_fields ("\"key\":value,...") are appended to it as they are.
  std::string ToJson(const std::string& extra_fields = std::string()) const;

  // ---- Parameters ----
  void SetParam(const std::string& name, uint32_t value) { m_params[name] = value; }
  void SetParamText(const std::string& name, const std::string& text) { m_param_texts[name] = text; }
  void RemoveParam(const std::string& name);  // both the number and the text

  // ---- Failure reports and sockets ----
  void PushFailAnswer(uint8_t answer) { m_fail_answers.push_back(answer); }
  void SetDefaultFailAnswer(uint8_t answer) { m_default_fail_answer = answer; }
  size_t PendingFailAnswers() const { return m_fail_answers.size(); }
  static constexpr unsigned SocketToDut(uint32_t socket) { return 4u - socket; }  // socket 1..4

  // ---- Selections (kind 0 erase, kind 1 program/verify/blank/OTP) ----
  void SetBlockCount(uint32_t blocks);  // resets both kinds to all selected
  uint32_t BlockCount() const { return m_blocks; }
  void SelectAll(uint32_t kind, bool selected);
  void Select(uint32_t kind, uint32_t block, bool selected);
  bool IsSelected(uint32_t kind, uint32_t block) const;
  uint32_t SelectedCount(uint32_t kind) const;
  // The selection as the host made it (SetBlockCount, SelectAll, Select), whatever the module set since.
  bool HostSelected(uint32_t kind, uint32_t block) const;
  uint64_t CommitCount() const { return m_commits; }
  // The blocks the module asked about (SectorSelectedGet) since ClearAsked, by kind; granted: answered
  // selected at least once.
  void ClearAsked();
  bool Asked(uint32_t kind, uint32_t block) const { return Bit(m_asked, kind, block); }
  bool Granted(uint32_t kind, uint32_t block) const { return Bit(m_granted, kind, block); }
  // Called with every SectorSelectedGet (kind, block, answer), e.g. for a progress display.
  void SetSelectionListener(std::function<void(uint32_t, uint32_t, bool)> listener) {
    m_selection_listener = std::move(listener);
  }

  // ---- Memory ----
  MemoryStats Memory() const { return m_mem; }
  uint64_t LiveBlocks() const { return m_mem.live_blocks; }
  uint64_t LiveBytes() const { return m_mem.live_bytes; }
  void RefuseAllocCall(uint64_t n) { m_refuse_calls.insert(n); }  // the n-th MemAlloc call, from 1
  void RefuseAllocFrom(uint64_t n) { m_refuse_from = n; }         // every call from the n-th on
  void RefuseAllocAbove(uint32_t bytes) { m_refuse_above = bytes; }
  void ClearAllocRefusals();
  uint64_t AllocCalls() const { return m_alloc_calls; }

  // ---- Image: its bytes, or a file mapped (MapImage); ImageBufGet reads them and, up to the image range, 0xFF
  // after them (on the programmer the device's image range; by default the image's own size). System text 0x12
  // is the image's size. ----
  void SetImage(std::vector<uint8_t> image);
  bool MapImage(const std::string& path, std::string* error);  // false with a one-line message
  const std::vector<uint8_t>& Image() const { return m_image; }  // SetImage's bytes; empty for a mapped image
  const uint8_t* ImageData() const { return m_image_data; }
  uint64_t ImageSize() const { return m_image_size; }
  void SetImageRange(uint64_t bytes) { m_image_range = bytes; }
  uint64_t ImageRange() const { return m_image_range > m_image_size ? m_image_range : m_image_size; }
  // A mapped image lets go of the memory of these bytes (they read from the file again); else nothing.
  void ReleaseImage(uint64_t offset, uint64_t bytes) const { m_image_file.Release(offset, bytes); }

  // ---- Workspace, current operation, system ----
  uint8_t* Workspace();
  void SetCurrentOp(uint32_t op) { m_current_op.op = op; }
  void StopAfterChecks(uint64_t checks) { m_stop_after = checks; }  // SysEvtChk answers nonzero after these
  void ClearStop() { m_stop_after.reset(); }
  uint64_t EventChecks() const { return m_evt_checks; }  // SysEvtChk calls so far
  bool StopAnswered() const { return m_stop_after && m_evt_checks > *m_stop_after; }  // a check answered stop
  void SetSysFlag(uint32_t index, bool value) { m_sys_flags[index] = value; }
  void SetPinValidAnswer(int answer) { m_pin_valid = answer; }
  void SetPinValidAnswerFor(uint32_t pin, int answer) { m_pin_valid_for[pin] = answer; }
  void SetAuxBase(uint32_t addr) { m_aux_base = addr; }

  // ---- Latest settings ----
  std::optional<uint16_t> SupplyLevel(unsigned supply) const;
  std::optional<uint32_t> SupplyApplied(unsigned supply) const;
  std::optional<PinLevelState> PinLevel(uint32_t pin) const;
  std::optional<PinModeState> PinMode(uint32_t pin) const;
  std::optional<uint32_t> BusSetup() const { return m_bus_setup; }
  std::optional<uint32_t> BusTiming() const { return m_bus_timing; }
  std::optional<uint32_t> ScanSwitch() const { return m_scan_switch; }
  std::optional<uint32_t> PowerSwitch() const { return m_power_switch; }
  // Called when the socket power is switched (the chips see it).
  void SetPowerListener(std::function<void(bool)> listener) { m_power_listener = std::move(listener); }

 private:
  struct Block {
    uint32_t bytes;
    uint64_t alloc_number;
  };

  HostEvent Event(HostEventKind kind) const;
  void Record(HostEvent event);
  void HostFault(const std::string& what);
  void SupplySet(unsigned supply, uint16_t level, uint32_t apply);
  bool SelectionArgsOk(const char* op, uint32_t kind, uint32_t block);
  static bool Bit(const std::array<std::vector<bool>, 2>& bits, uint32_t kind, uint32_t block) {
    return kind < bits.size() && block < bits[kind].size() && bits[kind][block];
  }
  bool SocketOk(const char* op, uint32_t socket);
  void BeginOperation(const char* op_name);
  void EndOperation(const char* op_name, const CallResult& result, uint64_t begin_us);
  static CallResult FromError(const FlashProgAPIError& error);

  VirtualClock& m_clock;
  FpgaModel& m_fpga;

  std::vector<HostEvent> m_events;
  std::array<uint64_t, static_cast<size_t>(HostEventKind::kCount)> m_counts{};
  std::array<bool, static_cast<size_t>(HostEventKind::kCount)> m_recorded{};
  std::vector<std::string> m_event_log;
  std::vector<FailReport> m_fail_reports;
  std::vector<HostError> m_errors;
  std::vector<std::string> m_host_faults;
  std::vector<OperationRecord> m_operations;

  std::map<std::string, uint32_t> m_params;
  std::map<std::string, std::string> m_param_texts;

  std::deque<uint8_t> m_fail_answers;
  uint8_t m_default_fail_answer = 1;

  uint32_t m_blocks = kDefaultBlocks;
  std::array<std::vector<bool>, 2> m_selected;
  std::array<std::vector<bool>, 2> m_host_selected;
  std::array<std::vector<bool>, 2> m_asked;
  std::array<std::vector<bool>, 2> m_granted;
  uint64_t m_commits = 0;
  std::function<void(uint32_t, uint32_t, bool)> m_selection_listener;

  std::map<void*, Block> m_live;
  std::set<void*> m_freed;
  MemoryStats m_mem;
  uint64_t m_alloc_calls = 0;
  std::set<uint64_t> m_refuse_calls;
  std::optional<uint64_t> m_refuse_from;
  std::optional<uint32_t> m_refuse_above;

  std::vector<uint8_t> m_image;  // SetImage's bytes
  MappedFile m_image_file;       // MapImage's file
  const uint8_t* m_image_data = nullptr;
  uint64_t m_image_size = 0;
  uint64_t m_image_range = 0;
  std::string m_image_size_text = "0";
  std::vector<uint8_t> m_workspace;
  HostCurrentOp m_current_op{};
  uint64_t m_evt_checks = 0;
  std::optional<uint64_t> m_stop_after;
  std::map<uint32_t, bool> m_sys_flags;
  int m_pin_valid = 1;
  std::map<uint32_t, int> m_pin_valid_for;
  uint32_t m_aux_base = kDefaultAuxBase;

  std::array<std::optional<uint16_t>, 3> m_supply_level;
  std::array<std::optional<uint32_t>, 3> m_supply_apply;
  std::map<uint32_t, PinLevelState> m_pin_levels;
  std::map<uint32_t, PinModeState> m_pin_modes;
  std::optional<uint32_t> m_bus_setup, m_bus_timing, m_scan_switch, m_power_switch;
  std::function<void(bool)> m_power_listener;
};

template <class F>
CallResult SimHost::Call(const char* op_name, F&& fn) {
  CallResult result;
  const uint64_t begin_us = m_clock.NowUs();
  BeginOperation(op_name);
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F&&>>) {
      std::forward<F>(fn)();
    } else {
      result.value = static_cast<int64_t>(std::forward<F>(fn)());
    }
  } catch (const FlashProgAPIError& error) {
    result = FromError(error);
  }
  EndOperation(op_name, result, begin_us);
  return result;
}

}  // namespace sim
