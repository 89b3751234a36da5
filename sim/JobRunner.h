// What the host application does with a load module: load it, start it, shake hands, run operations, destroy.
// Also the job's set-up on the simulated programmer (sockets, factory bad blocks, faults, FPGA, saved chips,
// dumps), parsed from progsim's options.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZrAlgorithm.h"
#include "sim/Programmer.h"
#include "sim/kernel/ModuleLoader.h"
#include "sim/kernel/SimKernel.h"

class FlashAlg;
class FlashAlg64;

namespace sim {

// The operations a user can name, in the host's terms.
bool IsJobOperation(const std::string& op);
const std::vector<std::string>& JobOperations();

// The operator's programming job, after the initialize that every job starts with.
const std::vector<std::string>& OperatorJob();

struct OperationOutcome {
  std::string op;
  CallResult result;
  uint64_t device_us = 0;         // virtual time the operation took
  uint64_t pages_programmed = 0;  // page programs on the busiest socket during the operation
  uint64_t pages_read = 0;        // page reads on the busiest socket
  size_t first_report = 0;        // the host's failure reports during the operation: [first, first + reports)
  size_t reports = 0;
  bool Succeeded() const;  // returned 0 (IDCheck: true) and raised nothing
};

class Job {
 public:
  explicit Job(const ProgrammerOptions& options = ProgrammerOptions());
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  Programmer& programmer() { return m_programmer; }
  SimHost& host() { return m_programmer.host; }
  SimKernel& kernel() { return m_kernel; }
  ZrAlgorithm* algorithm() const { return m_algorithm; }
  const LoadedModule* module() const { return m_module.get(); }

  // Loads the module, starts its main process and performs the handshake.
  bool Start(const std::string& module_path, std::string* error);
  // One operation through the host ("initialize" or one of JobOperations()).
  OperationOutcome Run(const std::string& op);
  // The host's destroy request; true when the module answered it.
  bool Finish(std::string* error);

  // The window the latest read filled: the image's blocks (fresh host memory before the read); empty before.
  const std::vector<uint8_t>& ReadWindow() const { return m_read_window; }
  bool ReadRan() const { return m_read_ran; }
  // By logical block: reached by a program's walk (the module asked the host's program selection of it during
  // a program); all false before the first program.
  const std::vector<bool>& ProgramReach() const { return m_program_reach; }
  // By logical block: the host answered selected when a program asked (a block the module took out of the
  // selection before the walk came there is reached, not granted).
  const std::vector<bool>& ProgramGranted() const { return m_program_granted; }
  bool ProgramRan() const { return m_program_ran; }

 private:
  FlashAlg* Flash() const;
  FlashAlg64* Flash64() const;
  // Fresh host memory over the image's blocks, for a read.
  ImagePageInfo FreshReadWindow();
  // Program or verify: one call per window of the host's image (ImageWindows).
  CallResult RunPaged(const std::string& op);

