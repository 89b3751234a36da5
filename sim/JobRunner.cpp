/*
 * Runs a flash module through a job, and parses and applies the options that set the job up. Start
 * loads the module and trades a handshake signal for its algorithm pointer, Run calls one
 * operation on that pointer and measures it, and Finish trades the destroy signal and drops the
 * pointer, so the calls go in that order. The Parse functions turn option text into specs without
 * touching the programmer. ApplySetup and ApplyHostSetup then carry the specs over to the chips,
 * the FPGA and the host. Operator-side socket numbers are turned into DUT bits on the way, in
 * reverse order.
 */
#include "sim/JobRunner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "FlashAlg64.h"
#include "LmSignals.h"
#include "sim/ImageWindows.h"
#include "sim/JobText.h"

namespace sim {
namespace {

constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kPageBytes = 2112;

union SIGNAL* NewSignal(SimKernel& kernel, OSBUFSIZE size, SIGSELECT signo) {
  // The file and line are those of this line, so each request sent by the host side is recorded
  // with this one place of allocation.
  return kernel.Alloc(size, signo, __FILE__, __LINE__);
}

}  // namespace

const std::vector<std::string>& JobOperations() {
  // The names accepted by IsJobOperation. Run also knows "initialize", which is not in this list
  // and so is not accepted as a job operation there.
  static const std::vector<std::string> ops = {"powerup", "id",   "blank",   "erase",    "program",
                                               "verify",  "read", "protect", "powerdown"};
  return ops;
}

const std::vector<std::string>& OperatorJob() {
  // Erase stands before the blank check, so the check sees the blocks as the erase left them, just
  // before they are programmed.
  static const std::vector<std::string> ops = {"powerup", "id", "erase", "blank", "program", "verify", "powerdown"};
  return ops;
}

bool IsJobOperation(const std::string& op) {
  for (const std::string& known : JobOperations())
    if (known == op) return true;
  return false;
}

bool OperationOutcome::Succeeded() const {
  if (result.raised) return false;
  // The ID check returns a truth value, so 0 is its failure; the other operations return 0 for
  // success. A raised error is a failure whatever the value holds.
  return op == "id" ? result.value != 0 : result.value == 0;
}

// Both block lists start false for every device block. RunPaged sets entries and does not clear
// them, so over several programs in one job they hold the union.
Job::Job(const ProgrammerOptions& options)
    : m_programmer(options),
      m_kernel(SimKernel::Mode::Threaded, &m_programmer.clock),
      m_program_reach(NandGeometry::kBlocks, false),
      m_program_granted(NandGeometry::kBlocks, false) {
  // The programmer's host image covers the device's image range: the operator's file, then 0xFF.
  m_programmer.host.SetImageRange(uint64_t(NandGeometry::kBlocks) * kPagesPerBlock * kPageBytes);
}

Job::~Job() {
  std::string ignored;
  // Sends the destroy request if the job was started and not yet finished. The pointer is null
  // after Finish and after a Start that got no algorithm, so no second or pointless request goes
  // out. The error text is dropped, since a destructor has no one to give it to.
  if (m_algorithm != nullptr) Finish(&ignored);
}

bool Job::Start(const std::string& module_path, std::string* error) {
  m_module = LoadedModule::Load(module_path, error);
  if (!m_module) return false;
  // The kernel and the hardware are attached before the main process starts, so that the module
  // finds both in place from its first step.
  m_module->AttachPlatform(&m_kernel, &m_programmer.Hardware());
  m_host_pid = m_kernel.AttachCaller("host");
  m_main_pid = m_module->StartMain(m_kernel);

  union SIGNAL* request = NewSignal(m_kernel, sizeof(ProgApiSignal), kSigHandshake);
  // The request hands the module the address of the programmer's host object, not a copy, so the
  // module works on the same host whose records are read here later.
  reinterpret_cast<ProgApiSignal*>(request)->prog_api_p = &m_programmer.host;
  m_kernel.Send(&request, m_main_pid, __FILE__, __LINE__);
  // The first element is the number of signal numbers that follow, here one. Other signals do not
  // end the wait.
  const SIGSELECT handshake[] = {1, kSigHandshake};
  union SIGNAL* reply = m_kernel.ReceiveWithin(handshake, SimKernel::kHostTimeoutMs);
  if (reply == nullptr) {
    *error = "the module did not answer the handshake";
    return false;
  }
  // The pointer is copied out before the buffer that carries it is freed.
  m_algorithm = reinterpret_cast<AlgorithmSignal*>(reply)->algorithm_p;
  m_kernel.FreeBuf(&reply, __FILE__, __LINE__);
  // m_algorithm stays null on this path, which also keeps the destructor from sending a destroy
  // request.
  if (m_algorithm == nullptr) {
    *error = "the module answered the handshake without an algorithm";
    return false;
  }
  return true;
}

bool Job::Finish(std::string* error) {
  union SIGNAL* request = NewSignal(m_kernel, sizeof(DestroySignal), kSigDestroy);
  m_kernel.Send(&request, m_main_pid, __FILE__, __LINE__);
  const SIGSELECT destroy[] = {1, kSigDestroy};
  union SIGNAL* reply = m_kernel.ReceiveWithin(destroy, SimKernel::kHostTimeoutMs);
  // Cleared before the reply is looked at, so that a timeout counts as finished too: the
  // destructor will not ask again. No operation may be run after this, as Run works through this
  // pointer.
  m_algorithm = nullptr;
  if (reply == nullptr) {
    *error = "the module did not answer the destroy request";
    return false;
  }
  m_kernel.FreeBuf(&reply, __FILE__, __LINE__);
  m_kernel.RunUntilIdle();
  return true;
}

// The cast is not checked at run time and holds just for a module whose algorithm is a FlashAlg.
FlashAlg* Job::Flash() const { return static_cast<FlashAlg*>(m_algorithm); }

FlashAlg64* Job::Flash64() const {
  // The kind is in the low 16 bits of the type; the bits above are masked off before comparing.
  // The null result is what makes RunPaged and Run use the calls without a window. m_algorithm
  // itself must not be null here.
  if ((m_algorithm->AlgoTypeGet() & 0xFFFF) != AlgorithmTypes::ALGO_FLASH64) return nullptr;
  return static_cast<FlashAlg64*>(Flash());
}

ImagePageInfo Job::FreshReadWindow() {
  const uint32_t blocks = ImageBlocks(m_programmer.host.ImageSize());
  // The window covers the image rounded up to whole blocks and is filled anew for each read, so
  // that bytes of an earlier read cannot pass for new ones. The returned info points into
  // m_read_window and is good until the next call.
  m_read_window.assign(size_t(blocks) * kPagesPerBlock * kPageBytes, SimHost::kAllocFill);
  ImagePageInfo info{};
  // An empty vector may have no storage to point to, so both pointers get the address of a member
  // instead, with a block count of 0.
  if (m_read_window.empty()) {
    info.buf_p = m_empty_window;
    info.buf_end_p = m_empty_window;
  } else {
    info.buf_p = m_read_window.data();
    // The end pointer names the last byte, not the one after it: one block is 64 x 2112 = 135168
    // bytes and ends at offset 135167.
    info.buf_end_p = info.buf_p + m_read_window.size() - 1;
  }
  info.buf_offset = 0;
  info.start_blk = 0;
  info.num_blks = blocks;
  info.host_28 = 0xFFFFFFFFu;
  info.host_2C = 0xFFFFFFFFu;
  return info;
}

CallResult Job::RunPaged(const std::string& op) {
  SimHost& host = m_programmer.host;
  const bool program = op == "program";
  host.SetCurrentOp(program ? kHostOpProgram : kHostOpVerify);
  // Clears what earlier programs asked for, so that the loop after the call reads this program's
  // requests. A verify leaves the records alone.
  if (program) host.ClearAsked();
  FlashAlg* flash = Flash();
  FlashAlg64* flash64 = Flash64();
  ImageWindows windows(host);
  const CallResult result = host.Call(op.c_str(), [&]() -> int {
    // A module without the 64-bit interface is called once; the other kind is called through
    // ForEach with an image window for each call.
    if (flash64 == nullptr) return program ? flash->Program() : flash->Verify();
    return windows.ForEach([&](ImagePageInfo& info) { return program ? flash64->Program(info) : flash64->Verify(info); });
  });
  // Done whatever the result was, so blocks asked for before a failure are recorded as well. Asked
  // and granted are kept apart because the module may ask for a block that the host's selection
  // leaves out.
  if (program) {
    m_program_ran = true;
    for (uint32_t b = 0; b < m_program_reach.size(); ++b) {
      if (host.Asked(kSelectProgram, b)) m_program_reach[b] = true;
      if (host.Granted(kSelectProgram, b)) m_program_granted[b] = true;
    }
  }
  return result;
}

namespace {

struct PageCounts {
  uint64_t programmed = 0;
  uint64_t read = 0;
};

// The busiest socket's counts since before: the sockets work in parallel.
PageCounts BusiestSince(const Programmer& programmer, const std::array<NandStats, Programmer::kSockets>& before) {
  PageCounts counts;
  for (unsigned dut = 0; dut < Programmer::kSockets; ++dut) {
    const NandChip* chip = programmer.Chip(dut);
    if (chip == nullptr) continue;
    // The chips' counters run on over the whole job, so the state before the operation is taken
    // off. The two maxima are found separately and may come from different sockets: 64 and 60
    // pages on two sockets count as 64, not 124.
    counts.programmed = std::max<uint64_t>(counts.programmed, chip->Stats().programs - before[dut].programs);
    counts.read = std::max<uint64_t>(counts.read, chip->Stats().page_reads - before[dut].page_reads);
  }
  return counts;
}

}  // namespace

OperationOutcome Job::Run(const std::string& op) {
  OperationOutcome outcome;
  outcome.op = op;
  const uint64_t start_us = m_programmer.clock.NowUs();
  SimHost& host = m_programmer.host;
  std::array<NandStats, Programmer::kSockets> before{};
  // The bus is flushed before the counters are copied, and again before they are read after the
  // call, so that pending bus work is counted for the operation that caused it.
  m_programmer.bus.Flush();
  for (unsigned dut = 0; dut < Programmer::kSockets; ++dut)
    if (const NandChip* chip = m_programmer.Chip(dut)) before[dut] = chip->Stats();
  // Remembers where this operation's reports begin in the host's running list. With 2 reports
  // before and 5 after, first_report is 2 and reports is 3, which is the slice FailureText reads.
  outcome.first_report = host.FailReports().size();
  ZrAlgorithm* zr = m_algorithm;
  FlashAlg* flash = Flash();
  FlashAlg64* flash64 = Flash64();
  const char* name = op.c_str();
  if (op == "initialize") {
    outcome.result = host.Call(name, [&] { zr->Initialize(); });
  } else if (op == "powerup") {
    outcome.result = host.Call(name, [&] { zr->PowerUp(); });
  } else if (op == "powerdown") {
    outcome.result = host.Call(name, [&] { zr->PowerDown(); });
  } else if (op == "id") {
    outcome.result = host.Call(name, [&] { return flash->IDCheck(); });
  } else if (op == "blank") {
    outcome.result = host.Call(name, [&] { return flash->BlankCheck(); });
  } else if (op == "erase") {
    outcome.result = host.Call(name, [&] { return flash->Erase(); });
  } else if (op == "protect") {
    outcome.result = host.Call(name, [&] { return flash->Protect(); });
  } else if (op == "program" || op == "verify") {
    outcome.result = RunPaged(op);
  } else if (op == "read") {
    // The window is set up for both kinds of module, though Read without the 64-bit interface does
    // not take it.
    ImagePageInfo info = FreshReadWindow();
    host.SetCurrentOp(kHostOpRead);
    outcome.result = host.Call(name, [&] { return flash64 ? flash64->Read(info) : flash->Read(); });
    m_read_ran = true;
  } else {
    // Marked as raised by hand, so that Succeeded is false for a name that matched nothing.
    outcome.result.raised = true;
    outcome.result.message = "unknown operation";
  }
  outcome.device_us = m_programmer.clock.NowUs() - start_us;
  m_programmer.bus.Flush();
  const PageCounts counts = BusiestSince(m_programmer, before);
  outcome.pages_programmed = counts.programmed;
  outcome.pages_read = counts.read;
  outcome.reports = host.FailReports().size() - outcome.first_report;
  return outcome;
}

// ---- Job set-up ----

namespace {

constexpr uint32_t kDeviceBlocks = NandGeometry::kBlocks;

bool Fail(std::string* error, const std::string& message) {
  *error = message;
  return false;
}

bool Hex(const std::string& text, uint32_t* value) {
  // Puts "0x" in front unless the second character is already an x, so "10" means 16 here and not
  // ten. The size test guards the look at text[1].
  return ParseU32(text.size() > 1 && (text[1] == 'x' || text[1] == 'X') ? text : "0x" + text, value);
}

// Socket 1 is bit 3 and socket 4 is bit 0. The number has to be checked for 1..4 first, since a
// larger one would make the shift count wrap.
uint8_t SocketDut(unsigned socket) { return static_cast<uint8_t>(1u << (Programmer::kSockets - socket)); }

bool SocketToken(const std::string& text, uint8_t* duts, std::string* error) {
  if (text == "all") {
    *duts = 0xF;
    return true;
  }
  uint32_t socket = 0;
  if (!ParseU32(text, &socket) || socket < 1 || socket > Programmer::kSockets)
    return Fail(error, "socket must be 1..4 or all: '" + text + "'");
  *duts = SocketDut(socket);
  return true;
}

// The limit is the first number not allowed. A single number becomes a range of one: "5" gives
// 5..5, "3-7" gives 3..7.
bool Range(const std::string& text, uint32_t limit, const char* what, BlockRange* range, std::string* error) {
  const size_t dash = text.find('-');
  const std::string a = text.substr(0, dash);
  const std::string b = dash == std::string::npos ? a : text.substr(dash + 1);
  if (!ParseU32(a, &range->first) || !ParseU32(b, &range->last))
    return Fail(error, std::string("not a ") + what + " or range: '" + text + "'");
  if (range->first > range->last) return Fail(error, std::string("empty ") + what + " range: '" + text + "'");
  // Testing the last number is enough, because the first is known to be no larger.
  if (range->last >= limit)
    return Fail(error, std::string(what) + " out of range (0.." + std::to_string(limit - 1) + "): '" + text + "'");
  return true;
}

// Blocks of overlapping ranges come out more than once; ApplyFault and WriteDump sort and remove
// the repeats. The loop needs a last block below the largest uint32_t, which the limit in Range
// ensures for parsed text.
std::vector<uint32_t> Expand(const std::vector<BlockRange>& ranges) {
  std::vector<uint32_t> blocks;
  for (const BlockRange& r : ranges)
    for (uint32_t b = r.first; b <= r.last; ++b) blocks.push_back(b);
  return blocks;
}

}  // namespace

bool ParseSockets(const std::string& text, uint8_t* duts, std::string* error) {
  *duts = 0;
  for (const std::string& item : SplitText(text, ',')) {
    BlockRange r{};
    // The limit is one above the number of sockets because sockets count from 1. That lets 0
    // through, which the next line refuses.
    if (!Range(item, Programmer::kSockets + 1, "socket", &r, error)) return false;
    if (r.first < 1) return Fail(error, "sockets are numbered 1..4: '" + item + "'");
    // Adds to the mask, so naming a socket twice does no harm: "1,3-4" gives 8 | 2 | 1 = 0xB.
    for (uint32_t socket = r.first; socket <= r.last; ++socket) *duts = static_cast<uint8_t>(*duts | SocketDut(socket));
  }
  return true;
}

bool ParseBlocks(const std::string& text, std::vector<BlockRange>* blocks, std::string* error) {
  blocks->clear();
  for (const std::string& item : SplitText(text, ',')) {
    BlockRange r{};
    if (!Range(item, kDeviceBlocks, "block", &r, error)) return false;
    // Ranges are kept as written, neither sorted nor merged.
    blocks->push_back(r);
  }
  return true;
}

namespace {

// A list of numbers 0..63 and inclusive ranges as a bit mask.
bool BitList(const std::string& text, const char* what, uint64_t* bits, std::string* error) {
  *bits = 0;
  for (const std::string& item : SplitText(text, ',')) {
    BlockRange r{};
    // The limit of 64 keeps the shift below within the 64-bit mask. "0-2,5" gives bits 0, 1, 2 and
    // 5, which is 0x27.
    if (!Range(item, 64, what, &r, error)) return false;
    for (uint32_t k = r.first; k <= r.last; ++k) *bits |= uint64_t(1) << k;
  }
  return true;
}

// Reads the fields from index first on, and first may equal the number of fields, which leaves the
// place as it was. A mask of 0 stands for not given, and ApplyBadBlocks then takes its default. If
// a field is given twice, the later one replaces the earlier.
bool MarkFields(const std::vector<std::string>& fields, size_t first, MarkPlace* place, std::string* error) {
  for (size_t i = first; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    if (f.compare(0, 6, "spare=") == 0) {
      if (!BitList(f.substr(6), "spare byte", &place->spare, error)) return false;
    } else if (f.compare(0, 6, "pages=") == 0) {
      if (!BitList(f.substr(6), "page", &place->pages, error)) return false;
    } else {
      return Fail(error, "a mark's place is spare=LIST and/or pages=LIST: '" + f + "'");
    }
  }
  return true;
}

}  // namespace

bool ParseMarkPlace(const std::string& text, MarkPlace* place, std::string* error) {
  *place = MarkPlace();
  if (!MarkFields(SplitText(text, ':'), 0, place, error)) return Fail(error, "--mark: " + *error);
  return true;
}

bool ParseBadSpec(const std::string& text, BadBlockSpec* spec, std::string* error) {
  *spec = BadBlockSpec();
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return Fail(error, "--bad needs SOCKET:BLOCKS: '" + text + "'");
  if (!SocketToken(text.substr(0, colon), &spec->duts, error)) return false;
  // For "2:5@0,7:spare=0" the socket is "2" and the fields are "5@0,7" and "spare=0", so place
  // becomes 1. If no field holds a '=', place stays at the number of fields.
  std::vector<std::string> fields = SplitText(text.substr(colon + 1), ':');
  size_t place = fields.size();  // the mark's place: the fields from the first with '='
  for (size_t i = 0; i < fields.size() && place == fields.size(); ++i)
    if (fields[i].find('=') != std::string::npos) place = i;
  if (!MarkFields(fields, place, &spec->place, error)) return Fail(error, "--bad: " + *error + " in '" + text + "'");
  // Drops the mark's place, so the tests below see nothing but the blocks or the random form.
  fields.resize(place);
  if (!fields.empty() && fields[0] == "random") {
    // The count stays below the number of device blocks because ApplyBadBlocks keeps block 0 out
    // of the draw, which leaves 16383 blocks to choose from. Without a seed the one set by
    // BadBlockSpec is kept.
    if (fields.size() < 2 || fields.size() > 3 || !ParseU32(fields[1], &spec->random_count) ||
        spec->random_count == 0 || spec->random_count >= kDeviceBlocks ||
        (fields.size() == 3 && !ParseU32(fields[2], &spec->random_seed)))
      return Fail(error, "--bad random needs random:N[:SEED] with N in 1..16383: '" + text + "'");
    return true;
  }
  if (fields.size() != 1) return Fail(error, "--bad needs SOCKET:BLOCKS: '" + text + "'");
  // The comma separates blocks and also the two pages of "@0,1", so "5@0,1" arrives here as "5@0"
  // and "1" and has to be joined again in the loop.
  const std::vector<std::string> items = SplitText(fields[0], ',');
  for (size_t i = 0; i < items.size(); ++i) {
    std::string item = items[i];
    uint64_t pages = 0;
    const size_t at = item.find('@');
    if (at != std::string::npos) {
      const std::string page = item.substr(at + 1);
      item = item.substr(0, at);
      // A "1" right after "@0" is taken as the page and not as block 1. To mark block 1 as well,
      // it has to stand earlier, as in "1,5@0".
      if (page == "0" && i + 1 < items.size() && items[i + 1] == "1") {
        pages = 3;  // "@0,1"
        ++i;
      } else if (page == "0" || page == "1") {
        pages = page == "0" ? 1 : 2;
      } else {
        return Fail(error, "a mark page is @0, @1 or @0,1: '" + items[i] + "'");
      }
    }
    BlockRange r{};
    if (!Range(item, kDeviceBlocks, "block", &r, error)) return false;
    // The pages are a bit mask, 1 for page 0, 2 for page 1 and 3 for both. A 0 means that the
    // block named no page and takes the pages of the mark's place.
    spec->blocks.emplace_back(r, pages);
  }
  return true;
}

bool ParseFaultSpec(const std::string& text, FaultSpec* spec, std::string* error) {
  *spec = FaultSpec();
  const std::vector<std::string> p = SplitText(text, ':');
  // The kinds that need no socket are tried first, by this field. After them the same field has to
  // be a socket or "all".
  const std::string& first = p[0];
  const auto bad = [&](const char* usage) { return Fail(error, "--fault " + std::string(usage) + ": '" + text + "'"); };
  if (first == "sm-timeout") {
    spec->kind = FaultSpec::kSmTimeout;
    // Set before the optional count is parsed, so "sm-timeout" alone stands for every run.
    spec->value = SmFaults::kEveryRun;
    if (p.size() > 2 || (p.size() == 2 && (!ParseU32(p[1], &spec->value) || spec->value == 0)))
      return bad("sm-timeout[:RUNS]");
    return true;
  }
  if (first == "sm-compare") {
    spec->kind = FaultSpec::kSmCompare;
    if (p.size() != 2 || !ParseU32(p[1], &spec->value)) return bad("sm-compare:VALUE");
    return true;
  }
  if (first == "sm-reset-stuck") {
    spec->kind = FaultSpec::kSmResetStuck;
    if (p.size() != 1) return bad("sm-reset-stuck");
    return true;
  }
  if (first == "fpga-stuck") {
    spec->kind = FaultSpec::kFpgaStuck;
    if (p.size() != 4 || !Hex(p[1], &spec->value) || !Hex(p[2], &spec->at0) || !Hex(p[3], &spec->at1))
      return bad("fpga-stuck:OFFSET:AT0:AT1 (hexadecimal)");
    // The FPGA's words: 32-bit register words at multiples of 4 below the buffers, 16-bit buffer words.
    const uint32_t offset = spec->value;
    // Decides which word size the offset belongs to. 0x4 is a register word and 0x10002 a buffer
    // word, while 0x2 is neither and is refused. A buffer word takes bits in the low 16 of at0 and
    // at1.
    const bool reg = offset < FpgaModel::kBufferFirst && offset % 4 == 0;
    const bool buffer = offset >= FpgaModel::kBufferFirst &&
                        offset < FpgaModel::BufferOffset(FpgaModel::kBufferCount) && offset % 2 == 0 &&
                        spec->at0 <= 0xFFFF && spec->at1 <= 0xFFFF;
    if (!reg && !buffer)
      return bad("fpga-stuck:OFFSET:AT0:AT1 needs a register word (a multiple of 4 below 0x10000) or a buffer "
                 "word (an even offset 0x10000..0x15FFE, bits within 0xFFFF)");
    return true;
  }
  if (p.size() < 2) return bad("needs SOCKET:KIND or a machine fault");
  if (!SocketToken(first, &spec->duts, error)) return false;
  const std::string& kind = p[1];
  const bool has_value = p.size() == 3;
  if (p.size() > 3) return bad("has too many fields");
  if (kind == "program-fail" || kind == "erase-fail" || kind == "stuck-busy") {
    spec->kind = kind == "program-fail" ? FaultSpec::kProgramFail
                 : kind == "erase-fail" ? FaultSpec::kEraseFail
                                        : FaultSpec::kStuckBusy;
    // Without a third field the value stays as FaultSpec sets it.
    if (has_value && !ParseU32(p[2], &spec->value)) return bad("SOCKET:program-fail|erase-fail|stuck-busy[:AFTER]");
    return true;
  }
  if (kind == "program-fail-at" || kind == "erase-fail-at") {
    spec->kind = kind == "program-fail-at" ? FaultSpec::kProgramFailAt : FaultSpec::kEraseFailAt;
    if (!has_value) return bad("SOCKET:program-fail-at|erase-fail-at:BLOCKS");
    return ParseBlocks(p[2], &spec->blocks, error);
  }
  if (kind == "bit-errors") {
    spec->kind = FaultSpec::kBitErrors;
    // The upper end is the number of bits in a page's main area, so there cannot be more wrong
    // bits than bits.
    if (!has_value || !ParseU32(p[2], &spec->value) || spec->value == 0 || spec->value > NandGeometry::kMainBytes * 8)
      return bad("SOCKET:bit-errors:N (1..16384)");
    return true;
  }
  if (kind == "wrong-id") {
    spec->kind = FaultSpec::kWrongId;
    spec->id[1] = 0xDC;  // another Samsung part
    if (has_value) {
      const std::string& hex = p[2];
      if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 10) return bad("SOCKET:wrong-id[:HEXBYTES] (1 to 5 bytes)");
      // Starts again from the chip's default ID, so that the byte changed above does not remain
      // when fewer bytes are given. The bytes overwrite the ID from the front: "ECDC" sets the
      // first two and leaves the rest at the default. Ten digits at most keep the index within the
      // five bytes.
      spec->id = NandChip::kDefaultId;
      for (size_t i = 0; i < hex.size() / 2; ++i) {
        uint32_t byte = 0;
        if (!Hex(hex.substr(2 * i, 2), &byte)) return bad("SOCKET:wrong-id[:HEXBYTES] (1 to 5 bytes)");
        spec->id[i] = static_cast<uint8_t>(byte);
      }
    }
    return true;
  }
  if (kind == "empty" || kind == "sm-socket-timeout") {
    spec->kind = kind == "empty" ? FaultSpec::kEmpty : FaultSpec::kSmSocketTimeout;
    if (has_value) return bad("SOCKET:empty|sm-socket-timeout takes no value");
    return true;
  }
  return Fail(error, "unknown fault '" + kind + "' (try --help): '" + text + "'");
}

