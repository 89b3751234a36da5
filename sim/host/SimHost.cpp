/*
 * Plays the host for the module: it answers calls from settings made beforehand, applies their
 * effects to the virtual clock, the FPGA model or its own state, and keeps a record of them. A
 * call typically builds a HostEvent, which stamps the current virtual time, fills it in and hands
 * it to Record. Misuse such as a bad index or a null pointer does not stop the run: HostFault
 * notes it and the call returns. ExceptionThrow leaves by throwing instead, and FromError turns
 * such an exception into a CallResult.
 */
#include "sim/host/SimHost.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>


namespace sim {
namespace {

// Indexed by the value of HostEventKind, so the order must be that of the enum. The assertion
// below notices a missing name but not two names swapped.
const char* const kKindNames[] = {
    "SupplyLevelSet",     "PinLevelSet",       "SysEvtChk",        "PinModeSet",
    "DelayUS",            "DelayMS",           "AuxBaseAddrGet",   "GangSktBaseAddrGet",
    "CompareValueAddrGet", "CompareMaskAddrGet", "SysTextGet",      "SysFlagGet",
    "SingleSktBaseAddrGet", "BusSetupSet",      "DutFailReport",    "SectorSelectedGet",
    "SectorSelectSet",    "BusTimingSet",      "MemAlloc",         "MemFree",
    "ParamGet",           "ParamTextGet",      "EvtLogPost",       "PinValidChk",
    "ExceptionThrow",     "SocketStateSet",    "CurrentOpGet",     "SocketStateGet",
    "WorkspaceGet",       "ImageBufGet",       "RegisterAddrGet",  "ScanSwitchSet",
    "PowerSwitchSet",     "SectorSelectCommit", "OperationBegin",  "OperationEnd",
    "HostFault",
};
static_assert(sizeof kKindNames / sizeof kKindNames[0] == static_cast<size_t>(HostEventKind::kCount),
              "one name per event kind");

std::string OrNull(const char* text) { return text != nullptr ? std::string(text) : std::string("(null)"); }

}  // namespace

const char* HostEventKindName(HostEventKind kind) {
  const size_t index = static_cast<size_t>(kind);
  return index < static_cast<size_t>(HostEventKind::kCount) ? kKindNames[index] : "?";
}

SimHost::SimHost(VirtualClock& clock, FpgaModel& fpga)
    : m_clock(clock), m_fpga(fpga) {
  // All event kinds are recorded at first, and SetBlockCount gives the selections their size
  // before any call can index them.
  m_recorded.fill(true);
  m_sys_flags[kSysFlagDefaultOn] = true;
  SetBlockCount(kDefaultBlocks);
}

SimHost::~SimHost() {
  // Blocks the module never freed are released here; MemFree has already taken the others out of
  // m_live.
  for (auto& block : m_live) std::free(block.first);
}

// ---- Recording ----

HostEvent SimHost::Event(HostEventKind kind) const {
  HostEvent event;
  event.kind = kind;
  // The time is that of the event's creation, so an event built before a delay carries the time at
  // which the delay began.
  event.time_us = m_clock.NowUs();
  return event;
}

void SimHost::Record(HostEvent event) {
  const size_t index = static_cast<size_t>(event.kind);
  // The count rises even for a kind whose recording is off, so counts may exceed the number of
  // stored events. The index is taken before the event is moved away.
  ++m_counts[index];
  if (m_recorded[index]) m_events.push_back(std::move(event));
}

// Keeps the fault twice: in m_host_faults for a quick check, and among the events to show where in
// the sequence of calls it happened.
void SimHost::HostFault(const std::string& what) {
  m_host_faults.push_back(what);
  HostEvent event = Event(HostEventKind::kHostFault);
  event.text = what;
  Record(std::move(event));
}

std::vector<HostEvent> SimHost::EventsOf(HostEventKind kind) const {
  std::vector<HostEvent> out;
  for (const HostEvent& event : m_events)
    if (event.kind == kind) out.push_back(event);
  return out;
}

// Clears the records only. Levels, selections, parameters and live memory blocks stay, and
// m_evt_checks and m_alloc_calls run on, so limits counted in calls are not restarted by it.
void SimHost::ClearRecords() {
  m_events.clear();
  m_counts.fill(0);
  m_event_log.clear();
  m_fail_reports.clear();
  m_errors.clear();
  m_operations.clear();
  m_host_faults.clear();
}

void SimHost::BeginOperation(const char* op_name) {
  HostEvent event = Event(HostEventKind::kOperationBegin);
  event.name = OrNull(op_name);
  Record(std::move(event));
}

// The event carries the outcome in its general fields: arg0 tells whether an error was raised,
// arg1 its code and arg2 its line. The operation record keeps the whole result with its start and
// end times; the caller supplies the start.
void SimHost::EndOperation(const char* op_name, const CallResult& result, uint64_t begin_us) {
  HostEvent event = Event(HostEventKind::kOperationEnd);
  event.name = OrNull(op_name);
  event.arg0 = result.raised ? 1 : 0;
  event.arg1 = result.code;
  event.arg2 = result.line;
  event.result = result.value;
  event.file = result.file;
  event.text = result.message;
  Record(std::move(event));
  m_operations.push_back(OperationRecord{OrNull(op_name), result, begin_us, m_clock.NowUs()});
}

CallResult SimHost::FromError(const FlashProgAPIError& error) {
  CallResult result;
  result.raised = true;
  result.code = error.Code();
  result.line = error.Line();
  result.file = error.File();
  result.message = error.Message();
  // Kept apart from the text, so that an error thrown without a message differs from one with an
  // empty message.
  result.has_message = error.HasMessage();
  return result;
}

// ---- Supplies, pins, bus, switches, delays ----

void SimHost::SupplySet(unsigned supply, uint16_t level, uint32_t apply) {
  HostEvent event = Event(HostEventKind::kSupplyLevelSet);
  event.arg0 = supply;
  event.arg1 = level;
  event.arg2 = apply;
  Record(std::move(event));
  m_supply_level[supply - 1] = level;
  m_supply_apply[supply - 1] = apply;
}

std::optional<uint16_t> SimHost::SupplyLevel(unsigned supply) const {
  // Supplies are numbered from 1, so supply 3 sits in element 2. A number outside 1 to 3 gives no
  // value rather than an error.
  return supply >= 1 && supply <= 3 ? m_supply_level[supply - 1] : std::nullopt;
}

std::optional<uint32_t> SimHost::SupplyApplied(unsigned supply) const {
  return supply >= 1 && supply <= 3 ? m_supply_apply[supply - 1] : std::nullopt;
}

void SimHost::PinLevelSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) {
  HostEvent event = Event(HostEventKind::kPinLevelSet);
  event.arg0 = pin;
  event.arg1 = level;
  event.arg2 = a;
  event.arg3 = b;
  Record(std::move(event));
  m_pin_levels[pin] = PinLevelState{level, a, b};
  m_fpga.SetHostPinLevel(pin, level);  // the pin drivers sit on the FPGA; the bus model reads chip enables there
}

