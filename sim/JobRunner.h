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

struct OperationOutcome {
  std::string op;
  CallResult result;
  uint64_t device_us = 0;  // virtual time the operation took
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

 private:
  FlashAlg* Flash() const;
  FlashAlg64* Flash64() const;
  ImagePageInfo ImageWindow();

  Programmer m_programmer;
  SimKernel m_kernel;
  std::unique_ptr<LoadedModule> m_module;
  PROCESS m_host_pid = 0;
  PROCESS m_main_pid = 0;
  ZrAlgorithm* m_algorithm = nullptr;
  uint8_t m_empty_window[1] = {0};
};

// ---- Job set-up. SOCKET is the host's socket number 1..4 (= DUT 3..0), or "all". ----

struct BlockRange {
  uint32_t first;
  uint32_t last;  // inclusive
};

// Factory bad blocks of some sockets: listed device blocks (mark pages: bit 0 page 0, bit 1 page 1), or a
// number of blocks drawn at random per socket.
struct BadBlockSpec {
  uint8_t duts = 0;
  std::vector<std::pair<BlockRange, uint8_t>> blocks;
  uint32_t random_count = 0;
  uint32_t random_seed = 1;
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

struct JobSetup {
  ProgrammerOptions options;
  std::vector<BadBlockSpec> bad;
  std::vector<FaultSpec> faults;
  std::vector<DumpSpec> dumps;
  std::string chips_dir;   // chips loaded from and saved to this directory
  std::string image_file;  // the host's image
  unsigned read_socket = 0;  // the single-socket port's socket; 0: the lowest populated one
};

// Parsers: false with a one-line message in *error.
bool ParseSockets(const std::string& text, uint8_t* duts, std::string* error);  // "1,3", "1-4"
bool ParseBlocks(const std::string& text, std::vector<BlockRange>* blocks, std::string* error);  // "5,77,300-310"
bool ParseBadSpec(const std::string& text, BadBlockSpec* spec, std::string* error);
bool ParseFaultSpec(const std::string& text, FaultSpec* spec, std::string* error);
bool ParseFpgaSpec(const std::string& text, uint16_t* version, uint8_t* revision, std::string* error);
bool ParseBoardSpec(const std::string& text, BoardType* board, std::string* error);
bool ParseDumpSpec(const std::string& text, DumpSpec* spec, std::string* error);

// Loads the chips (when the directory holds them), sets factory bad blocks and faults, loads the image.
bool ApplySetup(Programmer& programmer, const JobSetup& setup, std::string* error);
void ApplyBadBlocks(Programmer& programmer, const BadBlockSpec& spec);
void ApplyFault(Programmer& programmer, const FaultSpec& spec);
// One file per populated socket: DIR/socketN.chip.
bool LoadChips(Programmer& programmer, const std::string& dir, std::string* error);
bool SaveChips(const Programmer& programmer, const std::string& dir, std::string* error);
std::string ChipFile(const std::string& dir, unsigned socket);
// The raw pages of the blocks, ascending, each block once: 64 pages of 2112 bytes (main, then spare).
bool WriteDump(const Programmer& programmer, const DumpSpec& spec, std::string* error);

}  // namespace sim