bool ParseFpgaSpec(const std::string& text, uint16_t* version, uint8_t* revision, std::string* error) {
  if (text == "standard") {
    *version = FpgaModel::kDefaultVersion;
    *revision = FpgaModel::kDefaultRevision;
    return true;
  }
  if (text == "accelerated") {
    *version = FpgaModel::kAcceleratedVersion;
    *revision = FpgaModel::kAcceleratedRevision;
    return true;
  }
  const std::vector<std::string> p = SplitText(text, ':');
  uint32_t v = 0;
  uint32_t r = 0;
  // Both numbers are tested against their widths here, so the narrowing casts below lose nothing.
  if (p.size() > 2 || !ParseU32(p[0], &v) || v > 0xFFFF || (p.size() == 2 && (!ParseU32(p[1], &r) || r > 0xFF)))
    return Fail(error, "--fpga needs standard, accelerated or VERSION[:REVISION] (16 and 8 bits): '" + text + "'");
  *version = static_cast<uint16_t>(v);
  // Matters when no revision is given: these two versions then get the accelerated revision, other
  // versions the default one.
  const bool accelerated = v == 0xF110 || v == 0xF111;
  *revision = p.size() == 2 ? static_cast<uint8_t>(r) : accelerated ? FpgaModel::kAcceleratedRevision
                                                                     : FpgaModel::kDefaultRevision;
  return true;
}