  Programmer m_programmer;
  SimKernel m_kernel;
  std::unique_ptr<LoadedModule> m_module;
  PROCESS m_host_pid = 0;
  PROCESS m_main_pid = 0;
  ZrAlgorithm* m_algorithm = nullptr;
  uint8_t m_empty_window[1] = {0};
  std::vector<uint8_t> m_read_window;
  bool m_read_ran = false;
  std::vector<bool> m_program_reach;
  std::vector<bool> m_program_granted;
  bool m_program_ran = false;
};

// ---- Job set-up. SOCKET is the host's socket number 1..4 (= DUT 3..0), or "all". ----

struct BlockRange {
  uint32_t first;
  uint32_t last;  // inclusive
};

// Where a factory mark (0x00) sits: spare bytes (bit k: spare byte k, column 2048 + k) on pages (bit p: page
// p); 0 where not given.
struct MarkPlace {
  uint64_t spare = 0;
  uint64_t pages = 0;
};

// Factory bad blocks of some sockets: listed device blocks (their mark pages, bit p page p; 0: not given), or
// a number of blocks drawn at random per socket; where their marks sit (else the job's, else spare byte 0 of
// page 0).
struct BadBlockSpec {
  uint8_t duts = 0;
  std::vector<std::pair<BlockRange, uint64_t>> blocks;
  uint32_t random_count = 0;
  uint32_t random_seed = 1;
  MarkPlace place;
};

struct FaultSpec {
  enum Kind {
    kProgramFail,      // SOCKET:program-fail[:AFTER]
    kProgramFailAt,    // SOCKET:program-fail-at:BLOCKS
    kEraseFail,        // SOCKET:erase-fail[:AFTER]
    kEraseFailAt,      // SOCKET:erase-fail-at:BLOCKS
    kBitErrors,        // SOCKET:bit-errors:N
    kWrongId,          // SOCKET:wrong-id[:HEXBYTES]
    kStuckBusy,        // SOCKET:stuck-busy[:AFTER]
    kEmpty,            // SOCKET:empty
    kSmSocketTimeout,  // SOCKET:sm-socket-timeout
    kSmTimeout,        // sm-timeout[:RUNS]
    kSmCompare,        // sm-compare:VALUE
    kSmResetStuck,     // sm-reset-stuck
    kFpgaStuck,        // fpga-stuck:OFFSET:AT0:AT1
  };
  Kind kind = kProgramFail;
  uint8_t duts = 0;
  uint32_t value = 0;  // AFTER, N, RUNS, VALUE or OFFSET
  uint32_t at0 = 0, at1 = 0;
  std::vector<BlockRange> blocks;
  std::array<uint8_t, 5> id = NandChip::kDefaultId;
};

struct DumpSpec {
  unsigned socket = 0;
  std::vector<BlockRange> blocks;
  std::string file;
};

// The host's block selection of one kind (kSelectErase 0, kSelectProgram 1): only these blocks.
struct SelectSpec {
  uint32_t kind = 0;
  std::vector<BlockRange> blocks;
};

struct JobSetup {
  ProgrammerOptions options;
  std::vector<BadBlockSpec> bad;
  MarkPlace mark;  // where the marks of every BadBlockSpec sit unless it says
  std::vector<FaultSpec> faults;
  std::vector<DumpSpec> dumps;
  std::string chips_dir;   // chips loaded from and saved to this directory
  std::string image_file;  // the host's image
  unsigned read_socket = 0;  // the single-socket port's socket; 0: the lowest populated one
  // The host (ApplyHostSetup). A kind without a selection: program every block of the image (all without one),
  // erase every block.
  std::vector<SelectSpec> selects;
  uint8_t fail_answer = 1;             // the answer to failure reports: 1 go on without the sockets, 0 stop
  std::vector<uint8_t> fail_script;    // the answers to the first reports, in order; then fail_answer
  uint64_t stop_at_check = 0;          // the host asks to stop at this event check of the job (from 1); 0: never
};

// Parsers: false with a one-line message in *error.
bool ParseSockets(const std::string& text, uint8_t* duts, std::string* error);  // "1,3", "1-4"
bool ParseBlocks(const std::string& text, std::vector<BlockRange>* blocks, std::string* error);  // "5,77,300-310"
// SOCKET:BLOCKS[:FIELDS] or SOCKET:random:N[:SEED][:FIELDS]; FIELDS as for ParseMarkPlace.
bool ParseBadSpec(const std::string& text, BadBlockSpec* spec, std::string* error);
// spare=LIST and/or pages=LIST, colon-separated: spare bytes 0..63 and pages 0..63 as lists and ranges.
bool ParseMarkPlace(const std::string& text, MarkPlace* place, std::string* error);
bool ParseFaultSpec(const std::string& text, FaultSpec* spec, std::string* error);
bool ParseFpgaSpec(const std::string& text, uint16_t* version, uint8_t* revision, std::string* error);
bool ParseBoardSpec(const std::string& text, BoardType* board, std::string* error);
bool ParseDumpSpec(const std::string& text, DumpSpec* spec, std::string* error);
bool ParseSelectSpec(const std::string& text, SelectSpec* spec, std::string* error);  // erase:BLOCKS, program:BLOCKS
bool ParseAnswer(const std::string& text, uint8_t* answer, std::string* error);      // continue | stop
// Comma-separated answers, each continue, stop or a number 0..255 (0 is stop): "1,0,1", "stop,continue".
bool ParseAnswerScript(const std::string& text, std::vector<uint8_t>* answers, std::string* error);

// Logical blocks an image of this many bytes covers (a part block counts as one).
uint32_t ImageBlocks(uint64_t image_bytes);

// Loads the chips (when the directory holds them), sets factory bad blocks and faults, maps the image (a
// regular, non-empty file of at most the device's 16384 blocks).
bool ApplySetup(Programmer& programmer, const JobSetup& setup, std::string* error);
// The socket on the single-socket port: the one named, else the lowest populated one (0: none).
unsigned ReadSocketOf(const JobSetup& setup);
// The host's selections, answers to failure reports and stop request; after ApplySetup (the image).
void ApplyHostSetup(SimHost& host, const JobSetup& setup);
void ApplyBadBlocks(Programmer& programmer, const BadBlockSpec& spec, const MarkPlace& job_mark = MarkPlace());
void ApplyFault(Programmer& programmer, const FaultSpec& spec);
// One file per populated socket: DIR/socketN.chip.
bool LoadChips(Programmer& programmer, const std::string& dir, std::string* error);
bool SaveChips(const Programmer& programmer, const std::string& dir, std::string* error);
std::string ChipFile(const std::string& dir, unsigned socket);
// The raw pages of the blocks, ascending, each block once: 64 pages of 2112 bytes (main, then spare).
bool WriteDump(const Programmer& programmer, const DumpSpec& spec, std::string* error);

}  // namespace sim