std::optional<PinLevelState> SimHost::PinLevel(uint32_t pin) const {
  auto it = m_pin_levels.find(pin);
  // A pin that was never set gives no value, which keeps it distinct from a pin set to level 0.
  if (it == m_pin_levels.end()) return std::nullopt;
  return it->second;
}

void SimHost::PinModeSet(uint32_t pin, uint32_t pin_type, uint32_t idle_level) {
  HostEvent event = Event(HostEventKind::kPinModeSet);
  event.arg0 = pin;
  event.arg1 = pin_type;
  event.arg2 = idle_level;
  Record(std::move(event));
  m_pin_modes[pin] = PinModeState{pin_type, idle_level};
}

std::optional<PinModeState> SimHost::PinMode(uint32_t pin) const {
  auto it = m_pin_modes.find(pin);
  if (it == m_pin_modes.end()) return std::nullopt;
  return it->second;
}

void SimHost::BusSetupSet(uint32_t setup) {
  HostEvent event = Event(HostEventKind::kBusSetupSet);
  event.arg0 = setup;
  Record(std::move(event));
  m_bus_setup = setup;
}

void SimHost::BusTimingSet(uint32_t timing) {
  HostEvent event = Event(HostEventKind::kBusTimingSet);
  event.arg0 = timing;
  Record(std::move(event));
  m_bus_timing = timing;
}