bool ParseBoardSpec(const std::string& text, BoardType* board, std::string* error) {
  if (text == "cs3") {
    *board = BoardType::kFpgaOnCs3;
  } else if (text == "cs0") {
    *board = BoardType::kFpgaOnCs0;
  } else if (text == "unknown") {
    *board = BoardType::kUnknown;
  } else {
    return Fail(error, "--board needs cs3, cs0 or unknown: '" + text + "'");
  }
  return true;
}

bool ParseDumpSpec(const std::string& text, DumpSpec* spec, std::string* error) {
  *spec = DumpSpec();
  const size_t a = text.find(':');
  // Only the first two colons separate fields, so the file name may hold more: "1:0-3:a:b.bin"
  // gives socket 1, blocks 0..3 and the file "a:b.bin". If the first colon is missing, b becomes
  // npos too and one test covers both.
  const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos || b + 1 >= text.size()) return Fail(error, "--dump needs SOCKET:BLOCKS:FILE: '" + text + "'");
  uint32_t socket = 0;
  if (!ParseU32(text.substr(0, a), &socket) || socket < 1 || socket > Programmer::kSockets)
    return Fail(error, "--dump socket must be 1..4: '" + text + "'");
  spec->socket = socket;
  spec->file = text.substr(b + 1);
  return ParseBlocks(text.substr(a + 1, b - a - 1), &spec->blocks, error);
}

