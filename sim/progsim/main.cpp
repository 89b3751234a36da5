// progsim: runs a programming job on the simulated programmer, as the host application would.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include "DevRecords.h"
#include "FlashAlg.h"
#include "sim/ImageMaker.h"
#include "sim/ImagePlacement.h"
#include "sim/JobProgress.h"
#include "sim/JobReport.h"
#include "sim/JobRunner.h"
#include "sim/JobText.h"
#include "sim/host/ParamsUsed.h"

namespace {

// Filled by ParseArgs and read by main. What the job library needs sits in setup; the rest
// concerns this program. An empty file name means that the option was not given.
struct Options {
  sim::JobSetup setup;
  std::string module = LM_DEFAULT_MODULE;
  std::vector<std::pair<std::string, uint32_t>> params;
  std::vector<std::pair<std::string, std::string>> text_params;
  std::vector<std::string> ops;
  bool ops_given = false;  // else the operator's job
  std::string log_file, debug_file, json_file;
  std::string read_out;  // the read's window goes to this file
  bool where = false;
  bool params_used = false;
};

// Printed with fputs, so a percent sign needs no escaping here. Nothing ties the text to
// ParseArgs: a new option, default or range has to be changed in both.
const char kUsage[] =
    "usage: progsim [options]\n"
    "Runs a programming job on the simulated programmer: loads the load module, starts it, performs the\n"
    "handshake, calls Initialize and then the named operations, and destroys the algorithm. Without --ops it\n"
    "runs the operator's job, initialize, powerup, id, erase, blank, program, verify, powerdown, and stops at\n"
    "the first operation that raises or fails (returns nonzero; id: false).\n"
    "  --help                  this text\n"
    "  --module FILE           the load module (default: the one built beside progsim)\n"
    "  --param NAME=VALUE      a user parameter, decimal or 0x hexadecimal (repeatable)\n"
    "  --text-param NAME=TEXT  a text user parameter (repeatable)\n"
    "  --params FILE           user parameters, one NAME=VALUE per line ('#' starts a comment)\n"
    "  --ops LIST              operations in order, comma-separated, repeats allowed:\n"
    "                          powerup, id, blank, erase, program, verify, read, protect, powerdown;\n"
    "                          every one runs, whatever the ones before it returned\n"
    "  --log FILE              write the event log to FILE\n"
    "  --debug FILE            write the debug channel to FILE\n"
    "  --json FILE             write a machine-readable summary of the job and of what the host recorded to FILE\n"
    "  --where                 after the job, show where each logical block of the image went: the device blocks\n"
    "                          on each socket whose 64 pages equal it\n"
    "  --params-used           after the job, list every user parameter the module asked for, in the order of\n"
    "                          its first request, with the value it got or 'not given' (and the value the\n"
    "                          module took instead where it posts one); --json holds the list as params_used\n"
    "  --make-image FILE:BLOCKS[:SEED]  write a recognisable image of BLOCKS logical blocks (1..16384) to FILE\n"
    "                          and exit: each page names its block, page and seed; spare area 0xFF but for bytes\n"
    "                          2..7 (block, page, seed)\n"
    "The programmer (SOCKET is the host's socket number 1..4 = DUT 3..0; BLOCKS are device blocks\n"
    "0..16383, a comma-separated list of blocks and inclusive ranges such as 5,77,300-310):\n"
    "  --sockets LIST          the sockets that hold a chip and are in use, e.g. 1,3 or 1-4 (default 1-4)\n"
    "  --bad SOCKET:BLOCKS[:PLACE]  factory bad blocks (SOCKET may be all): a 0x00 mark at spare byte 0 of\n"
    "                          page 0; BLOCK@1 marks page 1, BLOCK@0,1 both; or SOCKET:random:N[:SEED][:PLACE],\n"
    "                          N blocks drawn from 1..16383 per socket (seed 1 by default); repeatable.\n"
    "                          PLACE says where the marks sit: spare=LIST (spare bytes 0..63, column 2048 + k)\n"
    "                          and/or pages=LIST (pages 0..63), colon-separated, e.g. 5:spare=0,5:pages=0-1;\n"
    "                          a BLOCK@ page goes before pages=\n"
    "  --mark PLACE            where the marks of every --bad sit unless it gives its own PLACE (default\n"
    "                          spare=0:pages=0), e.g. --mark spare=52-53\n"
    "  --fault SPEC            an injected fault (repeatable); SOCKET may be all:\n"
    "                          SOCKET:program-fail[:AFTER]   programs fail after AFTER good ones (default 0)\n"
    "                          SOCKET:program-fail-at:BLOCKS every program in these blocks fails\n"
    "                          SOCKET:erase-fail[:AFTER]     erases fail after AFTER good ones\n"
    "                          SOCKET:erase-fail-at:BLOCKS   erases of these blocks fail\n"
    "                          SOCKET:bit-errors:N           N bits flipped in the main area of every page read\n"
    "                          SOCKET:wrong-id[:HEXBYTES]    the chip answers other ID bytes (default EC DC ..)\n"
    "                          SOCKET:stuck-busy[:AFTER]     after AFTER busy operations the chip stays busy\n"
    "                          SOCKET:empty                  no chip, the socket stays in use: its bus floats\n"
    "                                                        and reads 0xFF\n"
    "                          SOCKET:sm-socket-timeout      the sequence machine reports the socket timed out\n"
    "                          sm-timeout[:RUNS]             the sequence machine times out (every run)\n"
    "                          sm-compare:VALUE              the sequence machine's compare result reads VALUE\n"
    "                          sm-reset-stuck                the sequence machine's reset clears nothing\n"
    "                          fpga-stuck:OFFSET:AT0:AT1     stuck bits (hexadecimal) in the FPGA word at OFFSET\n"
    "                                                        from the FPGA base: a register word (a multiple of 4\n"
    "                                                        below 0x10000) or a 16-bit buffer word (even,\n"
    "                                                        0x10000..0x15FFE)\n"
    "  --fpga KIND             standard (version 0x0100), accelerated (0xF111 revision 6, with the sequence\n"
    "                          machine) or VERSION[:REVISION]\n"
    "  --board TYPE            where the controller board puts the FPGA: cs3 (default), cs0 or unknown\n"
    "  --chips DIR             load the chips from DIR/socketN.chip where present, save them there after the job\n"
    "  --image FILE            the host's image (pages of 2112 bytes, logical block after logical block; a\n"
    "                          regular file of 1 byte to 16384 blocks, mapped, not read in). As on the programmer\n"
    "                          the host's image covers the device's 16384 blocks: the file, then 0xFF (a part\n"
    "                          block padded); program and verify get it in windows of 64 blocks, one call per\n"
    "                          window that holds a selected block; the selection decides which blocks are\n"
    "                          touched (default: the file's blocks, and what the scheme selects itself)\n"
    "  --read-socket SOCKET    the socket on the single-socket port (default: the lowest populated one)\n"
    "  --dump SOCKET:BLOCKS:FILE  after the job, write the raw pages of these blocks (ascending, each once;\n"
    "                          64 pages of 2112 bytes per block, main area then spare) to FILE; repeatable\n"
    "The host:\n"
    "  --select KIND:BLOCKS    the host's block selection: KIND erase (erase) or program (program, verify and\n"
    "                          blank check); only these blocks are selected for that kind; repeatable. Default:\n"
    "                          program every block of the image (all without an image), erase every block\n"
    "  --answer continue|stop  the host's answer to every failure report (default continue: the operation goes\n"
    "                          on without the reported sockets; stop ends it)\n"
    "  --answer-script LIST    the answers to the first reports, in order, comma-separated: continue, stop or\n"
    "                          a number 0..255 (0 is stop), e.g. 1,0,1; the reports after them get --answer\n"
    "  --stop-after N          the host asks to stop at its N-th event check of the job (N from 1)\n"
    "  --read-out FILE         after the job, write the window the read filled (the image's size) to FILE;\n"
    "                          needs --image and a read in --ops\n"
    "The summary gives each operation's simulated device time, the device time of program and verify beside the\n"
    "chips' limit for the pages moved, and per socket the chip's counts; its last line says what happened.\n"    "When standard error is a terminal it shows per operation the share of its blocks done, refreshed a few\n"
    "times a second and cleared at the operation's end.\n"
    "A selected image block holding any byte other than 0xFF that no program's walk reached (the scheme's range\n"
    "is smaller than the image) fails the job: the last line gives how many and which. Such blocks that the\n"
    "scheme took out of the host's selection are left out by design: a line before the last names them.\n"
    "A chip's 0x00 fills of a factory-bad block's pages (a layout may ask for them at every scan) are counted\n"
    "apart: they are neither programs into factory-bad blocks nor pages programmed twice.\n"
    "Exit status: 0 the job passed (every operation succeeded, no socket reported a failure, every selected\n"
    "image block with data was programmed, no chip counted a page programmed twice without an erase, a program\n"
    "into a factory-bad block or a bus protocol violation, the module was destroyed with the host's memory\n"
    "balanced), 1 otherwise, 2 usage error: a bad option, path or value, found before any chip is touched (the\n"
    "files the job writes at its end and the --chips directory are created, empty, at its start).\n";

// Leaves through std::exit, so the destructors of main's locals, job among them, do not run.
// Because it never returns, callers use it as a guard and go on below it with checked values.
[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "progsim: %s (try --help)\n", message.c_str());
  std::exit(2);
}