void SimHost::ScanSwitchSet(uint32_t on) {
  HostEvent event = Event(HostEventKind::kScanSwitchSet);
  event.arg0 = on;
  Record(std::move(event));
  m_scan_switch = on;
}

void SimHost::PowerSwitchSet(uint32_t on) {
  HostEvent event = Event(HostEventKind::kPowerSwitchSet);
  event.arg0 = on;
  Record(std::move(event));
  m_power_switch = on;
  // Any nonzero value means on. In a Programmer the listener flushes the bus and then passes the
  // state to each chip present, so the effect is complete when this call returns.
  if (m_power_listener) m_power_listener(on != 0);
}

void SimHost::DelayUS(uint32_t us) {
  HostEvent event = Event(HostEventKind::kDelayUs);
  event.arg0 = us;
  Record(std::move(event));
  // No real waiting takes place: the delay only moves the virtual clock.
  m_clock.AdvanceUs(us);
}

void SimHost::DelayMS(uint32_t ms) {
  HostEvent event = Event(HostEventKind::kDelayMs);
  event.arg0 = ms;
  Record(std::move(event));
  // Widened before the multiplication, since 5,000,000 ms is 5,000,000,000 us, more than 32 bits
  // hold.
  m_clock.AdvanceUs(static_cast<uint64_t>(ms) * 1000u);
}

int SimHost::PinValidChk(uint32_t pin) {
  auto it = m_pin_valid_for.find(pin);
  // An answer set for this pin goes before the general one in m_pin_valid.
  const int answer = it != m_pin_valid_for.end() ? it->second : m_pin_valid;
  HostEvent event = Event(HostEventKind::kPinValidChk);
  event.arg0 = pin;
  event.result = answer;
  Record(std::move(event));
  return answer;
}

// ---- System queries ----

int SimHost::SysEvtChk() {
  ++m_evt_checks;
  // The limit is the number of checks that still pass: with 3, checks one to three answer 0, and
  // the fourth and later ones answer 1. Without a limit the answer stays 0.
  const int answer = m_stop_after && m_evt_checks > *m_stop_after ? 1 : 0;
  HostEvent event = Event(HostEventKind::kSysEvtChk);
  event.result = answer;
  Record(std::move(event));
  return answer;
}

const char* SimHost::SysTextGet(uint32_t index) {
  // The size text belongs to this object and is rewritten by SetImage and MapImage, so the
  // returned pointer must not be kept across a change of image. Any other index gives an empty
  // text, without a fault.
  const char* answer = index == kSysTextImageSize ? m_image_size_text.c_str() : "";
  HostEvent event = Event(HostEventKind::kSysTextGet);
  event.arg0 = index;
  event.text = answer;
  Record(std::move(event));
  return answer;
}

bool SimHost::SysFlagGet(uint32_t index) {
  auto it = m_sys_flags.find(index);
  // A flag nobody has set reads as false, and looking it up adds no entry.
  const bool answer = it != m_sys_flags.end() && it->second;
  HostEvent event = Event(HostEventKind::kSysFlagGet);
  event.arg0 = index;
  event.result = answer ? 1 : 0;
  Record(std::move(event));
  return answer;
}

const HostCurrentOp* SimHost::CurrentOpGet() {
  HostEvent event = Event(HostEventKind::kCurrentOpGet);
  event.result = m_current_op.op;
  Record(std::move(event));
  // The caller gets a pointer to the member itself, so it sees later changes to the current
  // operation.
  return &m_current_op;
}

// ---- FPGA addresses ----

uint32_t SimHost::AuxBaseAddrGet() {
  HostEvent event = Event(HostEventKind::kAuxBaseAddrGet);
  event.result = m_aux_base;
  Record(std::move(event));
  return m_aux_base;
}

uintptr_t SimHost::GangSktBaseAddrGet() {
  HostEvent event = Event(HostEventKind::kGangSktBaseAddrGet);
  event.ptr = m_fpga.Addr(FpgaModel::kGangData);
  // Passed as a copy, not moved, because event.ptr is still read for the return value. The other
  // address queries do the same.
  Record(event);
  return event.ptr;
}

uintptr_t SimHost::SingleSktBaseAddrGet() {
  HostEvent event = Event(HostEventKind::kSingleSktBaseAddrGet);
  event.ptr = m_fpga.Addr(FpgaModel::kSingleData);
  Record(event);
  return event.ptr;
}

