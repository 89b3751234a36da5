// What the host application does with a load module: load it, start it, shake hands, run operations, destroy.
#pragma once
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

}  // namespace sim