// Splits at the first '=', so 'A=b=c' gives the name A and the value 'b=c'. An empty value passes,
// which lets a text parameter be empty; an empty name does not.
std::pair<std::string, std::string> SplitAssignment(const std::string& arg, const char* what) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) UsageError(std::string(what) + " needs NAME=VALUE: '" + arg + "'");
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// The where text is appended to the error message as it stands and names the file and line for
// parameters read from a file. A repeated name stays in the list twice, and main hands both to the
// host in order.
void AddParam(Options& o, const std::string& arg, const std::string& where) {
  auto nv = SplitAssignment(arg, "a parameter");
  uint32_t value = 0;
  if (!sim::ParseU32(nv.second, &value))
    UsageError("parameter value is not a 32-bit decimal or 0x hexadecimal number: '" + arg + "'" + where);
  o.params.emplace_back(nv.first, value);
}

// Adds to the same list as --param, so parameters from files and from the command line keep the
// order in which the options were given. An empty file is accepted and adds nothing.
void ReadParamsFile(Options& o, const std::string& path) {
  std::error_code ec;
  // The type is checked before opening because opening a directory for reading can succeed on
  // Linux and would then look like an empty file.
  if (!std::filesystem::is_regular_file(path, ec)) UsageError("cannot read parameter file '" + path + "': " +
                                                              (std::filesystem::is_directory(path, ec)
                                                                   ? "it is a directory"
                                                                   : "no such regular file"));
  std::ifstream in(path, std::ios::binary);
  if (!in) UsageError("cannot read parameter file '" + path + "'");
  std::string line;
  for (unsigned n = 1; std::getline(in, line); ++n) {
    if (line.find('\0') != std::string::npos)
      UsageError("parameter file '" + path + "' line " + std::to_string(n) + " holds a NUL byte");
    // getline removes just the newline; the carriage return of a file with CRLF line ends would
    // otherwise become part of the value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    // A '#' counts as the first character after the blanks: '  # note' is skipped, while in 'A=5 #
    // note' the value passed on is '5 # note'.
    if (first == std::string::npos || line[first] == '#') continue;
    AddParam(o, line.substr(first), " in " + path + " line " + std::to_string(n));
  }
}