uintptr_t SimHost::CompareValueAddrGet() {
  HostEvent event = Event(HostEventKind::kCompareValueAddrGet);
  event.ptr = m_fpga.Addr(FpgaModel::kCompareValue);
  Record(event);
  return event.ptr;
}

uintptr_t SimHost::CompareMaskAddrGet() {
  HostEvent event = Event(HostEventKind::kCompareMaskAddrGet);
  event.ptr = m_fpga.Addr(FpgaModel::kCompareMask);
  Record(event);
  return event.ptr;
}

uintptr_t SimHost::RegisterAddrGet(uint32_t index) {
  HostEvent event = Event(HostEventKind::kRegisterAddrGet);
  event.arg0 = index;
  // An index past the last register leaves event.ptr at its default. The call itself is recorded
  // first and the fault after it.
  if (index < FpgaModel::kRegisterCount) event.ptr = m_fpga.RegisterAddr(index);
  Record(event);
  if (index >= FpgaModel::kRegisterCount) HostFault("RegisterAddrGet: no register " + std::to_string(index));
  return event.ptr;
}

// ---- Failure reports and sockets ----

uint8_t SimHost::DutFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dut_mask, uint32_t address, uint16_t data) {
  // Queued answers are used up one per report, in order; once the queue is empty, the default
  // answer applies.
  uint8_t answer = m_default_fail_answer;
  if (!m_fail_answers.empty()) {
    answer = m_fail_answers.front();
    m_fail_answers.pop_front();
  }
  HostEvent event = Event(HostEventKind::kDutFailReport);
  event.arg0 = op;
  event.arg1 = dut_mask;
  event.arg2 = address;
  event.arg3 = data;
  event.result = answer;
  Record(std::move(event));
  m_fail_reports.push_back(FailReport{op, dut_mask, address, data, answer, m_clock.NowUs()});
  // The DUTs named in the mask are disabled whatever the answer is: mask 0x5 turns off DUTs 0 and
  // 2. They stay off until something enables them again, such as SocketStateSet.
  for (unsigned dut = 0; dut < FpgaModel::kSockets; ++dut)
    if ((dut_mask & (1u << dut)) != 0) m_fpga.SetDutEnabled(dut, false);
  // There are four sockets, so the upper four bits name no DUT. They raise a fault, but the lower
  // bits have taken effect by then and the answer is still returned.
  if ((dut_mask & 0xF0u) != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "DutFailReport: DUT mask 0x%02X", static_cast<unsigned>(dut_mask));
    HostFault(text);
  }
  return answer;
}

bool SimHost::SocketOk(const char* op, uint32_t socket) {
  // Sockets count from 1, unlike DUTs, which count from 0, so socket 0 is refused.
  if (socket >= 1 && socket <= FpgaModel::kSockets) return true;
  HostFault(std::string(op) + ": no socket " + std::to_string(socket));
  return false;
}

void SimHost::SocketStateSet(uint32_t state, uint32_t socket) {
  HostEvent event = Event(HostEventKind::kSocketStateSet);
  event.arg0 = state;
  event.arg1 = socket;
  Record(std::move(event));
  // The event is already recorded, so a refused call still shows up. The check must precede
  // SocketToDut, which would otherwise be given a number that belongs to no socket.
  if (!SocketOk("SocketStateSet", socket)) return;
  if (state == kSocketEnable) {
    m_fpga.SetDutEnabled(SocketToDut(socket), true);
  } else if (state == kSocketDisable) {
    m_fpga.SetDutEnabled(SocketToDut(socket), false);
  } else {
    HostFault("SocketStateSet: state " + std::to_string(state));
  }
}

int SimHost::SocketStateGet(uint32_t socket) {
  HostEvent event = Event(HostEventKind::kSocketStateGet);
  event.arg0 = socket;
  // The range is tested here first because the answer goes into the event. SocketOk repeats the
  // test at the end only to raise its fault after the call's own record.
  const bool ok = socket >= 1 && socket <= FpgaModel::kSockets;
  const int answer = ok && m_fpga.DutEnabled(SocketToDut(socket)) ? 1 : 0;
  event.result = answer;
  Record(std::move(event));
  SocketOk("SocketStateGet", socket);
  return answer;
}