void ApplyBadBlocks(Programmer& programmer, const BadBlockSpec& spec, const MarkPlace& job_mark) {
  // The place given with the bad blocks comes first, then the job's common mark, then bit 0, which
  // is the first spare byte. The pages on the next line follow the same order and end at page 0.
  const uint64_t spare = spec.place.spare != 0 ? spec.place.spare : job_mark.spare != 0 ? job_mark.spare : 1;
  const uint64_t pages = spec.place.pages != 0 ? spec.place.pages : job_mark.pages != 0 ? job_mark.pages : 1;
  // Writes 0x00 into each chosen spare byte of each chosen page. Spare byte k lies at column
  // kMainBytes + k of the page.
  const auto mark = [spare](NandChip& chip, uint32_t block, uint64_t on_pages) {
    for (uint32_t p = 0; p < NandGeometry::kPagesPerBlock; ++p)
      for (uint32_t k = 0; k < NandGeometry::kSpareBytes; ++k)
        if (((on_pages >> p) & 1u) != 0 && ((spare >> k) & 1u) != 0)
          chip.SetMark(block, p, NandGeometry::kMainBytes + k, 0x00);
  };
  for (unsigned dut = 0; dut < Programmer::kSockets; ++dut) {
    NandChip* chip = programmer.Chip(dut);
    if ((spec.duts & (1u << dut)) == 0 || chip == nullptr) continue;
    for (const auto& entry : spec.blocks)
      for (uint32_t b = entry.first.first; b <= entry.first.last; ++b)
        mark(*chip, b, entry.second != 0 ? entry.second : pages);
    // Block 0 is the one the maker guarantees; random marks fall on blocks 1..16383.
    uint64_t state = uint64_t(spec.random_seed) * 0x100000001B3ull + (Programmer::kSockets - dut);
    uint32_t placed = 0;
    while (placed < spec.random_count) {
      // The remainder is 0..16382, so the block is 1..16383 and block 0 is left alone.
      const uint32_t b = 1 + static_cast<uint32_t>(SplitMix(state) % (kDeviceBlocks - 1));
      // A block that already counts as factory-bad is drawn again and not counted, so the random
      // marks come on top of marks from a loaded chip file or from an earlier option.
      if (chip->IsFactoryBad(b)) continue;
      mark(*chip, b, pages);
      ++placed;
    }
  }
}