// A second --ops adds to the first list instead of replacing it. Each name is checked here, so a
// typing error late in the list shows up before the job starts.
void ParseOps(Options& o, const std::string& list) {
  o.ops_given = true;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    // For 'powerup,id' the comma at 7 yields 'powerup' and start becomes 8; the next search finds
    // no comma, and the rest, 'id', ends the loop.
    std::string op = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!sim::IsJobOperation(op)) UsageError("unknown operation '" + op + "'");
    o.ops.push_back(op);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

// A file the job writes at its end can be written: opened for appending (created when missing), nothing
// truncated yet.
void CheckOutputFile(const std::string& option, const std::string& path) {
  // The overload with an error code returns false for a missing path instead of throwing, and a
  // missing file is fine here: fopen creates it.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) UsageError(option + " '" + path + "' is a directory");
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) UsageError(option + ": cannot write '" + path + "': " + std::strerror(errno));
  std::fclose(f);
}

// Every path the job reads or writes, before the job starts.
void CheckPaths(const Options& o) {
  std::error_code ec;
  // The module comes first, so a wrong module path leaves no new output files behind.
  if (!std::filesystem::is_regular_file(o.module, ec))
    UsageError("--module: no load module '" + o.module + "'" +
               (std::filesystem::is_directory(o.module, ec) ? ": it is a directory" : ""));
  // make_pair turns the option names of different lengths into const char*, which gives the pairs
  // one common type, as a braced list in a range-for needs.
  for (const auto& out : {std::make_pair("--log", o.log_file), std::make_pair("--json", o.json_file),
                          std::make_pair("--read-out", o.read_out), std::make_pair("--debug", o.debug_file)})
    if (!out.second.empty()) CheckOutputFile(out.first, out.second);
  for (const sim::DumpSpec& dump : o.setup.dumps) CheckOutputFile("--dump", dump.file);
  const std::string& chips = o.setup.chips_dir;
  if (!chips.empty()) {
    if (std::filesystem::exists(chips, ec) && !std::filesystem::is_directory(chips, ec))
      UsageError("--chips '" + chips + "' is not a directory");
    // Makes missing parents too, and reports no error for a directory that is already there.
    std::filesystem::create_directories(chips, ec);
    if (ec) UsageError("--chips: cannot create '" + chips + "': " + ec.message());
  }
}

