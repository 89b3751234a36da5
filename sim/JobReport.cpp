/*
 * Turns a finished JobResult into a pass or fail decision, a one-line verdict and a JSON fragment,
 * without changing the job. JobPassed and VerdictText go through the same conditions in the same
 * order, and the JSON carries the answers of both. Failures of operations come first, then the
 * destroy, host memory, misuse of the host, the chips' own counters, image blocks not reached and
 * last the sockets named in failure reports. The chips are read through job.programmer, which has
 * to be set and still alive when these functions run.
 */
#include "sim/JobReport.h"

#include <cinttypes>
#include <cstdio>

#include "sim/ImagePlacement.h"
#include "sim/JsonText.h"

namespace sim {
namespace {

constexpr uint32_t kPageBytes = NandGeometry::kPageBytes;

// Takes the timing of the lowest DUT that holds a chip. With no chip at all it falls back to a
// default NandTiming, which is static so that the returned reference stays valid after the call.
const NandTiming& ChipTiming(const Programmer& programmer) {
  static const NandTiming kDefault;
  for (unsigned dut = 0; dut < Programmer::kSockets; ++dut)
    if (NandChip* chip = programmer.Chip(dut)) return chip->Timing();
  return kDefault;
}

unsigned Count(uint8_t duts) {
  unsigned n = 0;
  for (unsigned dut = 0; dut < Programmer::kSockets; ++dut) n += (duts >> dut) & 1u;
  return n;
}

// "socket 2", "sockets 1 and 3", "sockets 1, 2 and 4", by host socket number.
std::string SocketList(uint8_t duts) {
  // Host socket numbers run against the DUT bits: socket s is bit kSockets - s. With four sockets
  // the mask 0x5 has DUT 0 and DUT 2 set, which are sockets 4 and 2, and walking by socket number
  // lists them in rising order as "sockets 2 and 4".
  std::vector<unsigned> sockets;
  for (unsigned socket = 1; socket <= Programmer::kSockets; ++socket)
    if ((duts >> (Programmer::kSockets - socket)) & 1u) sockets.push_back(socket);
  std::string out = sockets.size() == 1 ? "socket " : "sockets ";
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (i != 0) out += i + 1 == sockets.size() ? " and " : ", ";
    out += std::to_string(sockets[i]);
  }
  return out;
}

const char* ReportedOp(AlgorithmTypes::DEV_OP_E op) {
  switch (op) {
    case AlgorithmTypes::IDCHECK:
      return "ID check";
    case AlgorithmTypes::BLANKCHECK:
      return "blank check";
    case AlgorithmTypes::ERASE:
      return "erase";
    case AlgorithmTypes::PROGRAM:
      return "program";
    case AlgorithmTypes::VERIFY:
      return "verify";
    case AlgorithmTypes::READ:
      return "read";
    case AlgorithmTypes::BBMARK:
      return "bad-block marking";
  }
  // Reached for a value that is none of the enumerators above; the switch has no default label, so
  // a compiler can warn when an enumerator is added without a name here.
  return "operation";
}

// "socket 2 reported a program failure at block 5 page 3 (address 0x00005003), answered stop"
std::string ReportText(const FailReport& r) {
  char text[160];
  if (r.op == AlgorithmTypes::IDCHECK) {
    std::snprintf(text, sizeof text, " reported an ID check failure (expected 0x%02X)", static_cast<unsigned>(r.data));
  } else {
    // The address holds the page in its low 12 bits and the block above them: 0x00005003 >> 12 is
    // block 5 and 0x00005003 & 0xFFF is page 3.
    std::snprintf(text, sizeof text,
                  " reported a %s failure at block %" PRIu32 " page %" PRIu32 " (address 0x%08" PRIX32 ")",
                  ReportedOp(r.op), r.address >> 12, r.address & 0xFFFu, r.address);
  }
  return SocketList(static_cast<uint8_t>(r.mask & 0xF)) + text +
         (r.answer == 0 ? ", answered stop" : ", answered continue");
}

// The report answered stop, when one was: it ended the operation; else the first.
std::string ReportsText(const std::vector<FailReport>& reports, size_t first, size_t count) {
  // Needs count to be at least 1, since reports[first] is read without a test. FailureText calls
  // it when the operation has reports, and VerdictText when FailedDuts is not 0, which takes at
  // least one report.
  size_t shown = first;
  for (size_t i = first; i < first + count; ++i) {
    if (reports[i].answer == 0) {
      shown = i;
      break;
    }
  }
  std::string out = ReportText(reports[shown]);
  if (count > 1) out += " (and " + std::to_string(count - 1) + (count == 2 ? " more report)" : " more reports)");
  return out;
}

const OperationOutcome* FirstFailure(const std::vector<OperationOutcome>& outcomes) {
  for (const OperationOutcome& o : outcomes)
    if (!o.Succeeded()) return &o;
  return nullptr;
}

// A stop shows as the return value 1 in a job where an event check was answered with stop. The ID
// check is left out because there a value other than 0 means success.
bool Stopped(const JobResult& job, const OperationOutcome& o) {
  return !o.result.raised && o.op != "id" && o.result.value == 1 && job.stop_answered;
}

// Joins the masks of all reports, those answered continue included, so a job can fail on a socket
// although each operation returned success. The mask with job.sockets drops sockets not in use,
// which VerdictText relies on when it subtracts the counts.
uint8_t FailedDuts(const JobResult& job) {
  uint8_t duts = 0;
  for (const FailReport& r : job.reports) duts = static_cast<uint8_t>(duts | (r.mask & 0xF));
  return static_cast<uint8_t>(duts & job.sockets);
}

bool Ran(const JobResult& job, const char* op) {
  for (const OperationOutcome& o : job.outcomes)
    if (o.op == op) return true;
  return false;
}

// "a", "a and b", "a, b and c"
std::string Words(const std::vector<std::string>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i != 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

// What the good sockets went through, in the operator's words ("" when nothing worth naming).
std::string Doing(const JobResult& job) {
  // The strongest result wins: program and verify are named first, erase and blank check when
  // neither of those counts, the ID check when nothing else does. An operator job without an image
  // gives "erased and blank-checked; no image, so nothing programmed, verified or read".
  std::vector<std::string> words;
  const bool image = job.image;
  if (image && Ran(job, "program")) words.push_back("programmed");
  if (image && Ran(job, "verify")) words.push_back("verified");
  if (words.empty()) {
    if (Ran(job, "erase")) words.push_back("erased");
    if (Ran(job, "blank")) words.push_back("blank-checked");
  }
  if (words.empty() && Ran(job, "id")) words.push_back("identified");
  std::string out = Words(words);
  if (image && Ran(job, "read") && job.read_socket != 0)
    out += (out.empty() ? "" : "; ") + std::string("read from socket ") + std::to_string(job.read_socket);
  if (!image && (Ran(job, "program") || Ran(job, "verify") || Ran(job, "read")))
    out += (out.empty() ? "" : "; ") + std::string("no image, so nothing programmed, verified or read");
  return out;
}

// Goes from the most telling cause to the least: a raised error, a stop by the host, the failure
// reports, and last the bare return value. The stop is tested before the reports, so an operation
// that was stopped is described by the stop even if it also left reports.
std::string FailureText(const JobResult& job, const OperationOutcome& o) {
  const CallResult& r = o.result;
  if (r.raised) {
    char text[96];
    std::snprintf(text, sizeof text, "raised error %" PRIu32 " (line %u, file %s)", r.code,
                  static_cast<unsigned>(r.line), r.file.c_str());
    // The module's own message is added when there is one; otherwise the code, line and file stand
    // alone.
    return text + (r.has_message && !r.message.empty() ? ": " + r.message : std::string());
  }
  const std::string returned =
      o.op == "id" ? "the ID check came back false" : o.op + " returned " + std::to_string(r.value);
  if (Stopped(job, o))
    return "the host asked to stop at event check " + std::to_string(job.stop_at_check) + "; " + returned;
  if (o.reports != 0) return ReportsText(job.reports, o.first_report, o.reports) + "; " + returned;
  return returned;
}

void JsonBoolField(std::string& out, const char* key, bool value) {
  JsonKey(out, key);
  JsonBool(out, value);
}

}  // namespace

std::string Milliseconds(uint64_t us) {
  char text[40];
  // The remainder is padded to three digits, so 12345 us gives "12.345 ms" and 5 us gives "0.005
  // ms".
  std::snprintf(text, sizeof text, "%" PRIu64 ".%03" PRIu64 " ms", us / 1000, us % 1000);
  return text;
}

uint32_t BusByteNs(const Programmer& programmer) {
  return programmer.fpga.HasSequenceMachine() ? 2 * SequenceMachine::kClockNs : FpgaModel::kDefaultAccessCostNs;
}

// Writes the formula with its numbers filled in. The byte time is kept in nanoseconds and split
// into whole microseconds and three decimals, so 25 ns prints as "0.025 us".
std::string TransferLimit::Text() const {
  const char* array = op == "program" ? "tPROG" : "tR";
  char text[320];
  std::snprintf(text, sizeof text,
                "%s: %" PRIu64
                " pages in %s of device time; chip limit = pages x (%s + %u bytes x byte time) = "
                "%" PRIu64 " x (%u us + %u x %u.%03u us) = %s",
                op.c_str(), pages, Milliseconds(device_us).c_str(), array, static_cast<unsigned>(kPageBytes), pages,
                static_cast<unsigned>(array_us), static_cast<unsigned>(kPageBytes),
                static_cast<unsigned>(byte_ns / 1000), static_cast<unsigned>(byte_ns % 1000),
                Milliseconds(limit_us).c_str());
  std::string out = text;
  // The share is left out for a limit of 0, as when no page was moved, because it would divide by
  // zero.
  if (limit_us != 0) out += " (device time " + std::to_string(device_us * 100 / limit_us) + "% of it)";
  return out;
}

std::vector<TransferLimit> TransferLimits(const Programmer& programmer, const std::vector<OperationOutcome>& outcomes) {
  const NandTiming& timing = ChipTiming(programmer);
  std::vector<TransferLimit> limits;
  for (const OperationOutcome& o : outcomes) {
    // Other operations get no entry, so positions in the result do not match positions in
    // outcomes. An operation run twice gets two entries.
    if (o.op != "program" && o.op != "verify") continue;
    TransferLimit t;
    t.op = o.op;
    t.pages = o.op == "program" ? o.pages_programmed : o.pages_read;
    t.device_us = o.device_us;
    t.array_us = o.op == "program" ? timing.program_us : timing.read_us;
    t.byte_ns = BusByteNs(programmer);
    // Adds up in nanoseconds and divides once at the end, so the byte times are not rounded page
    // by page. With 64 pages, 200 us of array time and 25 ns a byte: 64 x (200000 + 2112 x 25) =
    // 16179200 ns, which gives 16179 us. The 64-bit casts keep the products from wrapping.
    t.limit_us = t.pages * (uint64_t(t.array_us) * 1000 + uint64_t(kPageBytes) * t.byte_ns) / 1000;
    limits.push_back(t);
  }
  return limits;
}

uint64_t BusViolations(const NandStats& st) {
  // Pages programmed twice and programs into bad blocks stay out of this sum, since ChipTroubles
  // and the JSON give them separately.
  return st.busy_violations + st.sequence_violations + st.unknown_commands + st.column_overruns +
         st.short_addresses + st.ce_contention;
}

namespace {

// What the chips counted against the module: "socket 2's chip counted 64 pages programmed twice without an
// erase and 1 program into a factory-bad block"; empty when nothing. The 0x00 fills of factory-bad blocks'
// pages are the layout's and do not count.
std::string ChipTroubles(const JobResult& job) {
  std::string out;
  for (unsigned socket = 1; socket <= Programmer::kSockets; ++socket) {
    const NandChip* chip = job.programmer->SocketChip(socket);
    if (chip == nullptr) continue;
    const NandStats& st = chip->Stats();
    std::vector<std::string> counts;
    // Adds a phrase for a count other than 0 and picks the singular for 1, so an empty list
    // afterwards means that this chip counted nothing and the socket is skipped.
    const auto count = [&counts](uint64_t n, const char* one, const char* many) {
      if (n != 0) counts.push_back(std::to_string(n) + (n == 1 ? one : many));
    };
    count(st.reprograms, " page programmed twice without an erase", " pages programmed twice without an erase");
    count(st.bad_block_programs, " program into a factory-bad block", " programs into factory-bad blocks");
    count(BusViolations(st), " bus protocol violation", " bus protocol violations");
    if (counts.empty()) continue;
    out += (out.empty() ? "" : "; ") + std::string("socket ") + std::to_string(socket) + "'s chip counted " +
           Words(counts);
  }
  return out;
}

}  // namespace

bool JobPassed(const JobResult& job) {
  // A condition added here needs its own sentence in VerdictText, and the other way round;
  // otherwise the JSON could say passed beside a verdict that says failed.
  return FirstFailure(job.outcomes) == nullptr && job.finished && job.memory.live_blocks == 0 &&
         job.host_faults.empty() && ChipTroubles(job).empty() && job.unprogrammed.blocks == 0 && FailedDuts(job) == 0;
}

namespace {

// The module's messages may hold line ends: the verdict stays one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would otherwise
    // be negative and be taken for control characters.
    const bool space = static_cast<unsigned char>(c) < 0x20 || c == ' ';
    // Drops leading blanks and folds a run into one, so "a\r\n  b" becomes "a b".
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string VerdictText(const JobResult& job) {
  // The first matching cause is the one told; later ones are not mentioned. The steps below can
  // therefore take it that every operation succeeded, which is what lets Doing name operations
  // just because they ran.
  if (const OperationOutcome* f = FirstFailure(job.outcomes))
    return std::string(Stopped(job, *f) ? "job stopped at " : "job failed at ") + f->op + ": " + FailureText(job, *f);
  if (!job.finished) return "job failed: " + job.finish_error;
  if (job.memory.live_blocks != 0)
    return "job failed: " + std::to_string(job.memory.live_blocks) + " blocks (" +
           std::to_string(job.memory.live_bytes) + " bytes) of host memory left allocated after the destroy";
  if (!job.host_faults.empty())
    return "job failed: the module misused the host " + std::to_string(job.host_faults.size()) +
           " times (first: " + job.host_faults.front() + ")";
  const std::string troubles = ChipTroubles(job);
  if (!troubles.empty()) return "job failed: " + troubles;
  const UnprogrammedImage& left = job.unprogrammed;
  if (left.blocks != 0)
    return "job failed: " + std::to_string(left.blocks) + " of " + std::to_string(left.image_blocks) +
           " image blocks (" + left.RangesText() + ") lie beyond what the scheme programs";
  const unsigned in_use = Count(job.sockets);
  const std::string doing = Doing(job);
  const uint8_t failed = FailedDuts(job);
  // Reached when all operations succeeded and yet a report named a socket in use. With sockets 0xF
  // and failed 0x4 the text is "job failed on socket 2: ...; 3 of 4 sockets programmed and
  // verified".
  if (failed != 0) {
    std::string out = "job failed on " + SocketList(failed) + ": " + ReportsText(job.reports, 0, job.reports.size());
    out += "; " + std::to_string(in_use - Count(failed)) + " of " + std::to_string(in_use) + " sockets ";
    return out + (doing.empty() ? "passed" : doing);
  }
  if (doing.empty()) return "job passed: every operation succeeded on " + std::to_string(in_use) + " sockets";
  return "job passed: " + std::to_string(in_use) + (in_use == 1 ? " socket " : " sockets ") + doing;
}

}  // namespace

std::string Verdict(const JobResult& job) { return OneLine(VerdictText(job)); }

std::string LeftOutLine(const JobResult& job) {
  const uint32_t n = job.unprogrammed.left_out_blocks;
  // The empty string tells the caller that there is nothing to print.
  if (n == 0) return std::string();
  return std::to_string(n) + (n == 1 ? " image block with data was" : " image blocks with data were") +
         " left out by the scheme: " + BlockRangesText(job.unprogrammed.left_out);
}

namespace {

// "key":[{"first":a,"last":b},...]
void RangesJson(std::string& out, const char* key, const std::vector<BlockRange>& ranges) {
  // An empty list is written as [], so the key is there in either case.
  JsonKey(out, key);
  out += '[';
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (i != 0) out += ',';
    out += '{';
    JsonField(out, "first", ranges[i].first);
    out += ',';
    JsonField(out, "last", ranges[i].last);
    out += '}';
  }
  out += ']';
}

}  // namespace

