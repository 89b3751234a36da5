#include "sim/JobRunner.h"

#include "FlashAlg64.h"
#include "LmSignals.h"

namespace sim {
namespace {

constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kPageBytes = 2112;

union SIGNAL* NewSignal(SimKernel& kernel, OSBUFSIZE size, SIGSELECT signo) {
  return kernel.Alloc(size, signo, __FILE__, __LINE__);
}

}  // namespace

const std::vector<std::string>& JobOperations() {
  static const std::vector<std::string> ops = {"powerup", "id",   "blank",   "erase",    "program",
                                               "verify",  "read", "protect", "powerdown"};
  return ops;
}

bool IsJobOperation(const std::string& op) {
  for (const std::string& known : JobOperations())
    if (known == op) return true;
  return false;
}

bool OperationOutcome::Succeeded() const {
  if (result.raised) return false;
  return op == "id" ? result.value != 0 : result.value == 0;
}

Job::Job(const ProgrammerOptions& options)
    : m_programmer(options), m_kernel(SimKernel::Mode::Threaded, &m_programmer.clock) {}

Job::~Job() {
  std::string ignored;
  if (m_algorithm != nullptr) Finish(&ignored);
}

bool Job::Start(const std::string& module_path, std::string* error) {
  m_module = LoadedModule::Load(module_path, error);
  if (!m_module) return false;
  m_module->AttachPlatform(&m_kernel, &m_programmer.Hardware());
  m_host_pid = m_kernel.AttachCaller("host");
  m_main_pid = m_module->StartMain(m_kernel);

  union SIGNAL* request = NewSignal(m_kernel, sizeof(ProgApiSignal), kSigHandshake);
  reinterpret_cast<ProgApiSignal*>(request)->prog_api_p = &m_programmer.host;
  m_kernel.Send(&request, m_main_pid, __FILE__, __LINE__);
  const SIGSELECT handshake[] = {1, kSigHandshake};
  union SIGNAL* reply = m_kernel.ReceiveWithin(handshake, SimKernel::kHostTimeoutMs);
  if (reply == nullptr) {
    *error = "the module did not answer the handshake";
    return false;
  }
  m_algorithm = reinterpret_cast<AlgorithmSignal*>(reply)->algorithm_p;
  m_kernel.FreeBuf(&reply, __FILE__, __LINE__);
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
  m_algorithm = nullptr;
  if (reply == nullptr) {
    *error = "the module did not answer the destroy request";
    return false;
  }
  m_kernel.FreeBuf(&reply, __FILE__, __LINE__);
  m_kernel.RunUntilIdle();
  return true;
}

FlashAlg* Job::Flash() const { return static_cast<FlashAlg*>(m_algorithm); }

FlashAlg64* Job::Flash64() const {
  if ((m_algorithm->AlgoTypeGet() & 0xFFFF) != AlgorithmTypes::ALGO_FLASH64) return nullptr;
  return static_cast<FlashAlg64*>(Flash());
}

ImagePageInfo Job::ImageWindow() {
  ImagePageInfo info{};
  const std::vector<uint8_t>& image = m_programmer.host.Image();
  if (image.empty()) {
    info.buf_p = m_empty_window;
    info.buf_end_p = m_empty_window;
  } else {
    info.buf_p = const_cast<uint8_t*>(image.data());
    info.buf_end_p = info.buf_p + image.size() - 1;
  }
  const uint32_t block_bytes = kPagesPerBlock * kPageBytes;
  info.buf_offset = 0;
  info.start_blk = 0;
  info.num_blks = static_cast<uint32_t>((image.size() + block_bytes - 1) / block_bytes);
  info.host_28 = 0xFFFFFFFFu;
  info.host_2C = 0xFFFFFFFFu;
  return info;
}

OperationOutcome Job::Run(const std::string& op) {
  OperationOutcome outcome;
  outcome.op = op;
  SimHost& host = m_programmer.host;
  ZrAlgorithm* zr = m_algorithm;
  FlashAlg* flash = Flash();
  FlashAlg64* flash64 = Flash64();
  ImagePageInfo info = ImageWindow();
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
  } else if (op == "program") {
    host.SetCurrentOp(kHostOpProgram);
    outcome.result = host.Call(name, [&] { return flash64 ? flash64->Program(info) : flash->Program(); });
  } else if (op == "verify") {
    host.SetCurrentOp(kHostOpVerify);
    outcome.result = host.Call(name, [&] { return flash64 ? flash64->Verify(info) : flash->Verify(); });
  } else if (op == "read") {
    host.SetCurrentOp(kHostOpRead);
    outcome.result = host.Call(name, [&] { return flash64 ? flash64->Read(info) : flash->Read(); });
  } else {
    outcome.result.raised = true;
    outcome.result.message = "unknown operation";
  }
  return outcome;
}

}  // namespace sim