// Reads the options from left to right and exits on the first bad one. Checks that concern two
// options wait until the loop is done, so the order on the command line does not matter to them.
Options ParseArgs(int argc, char** argv) {
  Options o;
  std::string error;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i past the value it returns. The next argument is taken whatever it looks like: in
    // '--log --where' the log file is named '--where'.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) UsageError(arg + " needs a value");
      return argv[++i];
    };
    // Acts at once: options to its right are not looked at, while an error to its left has already
    // ended the program.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--module") {
      o.module = value();
    } else if (arg == "--param") {
      AddParam(o, value(), "");
    } else if (arg == "--text-param") {
      o.text_params.push_back(SplitAssignment(value(), "a text parameter"));
    } else if (arg == "--params") {
      ReadParamsFile(o, value());
    } else if (arg == "--ops") {
      ParseOps(o, value());
    } else if (arg == "--log") {
      o.log_file = value();
    } else if (arg == "--debug") {
      o.debug_file = value();
    } else if (arg == "--json") {
      o.json_file = value();
    } else if (arg == "--sockets") {
      if (!sim::ParseSockets(value(), &o.setup.options.sockets, &error)) UsageError(error);
    } else if (arg == "--bad") {
      // The entry is appended first and parsed in place. A failed parse exits, so a half-filled
      // entry is never used; --fault, --dump and --select work the same way.
      o.setup.bad.emplace_back();
      if (!sim::ParseBadSpec(value(), &o.setup.bad.back(), &error)) UsageError(error);
    } else if (arg == "--mark") {
      // Stored apart from the --bad entries, and ParseBadSpec is not handed it, so --mark may
      // stand before or after them.
      if (!sim::ParseMarkPlace(value(), &o.setup.mark, &error)) UsageError(error);
    } else if (arg == "--fault") {
      o.setup.faults.emplace_back();
      if (!sim::ParseFaultSpec(value(), &o.setup.faults.back(), &error)) UsageError(error);
    } else if (arg == "--fpga") {
      if (!sim::ParseFpgaSpec(value(), &o.setup.options.fpga_version, &o.setup.options.fpga_revision, &error))
        UsageError(error);
    } else if (arg == "--board") {
      if (!sim::ParseBoardSpec(value(), &o.setup.options.board.type, &error)) UsageError(error);
    } else if (arg == "--chips") {
      o.setup.chips_dir = value();
      // An empty name is how CheckPaths and main tell that no directory was given, so it cannot be
      // accepted as a value; --read-out is guarded for the same reason.
      if (o.setup.chips_dir.empty()) UsageError("--chips needs a directory");
    } else if (arg == "--image") {
      o.setup.image_file = value();
    } else if (arg == "--read-socket") {
      const std::string socket = value();
      uint32_t n = 0;
      // The range is looked at just when the parse succeeded; 0 and 5 are numbers but no sockets.
      if (!sim::ParseU32(socket, &n) || n < 1 || n > 4) UsageError("--read-socket needs a socket 1..4: '" + socket + "'");
      o.setup.read_socket = n;
    } else if (arg == "--dump") {
      o.setup.dumps.emplace_back();
      if (!sim::ParseDumpSpec(value(), &o.setup.dumps.back(), &error)) UsageError(error);
    } else if (arg == "--select") {
      o.setup.selects.emplace_back();
      if (!sim::ParseSelectSpec(value(), &o.setup.selects.back(), &error)) UsageError(error);
    } else if (arg == "--answer") {
      if (!sim::ParseAnswer(value(), &o.setup.fail_answer, &error)) UsageError(error);
    } else if (arg == "--answer-script") {
      if (!sim::ParseAnswerScript(value(), &o.setup.fail_script, &error)) UsageError(error);
    } else if (arg == "--stop-after") {
      const std::string text = value();
      uint32_t n = 0;
      if (!sim::ParseU32(text, &n) || n == 0) UsageError("--stop-after needs an event check from 1: '" + text + "'");
      o.setup.stop_at_check = n;
    } else if (arg == "--read-out") {
      o.read_out = value();
      if (o.read_out.empty()) UsageError("--read-out needs a file");
    } else if (arg == "--where") {
      o.where = true;
    } else if (arg == "--params-used") {
      o.params_used = true;
    } else if (arg == "--make-image") {
      sim::MakeImageSpec spec;
      // The image is written only when the specification parsed. The program then ends with status
      // 0, before CheckPaths, so the output files of other options are not created.
      if (!sim::ParseMakeImageSpec(value(), &spec, &error) || !sim::WriteImage(spec, &error)) UsageError(error);
      std::exit(0);
    } else {
      UsageError("unknown option '" + arg + "'");
    }
  }
  // ops_given stays false here, which later makes main stop at the first operation that does not
  // succeed.
  if (!o.ops_given) o.ops = sim::OperatorJob();
  if (!o.read_out.empty()) {
    if (o.setup.image_file.empty()) UsageError("--read-out needs --image: the read fills a window of the image's size");
    if (std::find(o.ops.begin(), o.ops.end(), "read") == o.ops.end()) UsageError("--read-out needs a read in --ops");
  }
  if (o.where && o.setup.image_file.empty()) UsageError("--where needs --image");
  // Comes last because it creates files and directories: a command line turned down by the checks
  // above leaves none behind.
  CheckPaths(o);
  return o;
}

