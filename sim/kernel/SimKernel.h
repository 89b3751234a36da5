// Simulated real-time kernel: processes on threads, signal queues with selective receive, a virtual clock and
// the debug channel. Everything the module asks of it is recorded so that tests can assert on it.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/OseTypes.h"
#include "platform/PlatformPorts.h"
#include "sim/VirtualClock.h"

namespace sim {

struct KernelCall {
  std::string op;   // "alloc", "receive", "send", "free_buf", "sender", "stop"
  PROCESS pid;      // the calling process (0: a thread that is not a process)
  SIGSELECT signo;  // the signal concerned; for receive the one returned (0 when none)
  std::string file;
  int line;
  PROCESS peer = 0;  // send: the addressee; sender: the answer; stop: the process stopped
};

class SimKernel final : public platform::KernelPort {
 public:
  // Threaded: every process runs on its own thread concurrently.
  // Deterministic: one thread at a time. Module processes run only while the driving (test) thread waits in
  // Receive/RunUntilIdle, each until it blocks; ready processes run in the order they became ready.
  enum class Mode { Threaded, Deterministic };
  using DebugSink = std::function<void(const char* text, size_t len)>;

  static constexpr int kHostTimeoutMs = 5000;               // real-time guard of host-side waits only
  static constexpr OSBUFSIZE kMaxSignalSize = 1024 * 1024;  // larger requests are kernel faults

  // clock == nullptr: the kernel keeps its own.
  explicit SimKernel(Mode mode, VirtualClock* clock = nullptr);
  ~SimKernel();
  SimKernel(const SimKernel&) = delete;
  SimKernel& operator=(const SimKernel&) = delete;

  Mode mode() const { return m_mode; }

  // Processes. Thread names are the process names cut to 15 characters.
  PROCESS CreateProcess(const std::string& name, std::function<void()> entry);
  // Makes the calling thread a process (the host's); calling it again returns the same PROCESS.
  PROCESS AttachCaller(const std::string& name);
  std::string NameOf(PROCESS pid) const;              // "" when unknown
  PROCESS FindByName(const std::string& name) const;  // first created with that name; 0 when none
  bool HasEnded(PROCESS pid) const;                   // its thread has left its entry function
  size_t QueueLength(PROCESS pid) const;

  // platform::KernelPort
  union SIGNAL* Alloc(OSBUFSIZE size, SIGSELECT signo, const char* file, int line) override;
  union SIGNAL* Receive(const SIGSELECT* sel, const char* file, int line) override;
  PROCESS Sender(union SIGNAL** sig, const char* file, int line) override;
  void Send(union SIGNAL** sig, PROCESS to, const char* file, int line) override;
  void FreeBuf(union SIGNAL** sig, const char* file, int line) override;
  PROCESS CurrentProcess() override;
  void Stop(PROCESS pid, const char* file, int line) override;
  void Delay(OSTIME ms) override;
  uint32_t ClockUs() override;
  void DebugWrite(const char* text, size_t len) override;

  // Host side. Threaded: waits at most real_timeout_ms of real time, then returns nullptr.
  // Deterministic: the same as Receive from the driving thread. From a module process: the same as Receive.
  union SIGNAL* ReceiveWithin(const SIGSELECT* sel, int real_timeout_ms, const char* file = __builtin_FILE(),
                              int line = __builtin_LINE());
  // Deterministic: runs ready processes until all are blocked. Threaded: waits (at most real_timeout_ms)
  // until no process is running or has a matching signal pending. True when idle was reached.
  bool RunUntilIdle(int real_timeout_ms = kHostTimeoutMs);

  // The clock under the kernel's lock; a simulated part that advances the clock from a module process in
  // Threaded mode goes through these.
  uint64_t NowUs() const;
  void AdvanceUs(uint64_t us);
  VirtualClock& Clock() { return *m_clock; }

  // Debug channel. The sink is called under the kernel's lock and must not call the kernel.
  std::string DebugText() const;
  std::vector<std::string> DebugLines() const;  // complete lines, without their '\n'
  void SetDebugSink(DebugSink sink);

  // Records.
  std::vector<KernelCall> Calls() const;
  std::vector<std::string> Faults() const;
  uint64_t BuffersAllocated() const;  // by Alloc
  uint64_t BuffersFreed() const;      // by FreeBuf
  uint64_t BuffersReclaimed() const;  // by the kernel: sent to an ended or unknown process
  size_t BuffersLive() const;

 private:
  enum class State { kNew, kReady, kRunning, kBlocked, kStopped, kEnded };
  struct Process {
    PROCESS pid = 0;
    std::string name;
    bool caller = false;
    State state = State::kNew;
    bool ending = false;  // stopped itself; the thread is unwinding
    std::deque<void*> queue;
    std::vector<SIGSELECT> selection;  // while blocked; empty = any
    std::function<void()> entry;
    std::thread thread;
  };
  struct Buffer {
    size_t size = 0;
    SIGSELECT signo_at_alloc = 0;
    PROCESS owner = 0;
    PROCESS sender = 0;
    PROCESS queued_at = 0;  // in this process's queue; 0 = in someone's hands
  };
  static constexpr PROCESS kDriver = 0;  // baton value: the driving thread

  void ProcessMain(Process* p);
  union SIGNAL* ReceiveImpl(const SIGSELECT* sel, int real_timeout_ms, const char* file, int line);
  Process* FindLocked(PROCESS pid) const;
  void* TakeMatchLocked(Process& p, const std::vector<SIGSELECT>& selection);
  void PassBatonLocked();
  void RunReadyLocked(std::unique_lock<std::mutex>& lock);
  bool IdleLocked() const;
  size_t RecordLocked(const char* op, PROCESS pid, SIGSELECT signo, const char* file, int line, PROCESS peer);
  void FaultLocked(const std::string& text);
  void ReleaseLocked(void* buf);
  std::string DescribeLocked(PROCESS pid) const;

  const Mode m_mode;
  const uint32_t m_id;  // distinguishes kernels in the thread-local binding
  std::unique_ptr<VirtualClock> m_own_clock;
  VirtualClock* m_clock;

  mutable std::mutex m_mu;
  std::condition_variable m_cv;
  bool m_shutdown = false;
  PROCESS m_baton = kDriver;
  std::deque<PROCESS> m_ready;  // Deterministic: processes waiting for the baton, in order
  PROCESS m_next_pid = 0x10001;
  std::map<PROCESS, std::unique_ptr<Process>> m_processes;
  std::unordered_map<void*, Buffer> m_buffers;
  std::set<void*> m_freed;  // freed and not handed out again: a second free is a double free
  uint64_t m_allocated = 0;
  uint64_t m_freed_count = 0;
  uint64_t m_reclaimed = 0;
  std::vector<KernelCall> m_calls;
  std::vector<std::string> m_faults;
  std::string m_debug;
  DebugSink m_debug_sink;
};

}  // namespace sim