void ApplyFault(Programmer& programmer, const FaultSpec& spec) {
  // The faults handled here sit in the sequencer or the FPGA, which the sockets share, so each
  // returns at once. The rest break out and are applied socket by socket below.
  switch (spec.kind) {
    case FaultSpec::kSmTimeout:
      programmer.sequencer.Faults().machine_timeouts = spec.value;
      return;
    case FaultSpec::kSmCompare:
      programmer.sequencer.Faults().compare_result = spec.value;
      return;
    case FaultSpec::kSmResetStuck:
      programmer.sequencer.Faults().reset_keeps_results = true;
      return;
    case FaultSpec::kSmSocketTimeout:
      // Adds sockets to those of earlier options; the plain assignments above let the last option
      // win.
      programmer.sequencer.Faults().socket_timeouts |= spec.duts;
      return;
    case FaultSpec::kFpgaStuck:
      programmer.fpga.InjectStuckBits(spec.value, spec.at0, spec.at1);
      return;
    default:
      break;
  }
  for (unsigned dut = 0; dut < Programmer::kSockets; ++dut) {
    if ((spec.duts & (1u << dut)) == 0) continue;
    // Handled before the chip is looked up, because this fault acts on the socket and not on a
    // chip.
    if (spec.kind == FaultSpec::kEmpty) {
      programmer.SetPopulated(dut, false);
      continue;
    }
    NandChip* chip = programmer.Chip(dut);
    // A socket without a chip is passed over without an error, including one emptied by an earlier
    // fault, so the order of the fault options matters.
    if (chip == nullptr) continue;
    NandFaults& f = chip->Faults();
    const std::vector<uint32_t> blocks = Expand(spec.blocks);
    // Merges the blocks into the chip's list, so several options for one socket add up. The list
    // is left sorted and without repeats.
    const auto add = [&blocks](std::vector<uint32_t>& list) {
      list.insert(list.end(), blocks.begin(), blocks.end());
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
    };
    switch (spec.kind) {
      case FaultSpec::kProgramFail:
        f.program_fail_after = spec.value;
        break;
      case FaultSpec::kProgramFailAt:
        add(f.program_fail_blocks);
        break;
      case FaultSpec::kEraseFail:
        f.erase_fail_after = spec.value;
        break;
      case FaultSpec::kEraseFailAt:
        add(f.erase_fail_blocks);
        break;
      case FaultSpec::kBitErrors:
        f.read_bit_errors = spec.value;
        break;
      case FaultSpec::kWrongId:
        f.id = spec.id;
        break;
      case FaultSpec::kStuckBusy:
        f.stuck_busy_after = spec.value;
        break;
      default:
        break;
    }
  }
}