// Prints one line in one of three forms: the details of a raised error, true or false for id, or
// the plain number. The raised case is tested first, so an id that raised shows its error and not
// an answer.
void PrintOutcome(const sim::OperationOutcome& outcome) {
  const sim::CallResult& r = outcome.result;
  char time[48];
  // Microseconds become milliseconds with three decimals, without rounding: 12345 prints as 12.345
  // and 1005 as 1.005, where %03 keeps the zeros. The longest 64-bit value takes 39 characters,
  // which time[48] holds.
  std::snprintf(time, sizeof time, " (device time %" PRIu64 ".%03" PRIu64 " ms)", outcome.device_us / 1000,
                outcome.device_us % 1000);
  if (r.raised) {
    std::printf("%-10s raised code 0x%" PRIX32 " (%" PRIu32 ") line %u file %s%s%s%s\n", outcome.op.c_str(), r.code,
                r.code, static_cast<unsigned>(r.line), r.file.c_str(), r.has_message ? " message: " : "",
                r.has_message ? r.message.c_str() : "", time);
  } else if (outcome.op == "id") {
    std::printf("%-10s %s%s\n", outcome.op.c_str(), r.value ? "true" : "false", time);
  } else {
    std::printf("%-10s result %" PRId64 "%s\n", outcome.op.c_str(), r.value, time);
  }
}

