// What a job came to: the transfer limits of program and verify, the plain-words verdict and the job's part of
// the JSON summary.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/ImageCoverage.h"
#include "sim/JobRunner.h"

namespace sim {

struct ImagePlacement;

// Simulated device time of a program or verify beside what the chips need at least for the pages moved:
// pages x (tPROG + page transfer) for a program, pages x (tR + page transfer) for a verify, with a page
// transfer of 2112 bytes at the bus's byte time.
struct TransferLimit {
  std::string op;
  uint64_t pages = 0;  // on the busiest socket (the sockets work in parallel)
  uint64_t device_us = 0;
  uint32_t array_us = 0;  // tPROG or tR
  uint32_t byte_ns = 0;   // one data byte on the bus
  uint64_t limit_us = 0;
  std::string Text() const;  // one line, formula included
};

// One data byte on the bus: one FPGA access, or two sequence-machine clocks on the accelerated FPGA.
uint32_t BusByteNs(const Programmer& programmer);
std::vector<TransferLimit> TransferLimits(const Programmer& programmer, const std::vector<OperationOutcome>& outcomes);

// A job as it ended. Everything the host recorded is copied in: the host is reached only where its type
// information is at hand (the job runner and progsim).
struct JobResult {
  const Programmer* programmer = nullptr;  // the chips, their timing and the FPGA; never the host
  uint8_t sockets = 0xF;       // DUT mask of the sockets in use
  unsigned read_socket = 0;    // the socket on the single-socket port (0: none)
  uint64_t stop_at_check = 0;  // the host's stop request (0: none)
  std::vector<OperationOutcome> outcomes;
  bool operator_job = false;
  bool finished = true;  // the module answered the destroy request
  std::string finish_error;
  const ImagePlacement* placement = nullptr;  // with --where
  UnprogrammedImage unprogrammed;             // after a program with an image
  // The host's records after the destroy.
  bool image = false;          // the host had an image
  bool stop_answered = false;  // an event check was answered with stop
  std::vector<FailReport> reports;
  std::vector<std::string> host_faults;
  MemoryStats memory;
};

// Bus cycles and operations a chip refused or counted as out of protocol (busy, sequence, unknown command,
// column overrun, short address, both dies selected).
uint64_t BusViolations(const NandStats& stats);

// True when every operation succeeded, the module was destroyed with the host's memory balanced and no
// misuse of the host, every selected image block with data was reached by the program, no chip counted a page
// programmed twice without an erase, a program into a factory-bad block (its pages' 0x00 fills are no fault) or
// a bus protocol violation, and no socket reported a failure.
bool JobPassed(const JobResult& job);
// One line saying what happened: "job passed: 4 sockets programmed and verified", "job failed at verify: ...".
std::string Verdict(const JobResult& job);
// The image blocks with data that the scheme took out of the host's selection (no failure): "100 image blocks
// with data were left out by the scheme: 16284..16383"; empty when none.
std::string LeftOutLine(const JobResult& job);
// The job's fields for SimHost::ToJson: "job":{...}.
std::string JobJsonFields(const JobResult& job);
// "12.345 ms"
std::string Milliseconds(uint64_t us);

}  // namespace sim