std::string ChipFile(const std::string& dir, unsigned socket) {
  return (std::filesystem::path(dir) / ("socket" + std::to_string(socket) + ".chip")).string();
}

bool LoadChips(Programmer& programmer, const std::string& dir, std::string* error) {
  for (unsigned socket = 1; socket <= Programmer::kSockets; ++socket) {
    NandChip* chip = programmer.SocketChip(socket);
    const std::string path = ChipFile(dir, socket);
    std::error_code ec;
    // A missing file is no error: that chip keeps its present contents. The error_code form of
    // exists does not throw, and a path that cannot be examined is treated like a missing one.
    if (chip == nullptr || !std::filesystem::exists(path, ec)) continue;
    // Stops at the first file that fails, with the chips of lower socket numbers already loaded.
    if (!chip->Load(path, error)) return false;
  }
  return true;
}

bool SaveChips(const Programmer& programmer, const std::string& dir, std::string* error) {
  std::error_code ec;
  // A directory that is already there does not set the error, so saving again into the same place
  // works.
  std::filesystem::create_directories(dir, ec);
  if (ec) return Fail(error, "cannot create '" + dir + "': " + ec.message());
  for (unsigned socket = 1; socket <= Programmer::kSockets; ++socket) {
    const NandChip* chip = programmer.SocketChip(socket);
    if (chip != nullptr && !chip->Save(ChipFile(dir, socket), error)) return false;
  }
  return true;
}