void PrintProgrammer(const sim::Programmer& p, const sim::ProgrammerOptions& options) {
  // Indexed by the number behind board.type, so the names must stand in the order of that enum.
  // The % 3 keeps the index within the array.
  static const char* const kBoards[] = {"unknown", "cs3", "cs0"};
  std::printf("programmer: board %s, FPGA version 0x%04X revision %u (%s), sockets",
              kBoards[static_cast<unsigned>(options.board.type) % 3], static_cast<unsigned>(p.fpga.Version()),
              static_cast<unsigned>(p.fpga.Revision()),
              p.fpga.HasSequenceMachine() ? "sequence machine" : "no sequence machine");
  for (unsigned socket = 1; socket <= sim::Programmer::kSockets; ++socket)
    if (p.SocketChip(socket) != nullptr) std::printf(" %u", socket);
  std::printf("\n");
}

void PrintChips(const sim::Programmer& p) {
  std::printf("chips:\n");
  for (unsigned socket = 1; socket <= sim::Programmer::kSockets; ++socket) {
    const sim::NandChip* chip = p.SocketChip(socket);
    if (chip == nullptr) {
      // Sockets count up while DUT numbers count down: with four sockets, socket 1 is DUT 3 and
      // socket 4 is DUT 0.
      std::printf("  socket %u (DUT %u): empty\n", socket, sim::Programmer::kSockets - socket);
      continue;
    }
    const sim::NandStats& st = chip->Stats();
    const uint64_t violations = sim::BusViolations(st);
    std::printf("  socket %u (DUT %u): %" PRIu64 " page reads, %" PRIu64 " programs (%" PRIu64 " failed), %" PRIu64
                " erases (%" PRIu64 " failed), %zu factory-bad blocks; pages programmed twice: %" PRIu64
                ", programs into factory-bad blocks: %" PRIu64 ", bus protocol violations: %" PRIu64
                "; 0x00 fills of factory-bad blocks' pages: %" PRIu64 "\n",
                socket, sim::Programmer::kSockets - socket, st.page_reads, st.programs, st.program_failures,
                st.erases, st.erase_failures, chip->FactoryBadBlocks().size(), st.reprograms,
                st.bad_block_programs, violations, st.bad_block_zero_fills);
  }
}

void PrintDevice(ZrAlgorithm* zr) {
  DEVPARMS* p = zr->GetDevParms();
  // The cast is not checked at run time; it relies on the module's algorithm being a FlashAlg.
  FlashAlg* flash = static_cast<FlashAlg*>(zr);
  std::printf("device: manufacturer 0x%02X device 0x%02X, %u-bit bus, %" PRIu32 " sectors, %u pins, 0x%08" PRIX32
              " bytes, supplies %u/%u/%u x10 mV, algorithm type %" PRIu32 "\n",
              p->MfrId, p->DevId, p->DataWidth, flash->GetNumSectors(), p->PinCount, p->TotalBytes,
              p->Supply1Level, p->Supply2Level, p->Supply3Level, zr->AlgoTypeGet());
}

// Replaces the file's old content and writes the bytes as they are. A file that could not be
// opened also yields false, since the stream is then in a failed state.
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

