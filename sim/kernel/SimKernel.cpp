/*
 * Runs simulated processes as real threads that exchange signal buffers under one mutex, m_mu, and
 * one condition variable, m_cv. A buffer starts with its allocator, moves through Send into the
 * addressee's queue and comes out through a receive, while m_buffers tracks who holds it. In
 * Deterministic mode a baton lets one thread run at a time: a process hands it on when it blocks
 * or ends, and the driving thread gets it back once m_ready is empty. In Threaded mode waiters are
 * woken by broadcast and recheck. Methods whose names end in Locked expect m_mu to be held.
 */
#include "sim/kernel/SimKernel.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

namespace sim {
namespace {

// Unwinds a process thread: thrown by Receive at teardown and by Stop of the calling process, caught only
// by the thread's entry wrapper.
struct ProcessEnd {};

struct ThreadBinding {
  uint32_t kernel_id;
  PROCESS pid;
};
// Ties a thread to one process of one kernel. Kernel ids count from 1, so the initial {0, 0}
// matches no kernel and the thread reads as pid 0.
thread_local ThreadBinding t_binding = {0, 0};

std::atomic<uint32_t> g_next_kernel_id{1};  // 32 bits: lock-free without libatomic on 32-bit targets

constexpr std::align_val_t kSignalAlign{alignof(std::max_align_t)};

// The signal number is the first field of a buffer. It is read anew at each use, so a module that
// rewrote the number after Alloc is matched and recorded by the new one.
SIGSELECT SigNoOf(const void* buf) {
  SIGSELECT signo;
  std::memcpy(&signo, buf, sizeof signo);
  return signo;
}

// An empty selection accepts any signal; {5, 9} takes 9 but not 7.
bool Selects(const std::vector<SIGSELECT>& selection, SIGSELECT signo) {
  return selection.empty() || std::find(selection.begin(), selection.end(), signo) != selection.end();
}

std::string Where(const char* file, int line) {
  return std::string(file != nullptr ? file : "?") + ":" + std::to_string(line);
}

std::string Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// Linux allows 15 characters plus the terminating NUL; a longer name would be refused, not cut.
void NameThisThread(const std::string& name) {
  std::string cut = name.substr(0, 15);
  (void)pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace

SimKernel::SimKernel(Mode mode, VirtualClock* clock)
    : m_mode(mode), m_id(g_next_kernel_id.fetch_add(1)), m_clock(clock) {
  if (m_clock == nullptr) {
    m_own_clock.reset(new VirtualClock());
    m_clock = m_own_clock.get();
  }
}

// Ends the process threads through m_shutdown: a receive throws ProcessEnd and an entry that has
// not begun is skipped. It has to run on a host thread, since a process thread could not join
// itself.
SimKernel::~SimKernel() {
  {
    std::unique_lock<std::mutex> lock(m_mu);
    m_shutdown = true;
    m_ready.clear();
    if (m_mode == Mode::Deterministic) {
      // One thread at a time even while unwinding: each process gets the baton until its thread has ended.
      for (auto& entry : m_processes) {
        Process* p = entry.second.get();
        if (p->caller || p->state == State::kEnded) continue;
        m_baton = p->pid;
        m_cv.notify_all();
        m_cv.wait(lock, [p] { return p->state == State::kEnded; });
      }
      m_baton = kDriver;
    } else {
      m_cv.notify_all();
    }
  }
  // The joins come after the lock is released, because ProcessMain takes m_mu on its way out.
  for (auto& entry : m_processes) {
    if (entry.second->thread.joinable()) entry.second->thread.join();
  }
  // Buffers still queued or held are returned here, once the process threads that could touch them
  // have gone.
  for (auto& entry : m_buffers) ::operator delete(entry.first, kSignalAlign);
  m_buffers.clear();
  if (t_binding.kernel_id == m_id) t_binding = {0, 0};
}

// ---- processes ----

PROCESS SimKernel::CreateProcess(const std::string& name, std::function<void()> entry) {
  // Held until raw->thread is assigned: the new thread stops at m_mu in ProcessMain and cannot run
  // the entry while its record is half made. In Deterministic mode it then also waits for the
  // baton, so creating a process does not run it.
  std::lock_guard<std::mutex> lock(m_mu);
  std::unique_ptr<Process> p(new Process());
  p->pid = m_next_pid++;
  p->name = name;
  p->entry = std::move(entry);
  Process* raw = p.get();
  m_processes.emplace(raw->pid, std::move(p));
  if (m_mode == Mode::Deterministic) {
    raw->state = State::kReady;
    m_ready.push_back(raw->pid);
  }
  raw->thread = std::thread([this, raw] { ProcessMain(raw); });
  return raw->pid;
}

// A thread already bound to this kernel keeps its process and its first name; the new name is
// ignored. Attaching to a second kernel replaces the binding to the first.
PROCESS SimKernel::AttachCaller(const std::string& name) {
  std::lock_guard<std::mutex> lock(m_mu);
  if (t_binding.kernel_id == m_id && FindLocked(t_binding.pid) != nullptr) return t_binding.pid;
  std::unique_ptr<Process> p(new Process());
  p->pid = m_next_pid++;
  p->name = name;
  p->caller = true;
  p->state = State::kRunning;
  PROCESS pid = p->pid;
  m_processes.emplace(pid, std::move(p));
  t_binding = {m_id, pid};
  return pid;
}

void SimKernel::ProcessMain(Process* p) {
  t_binding = {m_id, p->pid};
  NameThisThread(p->name);
  bool run = false;
  {
    std::unique_lock<std::mutex> lock(m_mu);
    if (m_mode == Mode::Deterministic) m_cv.wait(lock, [this, p] { return m_baton == p->pid; });
    // A process stopped, or a kernel shut down, before the first turn skips the entry but still
    // goes through the ending below, which the destructor waits for.
    if (!m_shutdown && p->state != State::kStopped) {
      p->state = State::kRunning;
      run = true;
    }
  }
  if (run) {
    std::string failure;
    try {
      p->entry();
    } catch (const ProcessEnd&) {
    } catch (const std::exception& e) {
      failure = std::string("process '") + p->name + "' ended by an uncaught exception: " + e.what();
    } catch (...) {
      failure = std::string("process '") + p->name + "' ended by an uncaught exception";
    }
    if (!failure.empty()) {
      std::lock_guard<std::mutex> lock(m_mu);
      FaultLocked(failure);
    }
  }
  // Declared before the lock, as locals are destroyed in reverse order. A destructor inside the
  // closure may call the kernel, which would deadlock if this thread still held m_mu.
  std::function<void()> entry;
  std::lock_guard<std::mutex> lock(m_mu);
  entry.swap(p->entry);  // the closure is destroyed on this thread, after the lock is released
  p->state = State::kEnded;
  m_ready.erase(std::remove(m_ready.begin(), m_ready.end(), p->pid), m_ready.end());
  // If the baton were not handed on, the driving thread would wait for it for good. A process that
  // ends without holding it must not take it from another.
  if (m_mode == Mode::Deterministic && m_baton == p->pid) PassBatonLocked();
  m_cv.notify_all();
}

std::string SimKernel::NameOf(PROCESS pid) const {
  std::lock_guard<std::mutex> lock(m_mu);
  Process* p = FindLocked(pid);
  return p != nullptr ? p->name : std::string();
}

PROCESS SimKernel::FindByName(const std::string& name) const {
  std::lock_guard<std::mutex> lock(m_mu);
  // Pids grow with creation and the map is ordered by pid, so the first hit is the oldest process
  // of that name.
  for (const auto& entry : m_processes) {
    if (entry.second->name == name) return entry.first;
  }
  return 0;
}

bool SimKernel::HasEnded(PROCESS pid) const {
  std::lock_guard<std::mutex> lock(m_mu);
  Process* p = FindLocked(pid);
  return p != nullptr && p->state == State::kEnded;
}

size_t SimKernel::QueueLength(PROCESS pid) const {
  std::lock_guard<std::mutex> lock(m_mu);
  Process* p = FindLocked(pid);
  return p != nullptr ? p->queue.size() : 0;
}

PROCESS SimKernel::CurrentProcess() { return t_binding.kernel_id == m_id ? t_binding.pid : 0; }

// ---- signals ----

union SIGNAL* SimKernel::Alloc(OSBUFSIZE size, SIGSELECT signo, const char* file, int line) {
  std::lock_guard<std::mutex> lock(m_mu);
  PROCESS self = CurrentProcess();
  RecordLocked("alloc", self, signo, file, line, 0);
  if (size > kMaxSignalSize) {
    FaultLocked("alloc of " + std::to_string(size) + " bytes at " + Where(file, line) + ": larger than " +
                std::to_string(kMaxSignalSize));
    return nullptr;
  }
  // Even a request of 0 bytes gets room for the signal number, which is written just below.
  size_t bytes = std::max<size_t>(size, sizeof(SIGSELECT));
  void* buf = ::operator new(bytes, kSignalAlign);
  std::memset(buf, 0, bytes);
  std::memcpy(buf, &signo, sizeof signo);
  Buffer info;
  info.size = bytes;
  info.signo_at_alloc = signo;
  info.owner = self;
  info.sender = self;
  m_buffers[buf] = info;
  m_freed.erase(buf);
  ++m_allocated;
  return static_cast<union SIGNAL*>(buf);
}

// Moves a buffer from the caller to the addressee's queue and clears the caller's pointer. A null,
// unknown or already queued buffer is left alone and the pointer kept; a wrong owner is noted as a
// fault, yet the signal still goes out.
void SimKernel::Send(union SIGNAL** sig, PROCESS to, const char* file, int line) {
  std::lock_guard<std::mutex> lock(m_mu);
  PROCESS self = CurrentProcess();
  void* buf = sig != nullptr ? static_cast<void*>(*sig) : nullptr;
  auto it = buf != nullptr ? m_buffers.find(buf) : m_buffers.end();
  SIGSELECT signo = it != m_buffers.end() ? SigNoOf(buf) : 0;
  RecordLocked("send", self, signo, file, line, to);
  if (buf == nullptr) {
    FaultLocked("send of a null buffer at " + Where(file, line));
    return;
  }
  if (it == m_buffers.end()) {
    FaultLocked("send of unknown buffer " + Pointer(buf) + " at " + Where(file, line));
    return;
  }
  Buffer& info = it->second;
  if (info.queued_at != 0) {
    FaultLocked("send of buffer " + Pointer(buf) + " that is queued to " + DescribeLocked(info.queued_at) + " at " +
                Where(file, line));
    return;
  }
  if (info.owner != self) {
    FaultLocked("send by " + DescribeLocked(self) + " of a buffer owned by " + DescribeLocked(info.owner) + " at " +
                Where(file, line));
  }
  Process* target = FindLocked(to);
  if (target == nullptr || target->state == State::kEnded) {
    // A signal to an ended process is dropped silently; to a process that never existed it is a fault.
    if (target == nullptr) FaultLocked("send to unknown process " + DescribeLocked(to) + " at " + Where(file, line));
    ReleaseLocked(buf);
    ++m_reclaimed;
    *sig = nullptr;
    return;
  }
  info.sender = self;
  info.owner = 0;
  info.queued_at = to;
  target->queue.push_back(buf);
  *sig = nullptr;
  // A blocked process wakes just for a signal it selects. Leaving kBlocked also keeps it from
  // entering m_ready twice when a second matching signal arrives before it has run.
  if (target->state == State::kBlocked && Selects(target->selection, signo)) {
    target->state = State::kReady;
    if (m_mode == Mode::Deterministic) m_ready.push_back(to);
  }
  if (m_mode == Mode::Threaded) m_cv.notify_all();
}

union SIGNAL* SimKernel::Receive(const SIGSELECT* sel, const char* file, int line) {
  return ReceiveImpl(sel, -1, file, line);
}

union SIGNAL* SimKernel::ReceiveWithin(const SIGSELECT* sel, int real_timeout_ms, const char* file, int line) {
  return ReceiveImpl(sel, std::max(real_timeout_ms, 0), file, line);
}

// Serves both receives; a negative timeout means no limit. The timeout counts for a caller in
// Threaded mode; created processes ignore it, and a Deterministic caller runs the ready processes
// once and gets nullptr when nothing matches afterwards.
union SIGNAL* SimKernel::ReceiveImpl(const SIGSELECT* sel, int real_timeout_ms, const char* file, int line) {
  std::unique_lock<std::mutex> lock(m_mu);
  PROCESS self = CurrentProcess();
  // An index, not a reference: while this call waits, others append to m_calls and may move its
  // storage.
  size_t call = RecordLocked("receive", self, 0, file, line, 0);
  Process* p = FindLocked(self);
  if (p == nullptr) {
    FaultLocked("receive from a thread that is not a process at " + Where(file, line));
    return nullptr;
  }
  std::vector<SIGSELECT> selection;
  if (sel == nullptr) {
    FaultLocked("receive with a null selection at " + Where(file, line));
  } else {
    // sel[0] holds the count and the numbers follow: {2, 100, 200} gives the selection {100, 200},
    // and {0} gives an empty one.
    selection.assign(sel + 1, sel + 1 + sel[0]);
  }

  void* buf = nullptr;
  if (p->caller) {
    buf = TakeMatchLocked(*p, selection);
    if (buf == nullptr) {
      if (m_mode == Mode::Deterministic) {
        RunReadyLocked(lock);
        buf = TakeMatchLocked(*p, selection);
      } else {
        auto ready = [&] {
          buf = TakeMatchLocked(*p, selection);
          return buf != nullptr || m_shutdown;
        };
        if (real_timeout_ms < 0) {
          m_cv.wait(lock, ready);
        } else {
          m_cv.wait_for(lock, std::chrono::milliseconds(real_timeout_ms), ready);
        }
      }
    }
  } else {
    for (;;) {
      // Checked on each turn, so a process that swallowed ProcessEnd in a catch-all is thrown out
      // again at its next receive.
      if (m_shutdown || p->ending) throw ProcessEnd();
      bool blocks_now = false;
      // A stopped process takes nothing from its queue and keeps its state; it waits here until
      // shutdown.
      if (p->state != State::kStopped) {
        buf = TakeMatchLocked(*p, selection);
        if (buf != nullptr) {
          p->state = State::kRunning;
          break;
        }
        blocks_now = p->state != State::kBlocked;
        p->state = State::kBlocked;
        p->selection = selection;
      }
      if (m_mode == Mode::Deterministic) {
        if (m_baton == self) PassBatonLocked();
        m_cv.wait(lock, [this, self] { return m_baton == self; });
      } else {
        // Announced just on entering kBlocked. Two blocked processes that notified on each wake-up
        // would keep waking each other without end.
        if (blocks_now) m_cv.notify_all();  // a host waiting for idle
        m_cv.wait(lock);
      }
    }
  }
  if (buf != nullptr) m_calls[call].signo = SigNoOf(buf);
  return static_cast<union SIGNAL*>(buf);
}

// Takes the oldest matching signal and leaves the others in order: from a queue of 5, 7, 5 the
// selection {7} removes the middle one. The lookup with at() relies on queued buffers not being
// freed, which FreeBuf refuses.
void* SimKernel::TakeMatchLocked(Process& p, const std::vector<SIGSELECT>& selection) {
  for (auto it = p.queue.begin(); it != p.queue.end(); ++it) {
    if (!Selects(selection, SigNoOf(*it))) continue;
    void* buf = *it;
    p.queue.erase(it);
    Buffer& info = m_buffers.at(buf);
    info.queued_at = 0;
    info.owner = p.pid;
    return buf;
  }
  return nullptr;
}

PROCESS SimKernel::Sender(union SIGNAL** sig, const char* file, int line) {
  std::lock_guard<std::mutex> lock(m_mu);
  PROCESS self = CurrentProcess();
  void* buf = sig != nullptr ? static_cast<void*>(*sig) : nullptr;
  auto it = buf != nullptr ? m_buffers.find(buf) : m_buffers.end();
  if (it == m_buffers.end()) {
    RecordLocked("sender", self, 0, file, line, 0);
    FaultLocked("sender of unknown buffer " + Pointer(buf) + " at " + Where(file, line));
    return 0;
  }
  RecordLocked("sender", self, SigNoOf(buf), file, line, it->second.sender);
  return it->second.sender;
}

void SimKernel::FreeBuf(union SIGNAL** sig, const char* file, int line) {
  std::lock_guard<std::mutex> lock(m_mu);
  PROCESS self = CurrentProcess();
  void* buf = sig != nullptr ? static_cast<void*>(*sig) : nullptr;
  auto it = buf != nullptr ? m_buffers.find(buf) : m_buffers.end();
  RecordLocked("free_buf", self, it != m_buffers.end() ? SigNoOf(buf) : 0, file, line, 0);
  if (buf == nullptr) {
    FaultLocked("free_buf of a null buffer at " + Where(file, line));
    return;
  }
  if (it == m_buffers.end()) {
    FaultLocked(std::string(m_freed.count(buf) != 0 ? "double free_buf of buffer " : "free_buf of unknown buffer ") +
                Pointer(buf) + " at " + Where(file, line));
    return;
  }
  if (it->second.queued_at != 0) {
    FaultLocked("free_buf of buffer " + Pointer(buf) + " that is queued to " + DescribeLocked(it->second.queued_at) +
                " at " + Where(file, line));
    return;
  }
  if (it->second.owner != self) {
    FaultLocked("free_buf by " + DescribeLocked(self) + " of a buffer owned by " + DescribeLocked(it->second.owner) +
                " at " + Where(file, line));
  }
  ReleaseLocked(buf);
  ++m_freed_count;
  *sig = nullptr;
}

// Erases the tracking entry as well, so iterators and references to it must not be used after this
// call.
void SimKernel::ReleaseLocked(void* buf) {
  m_buffers.erase(buf);
  m_freed.insert(buf);
  ::operator delete(buf, kSignalAlign);
}

// ---- scheduling ----

void SimKernel::Stop(PROCESS pid, const char* file, int line) {
  std::unique_lock<std::mutex> lock(m_mu);
  PROCESS self = CurrentProcess();
  RecordLocked("stop", self, 0, file, line, pid);
  Process* target = FindLocked(pid);
  if (target == nullptr) {
    FaultLocked("stop of unknown process " + DescribeLocked(pid) + " at " + Where(file, line));
    return;
  }
  if (target->state == State::kEnded) return;
  // A created process ends itself by unwinding to ProcessMain, which runs the destructors on its
  // stack. A caller has no such wrapper to catch the exception, so it is marked stopped below
  // instead.
  if (pid == self && !target->caller) {
    target->ending = true;
    lock.unlock();
    throw ProcessEnd();
  }
  // Another process (or the host's own thread): it is no longer scheduled and its receive does not return.
  target->state = State::kStopped;
  m_ready.erase(std::remove(m_ready.begin(), m_ready.end(), pid), m_ready.end());
  if (m_mode == Mode::Threaded) m_cv.notify_all();
}

// Gives the turn to the process that has been ready longest, or to the driving thread when none is
// ready or the kernel shuts down. All waiters are woken because each waits for its own baton
// value.
void SimKernel::PassBatonLocked() {
  if (!m_shutdown && !m_ready.empty()) {
    PROCESS next = m_ready.front();
    m_ready.pop_front();
    FindLocked(next)->state = State::kRunning;
    m_baton = next;
  } else {
    m_baton = kDriver;
  }
  m_cv.notify_all();
}

// Processes pass the baton among themselves, so one hand-over here may run many of them, including
// those made ready meanwhile.
void SimKernel::RunReadyLocked(std::unique_lock<std::mutex>& lock) {
  if (m_baton != kDriver) return;  // not the driving thread
  while (!m_ready.empty()) {
    PassBatonLocked();
    m_cv.wait(lock, [this] { return m_baton == kDriver; });
  }
}

// kNew counts as busy so that a wait straight after CreateProcess does not return before the
// thread has begun.
bool SimKernel::IdleLocked() const {
  for (const auto& entry : m_processes) {
    const Process& p = *entry.second;
    if (p.caller) continue;
    if (p.state == State::kNew || p.state == State::kReady || p.state == State::kRunning) return false;
  }
  return true;
}

bool SimKernel::RunUntilIdle(int real_timeout_ms) {
  std::unique_lock<std::mutex> lock(m_mu);
  Process* p = FindLocked(CurrentProcess());
  // A module process is itself running, so it would wait here for its own end.
  if (p != nullptr && !p->caller) {
    FaultLocked("RunUntilIdle called from module process " + DescribeLocked(p->pid));
    return false;
  }
  if (m_mode == Mode::Deterministic) {
    RunReadyLocked(lock);
    return true;
  }
  return m_cv.wait_for(lock, std::chrono::milliseconds(std::max(real_timeout_ms, 0)), [this] { return IdleLocked(); });
}

// ---- clock ----

void SimKernel::Delay(OSTIME ms) {
  {
    std::lock_guard<std::mutex> lock(m_mu);
    // Widened before multiplying: 5000000 ms make 5000000000 us, more than 32 bits hold. No real
    // time is slept.
    m_clock->AdvanceUs(uint64_t{ms} * 1000u);
  }
  if (m_mode == Mode::Threaded) std::this_thread::yield();
}

uint32_t SimKernel::ClockUs() {
  std::lock_guard<std::mutex> lock(m_mu);
  // The low 32 bits wrap after about 71.6 minutes of simulated time, so callers should compare
  // differences, not absolute values.
  return static_cast<uint32_t>(m_clock->NowUs() & 0xFFFFFFFFu);
}

uint64_t SimKernel::NowUs() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_clock->NowUs();
}

void SimKernel::AdvanceUs(uint64_t us) {
  std::lock_guard<std::mutex> lock(m_mu);
  m_clock->AdvanceUs(us);
}

// ---- debug channel ----

void SimKernel::DebugWrite(const char* text, size_t len) {
  if (text == nullptr || len == 0) return;
  std::lock_guard<std::mutex> lock(m_mu);
  m_debug.append(text, len);
  if (m_debug_sink) m_debug_sink(text, len);
}

std::string SimKernel::DebugText() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_debug;
}

std::vector<std::string> SimKernel::DebugLines() const {
  std::lock_guard<std::mutex> lock(m_mu);
  std::vector<std::string> lines;
  size_t start = 0;
  // Text after the last newline is left out: "a\nb\nc" yields a and b.
  for (size_t nl = m_debug.find('\n'); nl != std::string::npos; nl = m_debug.find('\n', start)) {
    lines.push_back(m_debug.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

void SimKernel::SetDebugSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(m_mu);
  m_debug_sink = std::move(sink);
}

// ---- records ----

size_t SimKernel::RecordLocked(const char* op, PROCESS pid, SIGSELECT signo, const char* file, int line, PROCESS peer) {
  KernelCall call;
  call.op = op;
  call.pid = pid;
  call.signo = signo;
  call.file = file != nullptr ? file : "";
  call.line = line;
  call.peer = peer;
  m_calls.push_back(std::move(call));
  return m_calls.size() - 1;
}

void SimKernel::FaultLocked(const std::string& text) { m_faults.push_back(text); }

SimKernel::Process* SimKernel::FindLocked(PROCESS pid) const {
  auto it = m_processes.find(pid);
  return it != m_processes.end() ? it->second.get() : nullptr;
}

std::string SimKernel::DescribeLocked(PROCESS pid) const {
  char number[16];
  std::snprintf(number, sizeof number, "0x%" PRIX32, pid);
  Process* p = FindLocked(pid);
  if (p == nullptr) return pid == 0 ? std::string("a thread that is not a process") : std::string(number);
  return "'" + p->name + "' (" + number + ")";
}

std::vector<KernelCall> SimKernel::Calls() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_calls;
}

std::vector<std::string> SimKernel::Faults() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_faults;
}

uint64_t SimKernel::BuffersAllocated() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_allocated;
}

uint64_t SimKernel::BuffersFreed() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_freed_count;
}

uint64_t SimKernel::BuffersReclaimed() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_reclaimed;
}

// While the kernel lives, allocated = freed + reclaimed + live: 10 allocated, 6 freed and 1
// reclaimed leave 3.
size_t SimKernel::BuffersLive() const {
  std::lock_guard<std::mutex> lock(m_mu);
  return m_buffers.size();
}

}  // namespace sim