// Writes the "job" member without braces around it, so the caller has to place it inside an
// object. The commas are put in by hand between the fields: a new field needs its own comma, and
// an optional one has to bring its comma along, as the placement at the end does.
std::string JobJsonFields(const JobResult& job) {
  std::string out;
  JsonKey(out, "job");
  out += '{';
  JsonBoolField(out, "operator_job", job.operator_job);
  out += ',';
  JsonBoolField(out, "passed", JobPassed(job));
  out += ',';
  JsonField(out, "verdict", Verdict(job));
  out += ',';
  const OperationOutcome* failure = FirstFailure(job.outcomes);
  JsonKey(out, "failed_at");
  // The key is written in both cases, with null when no operation failed. The job may still have
  // failed for another reason, so "passed" is the field to test.
  if (failure != nullptr) {
    JsonString(out, failure->op);
  } else {
    out += "null";
  }
  out += ',';
  JsonField(out, "image_blocks", job.unprogrammed.image_blocks);
  out += ',';
  JsonField(out, "blocks_not_programmed", job.unprogrammed.blocks);
  out += ',';
  RangesJson(out, "not_programmed", job.unprogrammed.ranges);
  out += ',';
  RangesJson(out, "left_out_by_scheme", job.unprogrammed.left_out);
  uint64_t total_us = 0;
  out += ",\"operations\":[";
  for (size_t i = 0; i < job.outcomes.size(); ++i) {
    const OperationOutcome& o = job.outcomes[i];
    // Sums the operations' own device times; time that passed between them is not included.
    total_us += o.device_us;
    if (i != 0) out += ',';
    out += '{';
    JsonField(out, "name", o.op);
    out += ',';
    JsonBoolField(out, "succeeded", o.Succeeded());
    out += ',';
    JsonKey(out, "result");
    // A raised call has no return value, so null keeps it apart from a returned 0.
    if (o.result.raised) {
      out += "null";
    } else {
      JsonI(out, o.result.value);
    }
    out += ',';
    JsonField(out, "device_us", o.device_us);
    out += ',';
    JsonField(out, "pages_programmed", o.pages_programmed);
    out += ',';
    JsonField(out, "pages_read", o.pages_read);
    out += ',';
    JsonField(out, "first_report", o.first_report);
    out += ',';
    JsonField(out, "reports", o.reports);
    out += '}';
  }
  out += "],";
  JsonField(out, "device_us", total_us);
  out += ",\"transfer_limits\":[";
  // One entry for each program or verify that ran, so this array can be shorter than "operations"
  // and is matched to it by name and order, not by index.
  const std::vector<TransferLimit> limits = TransferLimits(*job.programmer, job.outcomes);
  for (size_t i = 0; i < limits.size(); ++i) {
    const TransferLimit& t = limits[i];
    if (i != 0) out += ',';
    out += '{';
    JsonField(out, "op", t.op);
    out += ',';
    JsonField(out, "pages", t.pages);
    out += ',';
    JsonField(out, "device_us", t.device_us);
    out += ',';
    JsonField(out, "array_us", t.array_us);
    out += ',';
    JsonField(out, "byte_ns", t.byte_ns);
    out += ',';
    JsonField(out, "limit_us", t.limit_us);
    out += ',';
    JsonField(out, "text", t.Text());
    out += '}';
  }
  out += "],\"sockets\":[";
  const uint8_t failed = FailedDuts(job);
  for (unsigned socket = 1; socket <= Programmer::kSockets; ++socket) {
    // Both numbers are written because the masks go by DUT and the operator by socket: with four
    // sockets, socket 1 is DUT 3 and socket 4 is DUT 0.
    const unsigned dut = Programmer::kSockets - socket;
    if (socket != 1) out += ',';
    out += '{';
    JsonField(out, "socket", socket);
    out += ',';
    JsonField(out, "dut", dut);
    out += ',';
    JsonBoolField(out, "in_use", ((job.sockets >> dut) & 1u) != 0);
    out += ',';
    JsonBoolField(out, "chip", job.programmer->Chip(dut) != nullptr);
    out += ',';
    JsonBoolField(out, "failed", ((failed >> dut) & 1u) != 0);
    // The chip's counters are left out for an empty socket, so a reader has to look at "chip"
    // before asking for them.
    if (const NandChip* chip = job.programmer->Chip(dut)) {
      out += ',';
      JsonField(out, "pages_programmed_twice", chip->Stats().reprograms);
      out += ',';
      JsonField(out, "bad_block_programs", chip->Stats().bad_block_programs);
      out += ',';
      JsonField(out, "bad_block_zero_fills", chip->Stats().bad_block_zero_fills);
      out += ',';
      JsonField(out, "bus_violations", BusViolations(chip->Stats()));
    }
    out += '}';
  }
  out += "],";
  const MemoryStats& mem = job.memory;
  JsonKey(out, "memory");
  out += '{';
  JsonBoolField(out, "balanced", mem.live_blocks == 0 && mem.live_bytes == 0);
  out += ',';
  JsonField(out, "live_blocks", mem.live_blocks);
  out += ',';
  JsonField(out, "live_bytes", mem.live_bytes);
  out += ',';
  JsonField(out, "peak_blocks", mem.peak_blocks);
  out += ',';
  JsonField(out, "peak_bytes", mem.peak_bytes);
  out += '}';
  if (job.placement != nullptr) {
    out += ',';
    out += PlacementJson(*job.placement);
  }
  out += '}';
  return out;
}

}  // namespace sim