// Sets up the job, runs the operations, destroys the algorithm, then prints and writes what was
// recorded. Progress and error messages go to standard error and the report to standard output, so
// the report can be redirected alone. The exit status is 0 or 1 for the job's result and 2 through
// UsageError.
int main(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);
  sim::Job job(o.setup.options);
  std::string setup_error;
  // Chips, faults, host answers and parameters are put in place before job.Start, because module
  // code may ask for them from there on.
  if (!sim::ApplySetup(job.programmer(), o.setup, &setup_error)) UsageError(setup_error);
  sim::ApplyHostSetup(job.host(), o.setup);
  // Numbers go in before texts, whatever their order on the command line.
  for (const auto& p : o.params) job.host().SetParam(p.first, p.second);
  for (const auto& p : o.text_params) job.host().SetParamText(p.first, p.second);

  std::FILE* debug = nullptr;
  if (!o.debug_file.empty()) {
    debug = std::fopen(o.debug_file.c_str(), "w");
    if (debug == nullptr) UsageError("cannot write '" + o.debug_file + "'");
    // The kernel calls this under its lock, so the sink just writes to the file and calls nothing
    // of the kernel. It holds the file pointer by value and depends on the file staying open,
    // which is why it is taken off before the fclose below.
    job.kernel().SetDebugSink([debug](const char* text, size_t len) { std::fwrite(text, 1, len, debug); });
  }

  std::string error;
  // A failed start returns 1, not 2. The debug file stays open then, so the job's destructor can
  // still write through the sink, and the C library closes the file at exit.
  if (!job.Start(o.module, &error)) {
    std::fprintf(stderr, "progsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("module: %s (main process %s)\n", o.module.c_str(), job.module()->MainName().c_str());
  PrintProgrammer(job.programmer(), o.setup.options);
  PrintDevice(job.algorithm());

  sim::JobResult result;
  // result keeps plain pointers, here and for the placement, so what they point to has to live
  // until the verdict at the end.
  result.programmer = &job.programmer();
  result.sockets = o.setup.options.sockets;
  result.read_socket = sim::ReadSocketOf(o.setup);
  result.stop_at_check = o.setup.stop_at_check;
  result.operator_job = !o.ops_given;
  // Initialize goes ahead of both kinds of job; it is also the first step in the progress display
  // and has an outcome of its own.
  std::vector<std::string> ops = {"initialize"};
  ops.insert(ops.end(), o.ops.begin(), o.ops.end());
  // On a terminal: the share of each operation's blocks done, counted as the walk asks the host's selection.
  const bool progress = isatty(STDERR_FILENO) != 0;
  sim::JobProgress bar(stderr);
  // The listener below captures this variable by reference, so setting it before an operation
  // changes which kind of selection is counted.
  uint32_t walked_kind = kSelectProgram;
  if (progress)
    job.host().SetSelectionListener([&](uint32_t kind, uint32_t, bool selected) {
      if (selected && kind == walked_kind) bar.BlockDone();
    });
  for (size_t i = 0; i < ops.size(); ++i) {
    const bool walks = ops[i] == "erase" || ops[i] == "blank" || ops[i] == "program" ||
                       ops[i] == "verify" || ops[i] == "read";
    // Erase has a selection of its own; blank, program, verify and read go by the program
    // selection.
    walked_kind = ops[i] == "erase" ? kSelectErase : kSelectProgram;
    if (progress) bar.Begin(i + 1, ops.size(), ops[i], walks ? job.host().SelectedCount(walked_kind) : 0);
    result.outcomes.push_back(job.Run(ops[i]));
    if (progress) bar.End();
    // The failing outcome is already in the list when the loop ends, so it is still reported. A
    // list from --ops runs to its end.
    if (result.operator_job && !result.outcomes.back().Succeeded()) break;
  }
  // The listener refers to bar and walked_kind, which are destroyed before job; it is removed so
  // that nothing later can reach them.
  job.host().SetSelectionListener(nullptr);
  uint64_t total_us = 0;
  for (const auto& outcome : result.outcomes) {
    PrintOutcome(outcome);
    total_us += outcome.device_us;
  }
  // With 8 operations queued and 3 outcomes, 5 were not run.
  if (result.outcomes.size() < ops.size())
    std::printf("(the job stops here: %zu operations not run)\n", ops.size() - result.outcomes.size());
  std::printf("device time: %s in total\n", sim::Milliseconds(total_us).c_str());
  for (const sim::TransferLimit& limit : sim::TransferLimits(job.programmer(), result.outcomes))
    std::printf("%s\n", limit.Text().c_str());

  // Has to come before the host's records are read, since the memory figures below are those left
  // after the destroy. A failed finish does not return here: the report is still made, and the
  // error is printed near the end.
  result.finished = job.Finish(&result.finish_error);

  const sim::SimHost& host = job.host();
  result.image = host.ImageSize() != 0;
  result.stop_answered = host.StopAnswered();
  result.reports = host.FailReports();
  result.host_faults = host.HostFaults();
  result.memory = host.Memory();
  const sim::ImageView image{host.ImageData(), host.ImageSize()};
  // Without a program run there is no walk to compare the image with, so just the number of image
  // blocks is filled in.
  if (job.ProgramRan()) {
    result.unprogrammed = sim::FindUnprogrammed(image, host, job.ProgramReach(), job.ProgramGranted());
  } else {
    result.unprogrammed.image_blocks = image.Blocks();
  }
  // Placed ahead of the steps that read the chips: their counts, the placement search, the dumps
  // and the saved chip files.
  job.programmer().bus.Flush();
  PrintChips(job.programmer());
  std::printf("event log (%zu entries):\n", host.EventLog().size());
  std::fputs(sim::EventLogText(host.EventLog(), "  ").c_str(), stdout);
  std::printf("failure reports (%zu):\n", host.FailReports().size());
  for (const auto& f : host.FailReports())
    std::printf("  op %u DUT mask 0x%X address 0x%08" PRIX32 " data 0x%04X answer %u\n", static_cast<unsigned>(f.op),
                static_cast<unsigned>(f.mask), f.address, static_cast<unsigned>(f.data),
                static_cast<unsigned>(f.answer));
  const sim::MemoryStats& mem = result.memory;
  std::printf("host memory: %" PRIu64 " blocks live after the destroy (%" PRIu64 " bytes; peak %" PRIu64
              " blocks, %" PRIu64 " bytes)\n",
              mem.live_blocks, mem.live_bytes, mem.peak_blocks, mem.peak_bytes);
  for (const std::string& fault : host.HostFaults()) std::printf("host fault: %s\n", fault.c_str());

  // Worked out whether or not --params-used was given, as the JSON file holds the list too.
  const std::vector<sim::ParamUse> params_used =
      sim::ParamsUsed(host.Events(), host.EventLog(), job.kernel().DebugLines());
  if (o.params_used) std::fputs(sim::ParamsUsedText(params_used).c_str(), stdout);

  // Declared outside the if because result.placement points to it, and result is still used for
  // the JSON file and the verdict.
  sim::ImagePlacement placement;
  if (o.where) {
    placement = sim::FindImagePlacement(job.programmer(), image);
    result.placement = &placement;
    std::fputs(sim::PlacementTable(placement).c_str(), stdout);
  }

  if (!o.log_file.empty()) {
    if (!WriteFile(o.log_file, sim::EventLogText(host.EventLog(), ""))) UsageError("cannot write '" + o.log_file + "'");
  }
  // The comma joins two pieces of JSON fields that ToJson receives as one string, so neither piece
  // may bring its own comma at that place.
  if (!o.json_file.empty() && !WriteFile(o.json_file, host.ToJson(sim::JobJsonFields(result) + "," + sim::ParamsUsedJsonField(params_used))))
    UsageError("cannot write '" + o.json_file + "'");
  // If the read did not run, the file stays as CheckOutputFile found or created it.
  if (!o.read_out.empty() && job.ReadRan()) {
    const std::vector<uint8_t>& window = job.ReadWindow();
    // Cuts the window to the image's size: with a window of one block, 64 x 2112 = 135168 bytes,
    // and an image of 100000 bytes, n is 100000 and the rest is not written.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(window.size(), host.ImageSize()));
    if (!WriteFile(o.read_out, std::string(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(n))))
      UsageError("cannot write '" + o.read_out + "'");
  }
  for (const sim::DumpSpec& dump : o.setup.dumps)
    if (!sim::WriteDump(job.programmer(), dump, &setup_error)) UsageError(setup_error);
  if (!o.setup.chips_dir.empty() && !sim::SaveChips(job.programmer(), o.setup.chips_dir, &setup_error))
    UsageError(setup_error);
  if (debug != nullptr) {
    // The kernel lives until job is destroyed at the end of main and could still write debug text;
    // without this the sink would use a closed file.
    job.kernel().SetDebugSink(nullptr);
    std::fclose(debug);
  }
  if (!result.finished) std::fprintf(stderr, "progsim: %s\n", result.finish_error.c_str());
  // Printed ahead of the verdict, which has to stay the last line of standard output.
  const std::string left_out = sim::LeftOutLine(result);
  if (!left_out.empty()) std::printf("%s\n", left_out.c_str());
  std::printf("%s\n", sim::Verdict(result).c_str());
  return sim::JobPassed(result) ? 0 : 1;
}