bool WriteDump(const Programmer& programmer, const DumpSpec& spec, std::string* error) {
  const NandChip* chip = programmer.SocketChip(spec.socket);
  if (chip == nullptr) return Fail(error, "--dump: socket " + std::to_string(spec.socket) + " is empty");
  std::vector<uint32_t> blocks = Expand(spec.blocks);
  // The file holds the blocks in rising order, each once, whatever the order in the option:
  // "5,2-3,3" writes 2, 3 and 5. A block's place in the file follows from this order.
  std::sort(blocks.begin(), blocks.end());
  blocks.erase(std::unique(blocks.begin(), blocks.end()), blocks.end());
  std::FILE* f = std::fopen(spec.file.c_str(), "wb");
  if (f == nullptr) return Fail(error, "cannot write '" + spec.file + "'");
  bool ok = true;
  uint8_t page[NandGeometry::kPageBytes];
  for (uint32_t b : blocks) {
    for (uint32_t p = 0; p < NandGeometry::kPagesPerBlock && ok; ++p) {
      chip->ReadPage(b, p, page);
      ok = std::fwrite(page, 1, sizeof page, f) == sizeof page;
    }
  }
  // The close stands first in the condition so that it happens even after a failed write. Its own
  // result counts too, since buffered data may reach the disk only then.
  if (std::fclose(f) != 0 || !ok) return Fail(error, "cannot write '" + spec.file + "'");
  return true;
}