// ---- Selections ----

void SimHost::SetBlockCount(uint32_t blocks) {
  // Must be set before ClearAsked, which sizes its bits from it. Changing the count throws away
  // earlier selections: each block of each kind is selected again, for the module and for the host
  // alike.
  m_blocks = blocks;
  for (auto& bits : m_selected) bits.assign(blocks, true);
  m_host_selected = m_selected;
  ClearAsked();
}

// m_asked marks the blocks the module inquired about, and m_granted those among them for which the
// answer was yes. Selections are not touched.
void SimHost::ClearAsked() {
  for (auto& bits : m_asked) bits.assign(m_blocks, false);
  for (auto& bits : m_granted) bits.assign(m_blocks, false);
}

void SimHost::SelectAll(uint32_t kind, bool selected) {
  if (kind >= m_selected.size()) return;
  // The host's own choice is written to both sets. The module's changes through SectorSelectSet
  // reach only m_selected, so HostSelected still tells what the host chose. Select works the same
  // way for one block.
  m_selected[kind].assign(m_blocks, selected);
  m_host_selected[kind].assign(m_blocks, selected);
}

void SimHost::Select(uint32_t kind, uint32_t block, bool selected) {
  if (kind >= m_selected.size() || block >= m_blocks) return;
  m_selected[kind][block] = selected;
  m_host_selected[kind][block] = selected;
}

bool SimHost::IsSelected(uint32_t kind, uint32_t block) const { return Bit(m_selected, kind, block); }

bool SimHost::HostSelected(uint32_t kind, uint32_t block) const { return Bit(m_host_selected, kind, block); }

uint32_t SimHost::SelectedCount(uint32_t kind) const {
  if (kind >= m_selected.size()) return 0;
  uint32_t count = 0;
  for (bool bit : m_selected[kind]) count += bit ? 1 : 0;
  return count;
}

bool SimHost::SelectionArgsOk(const char* op, uint32_t kind, uint32_t block) {
  // The kind is checked before the block, so one bad call raises a single fault even when both
  // arguments are wrong. Callers may index the selection sets only after this returns true.
  if (kind >= m_selected.size()) {
    HostFault(std::string(op) + ": kind " + std::to_string(kind));
    return false;
  }
  if (block >= m_blocks) {
    HostFault(std::string(op) + ": block " + std::to_string(block) + " of " + std::to_string(m_blocks));
    return false;
  }
  return true;
}

bool SimHost::SectorSelectedGet(uint32_t kind, uint32_t block) {
  const bool answer = IsSelected(kind, block);
  HostEvent event = Event(HostEventKind::kSectorSelectedGet);
  event.arg0 = kind;
  event.arg1 = block;
  event.result = answer ? 1 : 0;
  Record(std::move(event));
  // The marks are set only for arguments in range, as they index the sets directly.
  if (SelectionArgsOk("SectorSelectedGet", kind, block)) {
    m_asked[kind][block] = true;
    if (answer) m_granted[kind][block] = true;
  }
  // Runs last, when the record and the marks are up to date, and is called for arguments out of
  // range too.
  if (m_selection_listener) m_selection_listener(kind, block, answer);
  return answer;
}

void SimHost::SectorSelectSet(uint32_t kind, uint32_t block, uint32_t selected) {
  HostEvent event = Event(HostEventKind::kSectorSelectSet);
  event.arg0 = kind;
  event.arg1 = block;
  event.arg2 = selected;
  Record(std::move(event));
  // Takes effect at once: the next SectorSelectedGet for this block sees it, with no commit
  // needed. A refused call changes nothing.
  if (SelectionArgsOk("SectorSelectSet", kind, block)) m_selected[kind][block] = selected != 0;
}

void SimHost::SectorSelectCommit() {
  // Only counts and records the commit; no selection is altered.
  ++m_commits;
  Record(Event(HostEventKind::kSectorSelectCommit));
}

// ---- Memory ----

void SimHost::ClearAllocRefusals() {
  // Lifts the three refusal rules but leaves m_alloc_calls as it is, so call numbers set later
  // still count from the first allocation.
  m_refuse_calls.clear();
  m_refuse_from.reset();
  m_refuse_above.reset();
}

