// progsim: runs a programming job on the simulated programmer, as the host application would.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "DevRecords.h"
#include "FlashAlg.h"
#include "sim/JobRunner.h"

namespace {

struct Options {
  std::string module = LM_DEFAULT_MODULE;
  std::vector<std::pair<std::string, uint32_t>> params;
  std::vector<std::pair<std::string, std::string>> text_params;
  std::vector<std::string> ops;
  std::string log_file, debug_file, json_file;
};

const char kUsage[] =
    "usage: progsim [options]\n"
    "Runs a programming job on the simulated programmer: loads the load module, starts it, performs the\n"
    "handshake, calls Initialize and then the named operations, and destroys the algorithm.\n"
    "  --help                  this text\n"
    "  --module FILE           the load module (default: the one built beside progsim)\n"
    "  --param NAME=VALUE      a user parameter, decimal or 0x hexadecimal (repeatable)\n"
    "  --text-param NAME=TEXT  a text user parameter (repeatable)\n"
    "  --params FILE           user parameters, one NAME=VALUE per line ('#' starts a comment)\n"
    "  --ops LIST              operations in order, comma-separated, repeats allowed:\n"
    "                          powerup, id, blank, erase, program, verify, read, protect, powerdown\n"
    "  --log FILE              write the event log to FILE\n"
    "  --debug FILE            write the debug channel to FILE\n"
    "  --json FILE             write a machine-readable summary of what the host recorded to FILE\n"
    "Sockets 1..4 are DUTs 3..0. Exit status: 0 every operation returned 0 and nothing was raised,\n"
    "1 otherwise, 2 usage error.\n";

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "progsim: %s (try --help)\n", message.c_str());
  std::exit(2);
}

bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  const char* s = text.c_str();
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    s += 2;
  }
  if (!std::isxdigit(static_cast<unsigned char>(*s))) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, base);
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

std::pair<std::string, std::string> SplitAssignment(const std::string& arg, const char* what) {
  size_t eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) UsageError(std::string(what) + " needs NAME=VALUE: '" + arg + "'");
  return {arg.substr(0, eq), arg.substr(eq + 1)};
}

void AddParam(Options& o, const std::string& arg, const std::string& where) {
  auto nv = SplitAssignment(arg, "a parameter");
  uint32_t value = 0;
  if (!ParseNumber(nv.second, &value))
    UsageError("parameter value is not a 32-bit decimal or 0x hexadecimal number: '" + arg + "'" + where);
  o.params.emplace_back(nv.first, value);
}

void ReadParamsFile(Options& o, const std::string& path) {
  std::ifstream in(path);
  if (!in) UsageError("cannot read parameter file '" + path + "'");
  std::string line;
  for (unsigned n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    AddParam(o, line.substr(first), " in " + path + " line " + std::to_string(n));
  }
}

void ParseOps(Options& o, const std::string& list) {
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string op = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!sim::IsJobOperation(op)) UsageError("unknown operation '" + op + "'");
    o.ops.push_back(op);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) UsageError(arg + " needs a value");
      return argv[++i];
    };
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
    } else {
      UsageError("unknown option '" + arg + "'");
    }
  }
  return o;
}

void PrintOutcome(const sim::OperationOutcome& outcome) {
  const sim::CallResult& r = outcome.result;
  if (r.raised) {
    std::printf("%-10s raised code 0x%" PRIX32 " (%" PRIu32 ") line %u file %s%s%s\n", outcome.op.c_str(), r.code,
                r.code, static_cast<unsigned>(r.line), r.file.c_str(), r.has_message ? " message: " : "",
                r.has_message ? r.message.c_str() : "");
  } else if (outcome.op == "id") {
    std::printf("%-10s %s\n", outcome.op.c_str(), r.value ? "true" : "false");
  } else {
    std::printf("%-10s result %" PRId64 "\n", outcome.op.c_str(), r.value);
  }
}

void PrintDevice(ZrAlgorithm* zr) {
  DEVPARMS* p = zr->GetDevParms();
  FlashAlg* flash = static_cast<FlashAlg*>(zr);
  std::printf("device: manufacturer 0x%02X device 0x%02X, %u-bit bus, %" PRIu32 " sectors, %u pins, 0x%08" PRIX32
              " bytes, supplies %u/%u/%u x10 mV, algorithm type %" PRIu32 "\n",
              p->MfrId, p->DevId, p->DataWidth, flash->GetNumSectors(), p->PinCount, p->TotalBytes,
              p->Supply1Level, p->Supply2Level, p->Supply3Level, zr->AlgoTypeGet());
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseArgs(argc, argv);
  sim::Job job;
  for (const auto& p : o.params) job.host().SetParam(p.first, p.second);
  for (const auto& p : o.text_params) job.host().SetParamText(p.first, p.second);

  std::FILE* debug = nullptr;
  if (!o.debug_file.empty()) {
    debug = std::fopen(o.debug_file.c_str(), "w");
    if (debug == nullptr) UsageError("cannot write '" + o.debug_file + "'");
    job.kernel().SetDebugSink([debug](const char* text, size_t len) { std::fwrite(text, 1, len, debug); });
  }

  std::string error;
  if (!job.Start(o.module, &error)) {
    std::fprintf(stderr, "progsim: %s\n", error.c_str());
    return 1;
  }
  std::printf("module: %s (main process %s)\n", o.module.c_str(), job.module()->MainName().c_str());
  PrintDevice(job.algorithm());

  bool ok = true;
  std::vector<sim::OperationOutcome> outcomes;
  outcomes.push_back(job.Run("initialize"));
  for (const std::string& op : o.ops) outcomes.push_back(job.Run(op));
  for (const auto& outcome : outcomes) {
    PrintOutcome(outcome);
    ok = ok && outcome.Succeeded();
  }

  if (!job.Finish(&error)) {
    std::fprintf(stderr, "progsim: %s\n", error.c_str());
    ok = false;
  }

  const sim::SimHost& host = job.host();
  std::printf("event log (%zu lines):\n", host.EventLog().size());
  for (const std::string& line : host.EventLog()) std::printf("  %s\n", line.c_str());
  std::printf("failure reports (%zu):\n", host.FailReports().size());
  for (const auto& f : host.FailReports())
    std::printf("  op %u DUT mask 0x%X address 0x%08" PRIX32 " data 0x%04X answer %u\n", static_cast<unsigned>(f.op),
                static_cast<unsigned>(f.mask), f.address, static_cast<unsigned>(f.data),
                static_cast<unsigned>(f.answer));
  std::printf("host memory: %" PRIu64 " blocks live after the destroy\n", host.LiveBlocks());
  if (host.LiveBlocks() != 0) ok = false;

  if (!o.log_file.empty()) {
    std::string text;
    for (const std::string& line : host.EventLog()) text += line + "\n";
    if (!WriteFile(o.log_file, text)) UsageError("cannot write '" + o.log_file + "'");
  }
  if (!o.json_file.empty() && !WriteFile(o.json_file, host.ToJson())) UsageError("cannot write '" + o.json_file + "'");
  if (debug != nullptr) {
    job.kernel().SetDebugSink(nullptr);
    std::fclose(debug);
  }
  return ok ? 0 : 1;
}