unsigned ReadSocketOf(const JobSetup& setup) {
  // A socket chosen in the setup wins. Otherwise the lowest-numbered socket in use is taken, so a
  // mask of 0x5, sockets 2 and 4, gives 2. The result is 0 when no socket is in use.
  unsigned socket = setup.read_socket;
  for (unsigned s = 1; socket == 0 && s <= Programmer::kSockets; ++s)
    if ((setup.options.sockets & SocketDut(s)) != 0) socket = s;
  return socket;
}

bool ApplySetup(Programmer& programmer, const JobSetup& setup, std::string* error) {
  if (!setup.image_file.empty()) {
    const uint64_t device = uint64_t(kDeviceBlocks) * kPagesPerBlock * kPageBytes;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(setup.image_file, ec);
    // If the size cannot be read, the test is skipped and MapImage below is left to report the
    // file.
    if (!ec && size > device)
      return Fail(error, "--image: '" + setup.image_file + "' holds " + std::to_string(size) +
                             " bytes, more than the device's 16384 blocks (" + std::to_string(device) + " bytes)");
    if (!programmer.host.MapImage(setup.image_file, error)) return Fail(error, "--image: " + *error);
  }
  if (!setup.chips_dir.empty() && !LoadChips(programmer, setup.chips_dir, error)) return false;
  // Marks and faults come after the chip files, so that they act on the loaded contents. The marks
  // also need the loaded state to tell which blocks are already bad.
  for (const BadBlockSpec& spec : setup.bad) ApplyBadBlocks(programmer, spec, setup.mark);
  for (const FaultSpec& spec : setup.faults) ApplyFault(programmer, spec);
  // Checked after the faults, since one of them can empty a socket, and before any operation runs,
  // so that a dump that cannot be made does not cost a whole job.
  for (const DumpSpec& dump : setup.dumps)
    if (programmer.SocketChip(dump.socket) == nullptr)
      return Fail(error, "--dump: socket " + std::to_string(dump.socket) + " holds no chip");
  const unsigned socket = ReadSocketOf(setup);
  if (socket != 0) {
    const uintptr_t control = FpgaModel::RegisterOffset(FpgaModel::kRegSocketControl);
    // Clears just the two bits that choose the DUT and writes the word back with the other bits as
    // they were. With four sockets, socket 1 puts 3 in the field and socket 4 puts 0.
    const uint32_t word = programmer.fpga.Load(control) & ~(3u << FpgaModel::kReadDutShift);
    programmer.fpga.Store(control, word | ((Programmer::kSockets - socket) << FpgaModel::kReadDutShift));
  }
  return true;
}

void ApplyHostSetup(SimHost& host, const JobSetup& setup) {
  const uint32_t image_blocks = ImageBlocks(host.ImageSize());
  // With an image, the program selection is narrowed to the blocks the image covers. Without one,
  // the host's selection stays as it is. This comes before the explicit selections so that those
  // can replace it.
  if (image_blocks != 0) {
    host.SelectAll(kSelectProgram, false);
    for (uint32_t b = 0; b < image_blocks; ++b) host.Select(kSelectProgram, b, true);
  }
  for (uint32_t kind : {kSelectErase, kSelectProgram}) {
    bool given = false;
    for (const SelectSpec& spec : setup.selects) {
      if (spec.kind != kind) continue;
      // The first selection of a kind clears what was there, the image's blocks included, and
      // later ones add to it: "program:0-3" and "program:8" together select blocks 0..3 and 8. A
      // kind that is not mentioned keeps its selection.
      if (!given) host.SelectAll(kind, false);
      given = true;
      for (const BlockRange& r : spec.blocks)
        for (uint32_t b = r.first; b <= r.last; ++b) host.Select(kind, b, true);
    }
  }
  host.SetDefaultFailAnswer(setup.fail_answer);
  for (uint8_t answer : setup.fail_script) host.PushFailAnswer(answer);
  // The setup numbers the checks from 1, while the host is told how many to let pass first: a stop
  // at check 1 passes 0. The test for 0, which means no stop, also keeps the subtraction from
  // wrapping.
  if (setup.stop_at_check != 0) host.StopAfterChecks(setup.stop_at_check - 1);
}

}  // namespace sim