void* SimHost::MemAlloc(uint32_t bytes) {
  const uint64_t call = ++m_alloc_calls;
  // Any one rule is enough to refuse. Calls count from 1 and refused ones count too: with
  // m_refuse_from at 3, the third and later calls fail. With m_refuse_above at 100, a request for
  // 100 bytes passes and one for 101 fails.
  const bool refused = m_refuse_calls.count(call) != 0 || (m_refuse_from && call >= *m_refuse_from) ||
                       (m_refuse_above && bytes > *m_refuse_above);
  // A request for zero bytes still allocates one, so that null always means a failed allocation.
  void* block = refused ? nullptr : std::malloc(bytes != 0 ? bytes : 1);
  HostEvent event = Event(HostEventKind::kMemAlloc);
  event.arg0 = bytes;
  event.ptr = reinterpret_cast<uintptr_t>(block);
  Record(std::move(event));
  if (block == nullptr) {
    ++m_mem.refused;
    return nullptr;
  }
  // A fixed fill makes the contents of a new block the same in each run instead of depending on
  // the heap.
  std::memset(block, kAllocFill, bytes);
  m_live[block] = Block{bytes, call};
  // malloc may hand out the address of a block freed earlier. Dropping it from m_freed keeps an
  // address from being listed as both live and freed.
  m_freed.erase(block);
  ++m_mem.allocs;
  ++m_mem.live_blocks;
  m_mem.live_bytes += bytes;
  if (m_mem.live_blocks > m_mem.peak_blocks) m_mem.peak_blocks = m_mem.live_blocks;
  if (m_mem.live_bytes > m_mem.peak_bytes) m_mem.peak_bytes = m_mem.live_bytes;
  return block;
}

void SimHost::MemFree(void* block) {
  HostEvent event = Event(HostEventKind::kMemFree);
  event.ptr = reinterpret_cast<uintptr_t>(block);
  Record(std::move(event));
  auto it = m_live.find(block);
  // Only addresses in m_live reach std::free, so a second free or a foreign pointer becomes a
  // fault and leaves the heap and the totals alone.
  if (it == m_live.end()) {
    char text[80];
    const char* why = block == nullptr ? "null pointer" : m_freed.count(block) != 0 ? "already freed" : "unknown block";
    std::snprintf(text, sizeof text, "MemFree: %s 0x%" PRIxPTR, why, reinterpret_cast<uintptr_t>(block));
    HostFault(text);
    return;
  }
  ++m_mem.frees;
  --m_mem.live_blocks;
  // The size is read from the entry before the erase below makes the iterator invalid.
  m_mem.live_bytes -= it->second.bytes;
  m_live.erase(it);
  m_freed.insert(block);
  std::free(block);
}

// ---- Parameters and the event log ----

void SimHost::RemoveParam(const std::string& name) {
  // Numbers and texts live in separate maps, so one name may be in both and has to leave both.
  m_params.erase(name);
  m_param_texts.erase(name);
}

bool SimHost::ParamGet(const char* name, uint32_t* value) {
  HostEvent event = Event(HostEventKind::kParamGet);
  event.name = OrNull(name);
  bool found = false;
  // When the name is not found, *value keeps what the caller had put there.
  if (name != nullptr && value != nullptr) {
    auto it = m_params.find(name);
    if (it != m_params.end()) {
      *value = it->second;
      event.arg0 = it->second;
      found = true;
    }
  }
  event.result = found ? 1 : 0;
  Record(std::move(event));
  if (name == nullptr || value == nullptr) HostFault("ParamGet: null pointer for " + OrNull(name));
  return found;
}

bool SimHost::ParamTextGet(const char* name, char** text) {
  HostEvent event = Event(HostEventKind::kParamTextGet);
  event.name = OrNull(name);
  // *text must already point to the caller's buffer, with room for kParamTextBufSize bytes; the
  // call fills that buffer and does not replace the pointer.
  const bool args_ok = name != nullptr && text != nullptr && *text != nullptr;
  bool found = false;
  if (args_ok) {
    auto it = m_param_texts.find(name);
    if (it != m_param_texts.end()) {
      // A longer text is cut to leave room for the terminator, and strlen ends the copy at the
      // first null character within the text. The event stores the text as cut.
      const size_t n = std::min<size_t>(std::strlen(it->second.c_str()), kParamTextBufSize - 1);
      std::memcpy(*text, it->second.data(), n);
      (*text)[n] = '\0';
      event.text.assign(*text, n);
      found = true;
    }
  }
  event.result = found ? 1 : 0;
  Record(std::move(event));
  if (!args_ok) HostFault("ParamTextGet: null pointer for " + OrNull(name));
  return found;
}

void SimHost::EvtLogPost(const char* line) {
  HostEvent event = Event(HostEventKind::kEvtLogPost);
  event.text = OrNull(line);
  Record(std::move(event));
  // The event shows a null line as "(null)", but the event log receives real lines only.
  if (line == nullptr) {
    HostFault("EvtLogPost: null line");
    return;
  }
  m_event_log.emplace_back(line);
}

void SimHost::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* message) {
  HostEvent event = Event(HostEventKind::kExceptionThrow);
  event.arg0 = code;
  event.arg1 = line;
  event.file = file != nullptr ? file : "";
  event.text = message != nullptr ? message : "";
  // Copied rather than moved, since the error record below reuses the event's file and text. Both
  // records must be made before the throw, as nothing after it runs.
  Record(event);
  m_errors.push_back(HostError{code, line, event.file, event.text, message != nullptr});
  throw FlashProgAPIError(code, line, file, message);
}

// ---- Image and workspace ----

void SimHost::SetImage(std::vector<uint8_t> image) {
  m_image_file.Close();
  m_image = std::move(image);
  // Taken after the move, so that it points into the vector this object now owns. m_image_data
  // refers either to m_image or to the mapped file, so each change of image must set the pointer,
  // size and size text together.
  m_image_data = m_image.data();
  m_image_size = m_image.size();
  m_image_size_text = std::to_string(m_image_size);
}

bool SimHost::MapImage(const std::string& path, std::string* error) {
  // Drops the previous image first, so a failed Open leaves an empty image of size 0 and not the
  // old one.
  SetImage({});
  if (!m_image_file.Open(path, error)) return false;
  m_image_data = m_image_file.Data();
  m_image_size = m_image_file.Size();
  m_image_size_text = std::to_string(m_image_size);
  return true;
}

uint32_t SimHost::ImageBufGet(uint32_t addr, uint8_t** buf, uint32_t count) {
  HostEvent event = Event(HostEventKind::kImageBufGet);
  event.arg0 = addr;
  event.arg1 = count;
  uint32_t copied = 0;
  const bool args_ok = buf != nullptr && *buf != nullptr;
  if (args_ok) {
    event.ptr = reinterpret_cast<uintptr_t>(*buf);
    const uint64_t range = ImageRange();
    if (addr < range) {
      // With a range of 200, an image of 100 bytes, addr 90 and count 20, left is 110 and copied
      // is 20. The image still holds 10 bytes from there, so 10 are copied and the other 10 become
      // 0xFF. An address at or past the range copies nothing and returns 0.
      const uint64_t left = range - addr;
      copied = static_cast<uint32_t>(left < count ? left : count);
      const uint64_t held = addr < m_image_size ? m_image_size - addr : 0;  // the image's bytes, then 0xFF
      const uint32_t from_image = static_cast<uint32_t>(held < copied ? held : copied);
      if (from_image != 0) std::memcpy(*buf, m_image_data + addr, from_image);
      std::memset(*buf + from_image, 0xFF, copied - from_image);
    }
  }
  event.result = copied;
  Record(std::move(event));
  if (!args_ok) HostFault("ImageBufGet: null buffer");
  return copied;
}

uint8_t* SimHost::Workspace() {
  // Created and filled on first use only, so later calls return the same area with whatever the
  // module has left in it.
  if (m_workspace.empty()) m_workspace.assign(kWorkspaceBytes, kAllocFill);
  return m_workspace.data();
}

uint32_t SimHost::WorkspaceGet(uint8_t** area) {
  HostEvent event = Event(HostEventKind::kWorkspaceGet);
  uint32_t size = 0;
  if (area != nullptr) {
    *area = Workspace();
    size = static_cast<uint32_t>(m_workspace.size());
    event.ptr = reinterpret_cast<uintptr_t>(*area);
  }
  event.result = size;
  Record(std::move(event));
  if (area == nullptr) HostFault("WorkspaceGet: null pointer");
  return size;
}

}  // namespace sim
