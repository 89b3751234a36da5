// The simulated kernel: selective receive, buffer ownership, the two scheduling modes, teardown, clock.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LmSignals.h"
#include "platform/Kernel.h"
#include "platform/PlatformPorts.h"
#include "sim/VirtualClock.h"
#include "sim/kernel/SimKernel.h"

namespace sim_kernel_test {

using sim::KernelCall;
using sim::SimKernel;
using Mode = SimKernel::Mode;

// These tests run small processes on a simulated message-passing kernel and check queues, buffer
// counts, recorded calls and faults from outside. A signal is allocated, sent to a process's
// queue, picked out by a selection list and then freed or sent on, and ownership moves with it. In
// deterministic mode other processes run just while the test thread waits in RunUntilIdle or in a
// receive that finds no match, so results can be compared exactly. In threaded mode they run on
// their own, so the test waits with real timeouts. A test that wants to receive must first attach
// its own thread as a process.
struct TestSignal {
  // Must stay the first member: the signal number is read from the first bytes of the buffer.
  SIGSELECT sig_no;
  uint32_t seq;
};

// Copies the number out of the start of the buffer, so it works for a signal of whatever layout.
SIGSELECT SigNo(union SIGNAL* s) {
  SIGSELECT n;
  std::memcpy(&n, s, sizeof n);
  return n;
}
// Valid just for signals allocated with room for a TestSignal, such as those from Make.
uint32_t Seq(union SIGNAL* s) { return reinterpret_cast<TestSignal*>(s)->seq; }

// The caller owns the returned signal and has to send or free it.
union SIGNAL* Make(SimKernel& k, SIGSELECT signo, uint32_t seq) {
  union SIGNAL* s = k.Alloc(sizeof(TestSignal), signo, __FILE__, __LINE__);
  reinterpret_cast<TestSignal*>(s)->seq = seq;
  return s;
}

// Ownership passes to the kernel, and the signal's sender is whichever process runs this call, not
// necessarily the host.
void Post(SimKernel& k, PROCESS to, SIGSELECT signo, uint32_t seq) {
  union SIGNAL* s = Make(k, signo, seq);
  k.Send(&s, to, __FILE__, __LINE__);
}

// sel[0] = count, then the numbers.
std::vector<SIGSELECT> Sel(std::vector<SIGSELECT> numbers) {
  // The size is taken before the insertion, so {3, 2} becomes {2, 3, 2}. An empty list becomes
  // {0}, which selects any signal.
  numbers.insert(numbers.begin(), static_cast<SIGSELECT>(numbers.size()));
  return numbers;
}
// A count of zero with no numbers after it accepts any signal.
const SIGSELECT kAny[] = {0};

// ---- selective receive ----

struct ReceiveStep {
  // Plain numbers without the leading count, which Sel adds when the step runs.
  std::vector<SIGSELECT> select;  // empty: any
  // The position in the sending order of the signal that must come back. It identifies one signal
  // even when two share a number.
  int expect_seq;                 // -1: nothing
};
struct ReceiveScript {
  const char* name;
  std::vector<SIGSELECT> queued;  // signal numbers in sending order; seq = position
  std::vector<ReceiveStep> steps;
};

TEST(SimKernelReceive, SelectsFirstMatchInArrivalOrder) {
  const ReceiveScript scripts[] = {
      {"any takes arrival order", {5, 3, 5}, {{{}, 0}, {{}, 1}, {{}, 2}, {{}, -1}}},
      {"selected passes earlier ones", {1, 2, 3}, {{{3}, 2}, {{}, 0}, {{}, 1}}},
      {"arrival order, not selection order", {1, 2, 3}, {{{3, 2}, 1}, {{3, 1}, 0}, {{1, 3}, 2}}},
      {"same number keeps its order", {7, 8, 7}, {{{7}, 0}, {{7}, 2}, {{7}, -1}, {{}, 1}}},
      {"no match leaves the queue", {1, 2}, {{{9}, -1}, {{2, 9}, 1}, {{9}, -1}, {{}, 0}}},
      {"empty queue", {}, {{{}, -1}, {{4}, -1}}},
  };
  for (const ReceiveScript& script : scripts) {
    SCOPED_TRACE(script.name);
    SimKernel k(Mode::Deterministic);
    // The test thread becomes a process here, so it can own a queue and post to itself.
    PROCESS host = k.AttachCaller("host");
    for (size_t i = 0; i < script.queued.size(); ++i) Post(k, host, script.queued[i], static_cast<uint32_t>(i));
    for (size_t n = 0; n < script.steps.size(); ++n) {
      const ReceiveStep& step = script.steps[n];
      // Kept in a named vector because the kernel is handed a bare pointer into it.
      std::vector<SIGSELECT> sel = Sel(step.select);
      // With no other process to run, a receive without a match returns null at once. For the
      // queue 1, 2, 3 the selection {3, 2} gives signal 2, as the queue is searched from its
      // front.
      union SIGNAL* got = k.Receive(sel.data(), __FILE__, __LINE__);
      if (step.expect_seq < 0) {
        EXPECT_EQ(got, nullptr) << "step " << n;
        continue;
      }
      ASSERT_NE(got, nullptr) << "step " << n;
      EXPECT_EQ(Seq(got), static_cast<uint32_t>(step.expect_seq)) << "step " << n;
      EXPECT_EQ(SigNo(got), script.queued[step.expect_seq]) << "step " << n;
      k.FreeBuf(&got, __FILE__, __LINE__);
    }
    // Each script takes out all it queued, so anything left here means a signal was skipped or
    // counted wrongly.
    EXPECT_EQ(k.QueueLength(host), 0u);
    EXPECT_EQ(k.BuffersLive(), 0u);
    EXPECT_TRUE(k.Faults().empty());
  }
}

TEST(SimKernelReceive, BlockedProcessWakesOnlyForItsSelection) {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  std::vector<SIGSELECT> log;
  PROCESS worker = k.CreateProcess("worker", [&] {
    // The first entry is the count, so this selects number 2 alone. Signal 1 posted below must not
    // match it.
    static const SIGSELECT kTwo[] = {1, 2};
    union SIGNAL* s = k.Receive(kTwo, __FILE__, __LINE__);
    log.push_back(SigNo(s));
    k.FreeBuf(&s, __FILE__, __LINE__);
    for (;;) {
      s = k.Receive(kAny, __FILE__, __LINE__);
      log.push_back(SigNo(s));
      k.FreeBuf(&s, __FILE__, __LINE__);
    }
  });
  // Lets the worker reach its first receive, so the next signal arrives at a process that is
  // already blocked.
  k.RunUntilIdle();
  Post(k, worker, 1, 0);
  k.RunUntilIdle();
  EXPECT_TRUE(log.empty());
  // The signal that didn't match stays in the queue, ready for a later receive that accepts it.
  EXPECT_EQ(k.QueueLength(worker), 1u);
  Post(k, worker, 2, 1);
  k.RunUntilIdle();
  // Signal 2 wakes the worker, and the open receive that follows then finds the older signal 1.
  EXPECT_EQ(log, (std::vector<SIGSELECT>{2, 1}));
  EXPECT_EQ(k.BuffersLive(), 0u);
  EXPECT_TRUE(k.Faults().empty());
  (void)host;
}

TEST(SimKernelReceive, SenderIsTheLastProcessThatSent) {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  PROCESS relay = k.CreateProcess("relay", [&] {
    for (;;) {
      union SIGNAL* s = k.Receive(kAny, __FILE__, __LINE__);
      // Passes on the same buffer without a new allocation; the send alone makes relay the sender.
      k.Send(&s, host, __FILE__, __LINE__);
    }
  });
  PROCESS origin = k.CreateProcess("origin", [&] {
    Post(k, host, 10, 0);
    Post(k, relay, 11, 1);
    // Keeps origin blocked, so it is still a live process when the host asks who sent the signals.
    k.Receive(kAny, __FILE__, __LINE__);
  });

  union SIGNAL* own = Make(k, 12, 2);
  EXPECT_EQ(k.Sender(&own, __FILE__, __LINE__), host) << "a signal never sent: its allocator";
  k.FreeBuf(&own, __FILE__, __LINE__);

  std::vector<SIGSELECT> ten = Sel({10}), eleven = Sel({11});
  // Nothing is queued yet, so this receive is what lets relay and origin run. By the time it
  // returns, the forwarded signal has arrived too.
  union SIGNAL* direct = k.Receive(ten.data(), __FILE__, __LINE__);
  ASSERT_NE(direct, nullptr);
  EXPECT_EQ(k.Sender(&direct, __FILE__, __LINE__), origin);
  union SIGNAL* forwarded = k.Receive(eleven.data(), __FILE__, __LINE__);
  ASSERT_NE(forwarded, nullptr);
  // The signal was allocated by origin but last sent by relay, and it is the last send that
  // counts.
  EXPECT_EQ(k.Sender(&forwarded, __FILE__, __LINE__), relay);
  k.FreeBuf(&direct, __FILE__, __LINE__);
  k.FreeBuf(&forwarded, __FILE__, __LINE__);
  EXPECT_TRUE(k.Faults().empty());
}

// ---- buffers ----

TEST(SimKernelBuffers, AllocGivesZeroedAlignedBufferHoldingItsNumber) {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  union SIGNAL* dirty = k.Alloc(256, 1, __FILE__, __LINE__);
  // Fills a buffer with a pattern and frees it, so that a later allocation reusing the memory
  // would show whether it is cleared.
  std::memset(dirty, 0xA5, 256);
  k.FreeBuf(&dirty, __FILE__, __LINE__);
  // Freeing also clears the caller's pointer, which guards against using it again by mistake.
  EXPECT_EQ(dirty, nullptr);

  for (OSBUFSIZE size : {OSBUFSIZE{0}, OSBUFSIZE{1}, OSBUFSIZE{4}, OSBUFSIZE{255}, OSBUFSIZE{256}, OSBUFSIZE{4096}}) {
    SCOPED_TRACE(size);
    union SIGNAL* s = k.Alloc(size, 0xDEADBEEF, __FILE__, __LINE__);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(s) % alignof(std::max_align_t), 0u);
    // Holds even for sizes 0 and 1: there is room for the number although the requested size is
    // smaller than it.
    EXPECT_EQ(SigNo(s), 0xDEADBEEFu);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(s);
    // Starts after the signal number, so the loop has nothing to check for sizes 0, 1 and 4.
    for (size_t i = sizeof(SIGSELECT); i < size; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(k.Sender(&s, __FILE__, __LINE__), host);
    k.FreeBuf(&s, __FILE__, __LINE__);
  }
  // The pattern buffer and the six sizes make seven.
  EXPECT_EQ(k.BuffersAllocated(), 7u);
  EXPECT_EQ(k.BuffersFreed(), 7u);
  EXPECT_EQ(k.BuffersLive(), 0u);
  EXPECT_TRUE(k.Faults().empty());
}

TEST(SimKernelBuffers, CountsFollowOwnershipAcrossProcesses) {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  PROCESS keeper = k.CreateProcess("keeper", [&] {
    union SIGNAL* kept = k.Receive(kAny, __FILE__, __LINE__);  // held, never freed
    (void)kept;
    union SIGNAL* s = k.Receive(kAny, __FILE__, __LINE__);
    k.FreeBuf(&s, __FILE__, __LINE__);
    k.Receive(kAny, __FILE__, __LINE__);
  });
  Post(k, keeper, 1, 0);
  Post(k, keeper, 2, 1);
  Post(k, keeper, 3, 2);  // never received: stays queued
  k.RunUntilIdle();
  EXPECT_EQ(k.BuffersAllocated(), 3u);
  EXPECT_EQ(k.BuffersFreed(), 1u);
  // A buffer counts as live until it is freed, whether queued or held by a process: here the first
  // and the third signal.
  EXPECT_EQ(k.BuffersLive(), 2u);
  EXPECT_EQ(k.QueueLength(keeper), 0u) << "the third is taken by the last receive";
  EXPECT_TRUE(k.Faults().empty());
  (void)host;
}

TEST(SimKernelBuffers, MisuseIsRecordedAsKernelFault) {
  struct Case {
    const char* name;
    // Makes one mistake on a fresh kernel; the host is passed in for cases that need a process to
    // send to.
    std::function<void(SimKernel&, PROCESS host)> misuse;
    // A part of the expected message, so buffer addresses and the like needn't match.
    const char* fault;
  };
  const Case cases[] = {
      {"double free",
       [](SimKernel& k, PROCESS) {
         union SIGNAL* s = k.Alloc(8, 1, "f", 1);
         // The first free sets s to null, so the second one needs its own copy of the pointer to
         // reach the same buffer.
         union SIGNAL* copy = s;
         k.FreeBuf(&s, "f", 2);
         k.FreeBuf(&copy, "f", 3);
       },
       "double free_buf"},
      {"unknown buffer",
       [](SimKernel& k, PROCESS) {
         // Lives on the stack and was never allocated by the kernel, so the kernel has to
         // recognise it by address and not by content.
         TestSignal local = {1, 0};
         union SIGNAL* s = reinterpret_cast<union SIGNAL*>(&local);
         k.FreeBuf(&s, "f", 1);
       },
       "free_buf of unknown buffer"},
      {"null buffer",
       [](SimKernel& k, PROCESS) {
         union SIGNAL* s = nullptr;
         k.FreeBuf(&s, "f", 1);
       },
       "free_buf of a null buffer"},
      {"free of a queued buffer",
       [](SimKernel& k, PROCESS host) {
         union SIGNAL* s = k.Alloc(8, 1, "f", 1);
         // Sending clears s, so the stale copy stands for code that goes on using a signal it has
         // given away.
         union SIGNAL* stale = s;
         k.Send(&s, host, "f", 2);
         k.FreeBuf(&stale, "f", 3);
       },
       "that is queued to 'host'"},
      {"send of a queued buffer",
       [](SimKernel& k, PROCESS host) {
         union SIGNAL* s = k.Alloc(8, 1, "f", 1);
         union SIGNAL* stale = s;
         k.Send(&s, host, "f", 2);
         // The buffer already sits in a queue; accepting it twice would give one signal two
         // places.
         k.Send(&stale, host, "f", 3);
       },
       "send of buffer"},
      {"send to unknown process",
       [](SimKernel& k, PROCESS) {
         union SIGNAL* s = k.Alloc(8, 1, "f", 1);
         k.Send(&s, 0x7777, "f", 2);
       },
       "send to unknown process 0x7777 at f:2"},
      {"receive outside a process",
       [](SimKernel& k, PROCESS) {
         union SIGNAL* got = nullptr;
         // A new thread isn't bound to a process, so it has no queue to wait on. The call has to
         // return null, or the join would hang.
         std::thread([&] { got = k.Receive(kAny, "f", 1); }).join();
         EXPECT_EQ(got, nullptr);
       },
       "receive from a thread that is not a process"},
      {"oversized alloc",
       [](SimKernel& k, PROCESS) { EXPECT_EQ(k.Alloc(SimKernel::kMaxSignalSize + 1, 1, "f", 1), nullptr); },
       "larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimKernel k(Mode::Deterministic);
    PROCESS host = k.AttachCaller("host");
    c.misuse(k, host);
    std::vector<std::string> faults = k.Faults();
    // One mistake must give exactly one record, with no follow-up faults from the later clean-up.
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
  }
}

TEST(SimKernelBuffers, SignalToEndedProcessIsDroppedQuietly) {
  SimKernel k(Mode::Deterministic);
  k.AttachCaller("host");
  PROCESS brief = k.CreateProcess("brief", [] {});
  // The empty body returns as soon as it runs, which ends the process while its number stays
  // known.
  k.RunUntilIdle();
  ASSERT_TRUE(k.HasEnded(brief));
  Post(k, brief, 1, 0);
  EXPECT_EQ(k.BuffersLive(), 0u);
  // Counted as reclaimed by the kernel. In contrast to a send to an unknown process, this is no
  // fault.
  EXPECT_EQ(k.BuffersReclaimed(), 1u);
  EXPECT_TRUE(k.Faults().empty());
}

// ---- deterministic scheduling ----

TEST(SimKernelDeterministic, ProcessesRunOnlyWhileTheTestWaits) {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  std::vector<std::string> log;
  PROCESS echo = k.CreateProcess("echo", [&] {
    log.push_back("started");
    for (;;) {
      union SIGNAL* s = k.Receive(kAny, __FILE__, __LINE__);
      log.push_back("echo " + std::to_string(Seq(s)));
      // The sender must be asked for before the send, because sending clears s.
      PROCESS from = k.Sender(&s, __FILE__, __LINE__);
      k.Send(&s, from, __FILE__, __LINE__);
    }
  });
  Post(k, echo, 1, 7);
  EXPECT_TRUE(log.empty()) << "created and sent to, but not run";

  // A signal already waiting is returned without letting anything run.
  Post(k, host, 2, 8);
  // The host's own signal is already queued, so this receive returns without giving echo a turn.
  union SIGNAL* mine = k.Receive(kAny, __FILE__, __LINE__);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(Seq(mine), 8u);
  k.FreeBuf(&mine, __FILE__, __LINE__);
  EXPECT_TRUE(log.empty());

  // Nothing matching: every runnable process runs until all block, then control returns.
  std::vector<SIGSELECT> none = Sel({99});
  // No signal 99 ever comes, so this serves to give the other processes a turn and gets null once
  // they are blocked.
  EXPECT_EQ(k.Receive(none.data(), __FILE__, __LINE__), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"started", "echo 7"}));
  union SIGNAL* back = k.Receive(kAny, __FILE__, __LINE__);
  ASSERT_NE(back, nullptr);
  // The echoed signal arrived during the previous receive but didn't match it, so it waited in the
  // host's queue.
  EXPECT_EQ(Seq(back), 7u);
  k.FreeBuf(&back, __FILE__, __LINE__);
  EXPECT_EQ(k.Receive(kAny, __FILE__, __LINE__), nullptr);
  // Another turn adds nothing to the log, since echo is still blocked with an empty queue.
  EXPECT_EQ(log.size(), 2u);
}

// Three workers pass a token around; process order and event order are the same on every run.
std::vector<std::string> RingRun() {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  std::vector<std::string> log;
  // Sized before the workers are created: they refer to the vector itself and read their
  // neighbour's number when they run.
  std::vector<PROCESS> ring(3);
  for (int i = 0; i < 3; ++i) {
    std::string name = "w" + std::to_string(i);
    // The index and the name are captured by value, as both loop variables are gone by the time a
    // worker runs.
    ring[i] = k.CreateProcess(name, [&, i, name] {
      for (;;) {
        union SIGNAL* s = k.Receive(kAny, __FILE__, __LINE__);
        uint32_t hops = Seq(s);
        log.push_back(name + ":" + std::to_string(hops));
        reinterpret_cast<TestSignal*>(s)->seq = hops + 1;
        // A token goes round until its count would reach 7 and then to the host: the holder that
        // sees 6 sends it out as 7.
        k.Send(&s, hops + 1 < 7 ? ring[(i + 1) % 3] : host, __FILE__, __LINE__);
        k.Delay(1);
      }
    });
  }
  Post(k, ring[2], 1, 0);  // a token in the middle of the ring and one at its start
  Post(k, ring[0], 1, 3);
  std::vector<SIGSELECT> token = Sel({1});
  // There are two tokens, and each reaches the host once.
  for (int n = 0; n < 2; ++n) {
    union SIGNAL* done = k.Receive(token.data(), __FILE__, __LINE__);
    EXPECT_NE(done, nullptr);
    // A fatal check can't be used in a function that returns a value, so null is tested by hand
    // before use.
    if (done != nullptr) {
      log.push_back("host:" + std::to_string(Seq(done)));
      k.FreeBuf(&done, __FILE__, __LINE__);
    }
  }
  // The tokens take 7 and 4 hops, and each hop is followed by a delay of 1 ms, hence 11000 us in
  // the end.
  log.push_back("t=" + std::to_string(k.NowUs()));
  return log;
}

TEST(SimKernelDeterministic, RunsAreRepeatable) {
  // New processes first run in creation order; afterwards in the order signals made them ready.
  const std::vector<std::string> expected = {"w0:3", "w1:4", "w2:0", "w2:5", "w0:1",   "w0:6",   "w1:2",
                                             "w2:3", "w0:4", "w1:5", "w2:6", "host:7", "host:7", "t=11000"};
  // Each run uses new threads and a new kernel, so an order that depended on thread timing would
  // differ between runs.
  for (int run = 0; run < 3; ++run) EXPECT_EQ(RingRun(), expected) << "run " << run;
}

// ---- threaded mode ----

// The module's side of the host handshake, written against the kernel calls the module uses.
void ModuleLikeMain(ZrAlgorithm* algorithm) {
  // One number follows the count. The same layout is used for the destroy selection below.
  static const SIGSELECT kHandshake[] = {1, kSigHandshake};
  static const SIGSELECT kDestroy[] = {1, kSigDestroy};
  union SIGNAL* s = ose::receive(kHandshake, "LM_Main", 10);
  // The sender has to be read while the signal is still owned, before it is freed.
  PROCESS host = ose::sender(&s, "LM_Main", 11);
  // The text goes to the kernel's debug channel, where the test checks that the pointer arrived.
  dbgprintf("prog api %s\n", reinterpret_cast<ProgApiSignal*>(s)->prog_api_p != nullptr ? "set" : "missing");
  ose::free_buf(&s, "LM_Main", 12);
  s = ose::alloc(sizeof(AlgorithmSignal), kSigHandshake, "LM_Main", 13);
  reinterpret_cast<AlgorithmSignal*>(s)->algorithm_p = algorithm;
  ose::send(&s, host, "LM_Main", 14);
  // The numbers 10 to 19 passed to these calls are markers: the test compares the recorded ones
  // with the expected sequence.
  s = ose::receive(kDestroy, "LM_Main", 15);
  // The inner call is evaluated before the send starts, while s is still set. The destroy signal
  // itself goes back as the confirmation.
  ose::send(&s, ose::sender(&s, "LM_Main", 16), "LM_Main", 17);
  for (;;) {
    s = ose::receive(kDestroy, "LM_Main", 18);  // served for ever: ended only by the kernel's teardown
    ose::free_buf(&s, "LM_Main", 19);
  }
}

// Swaps the process-wide kernel port for one scope and leaves the hardware port as it is. The old
// pair returns even if a fatal check leaves the test early.
class AttachGuard {
 public:
  // Both ports are saved before the attach, because attaching sets the pair together.
  explicit AttachGuard(platform::KernelPort* kernel)
      : m_kernel(platform::AttachedKernel()), m_hardware(platform::AttachedHardware()) {
    platform::Attach(kernel, m_hardware);
  }
  ~AttachGuard() { platform::Attach(m_kernel, m_hardware); }

 private:
  platform::KernelPort* m_kernel;
  platform::HardwarePort* m_hardware;
};

TEST(SimKernelThreaded, HandshakeBetweenHostAndModuleProcess) {
  // These objects just lend their addresses; the pointers are passed through signals and compared,
  // but not followed here.
  int api_object = 0;
  int algorithm_object = 0;
  ProgAPI* api = reinterpret_cast<ProgAPI*>(&api_object);
  ZrAlgorithm* algorithm = reinterpret_cast<ZrAlgorithm*>(&algorithm_object);
  std::vector<KernelCall> calls;
  PROCESS module = 0;
  {
    SimKernel k(Mode::Threaded);
    // Declared after the kernel, so it is destroyed first and the old port is back before the
    // kernel goes away. It must also come before the process is created, which may start at once
    // and calls through the port.
    AttachGuard attach(&k);
    PROCESS host = k.AttachCaller("host");
    module = k.CreateProcess("A0123456", [algorithm] { ModuleLikeMain(algorithm); });

    union SIGNAL* s = k.Alloc(sizeof(ProgApiSignal), kSigHandshake, __FILE__, __LINE__);
    reinterpret_cast<ProgApiSignal*>(s)->prog_api_p = api;
    k.Send(&s, module, __FILE__, __LINE__);
    const SIGSELECT handshake[] = {1, kSigHandshake};
    // Bounded by a real timeout, so a module that never answers fails the test instead of hanging
    // it.
    union SIGNAL* reply = k.ReceiveWithin(handshake, SimKernel::kHostTimeoutMs);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reinterpret_cast<AlgorithmSignal*>(reply)->algorithm_p, algorithm);
    EXPECT_EQ(k.Sender(&reply, __FILE__, __LINE__), module);
    k.FreeBuf(&reply, __FILE__, __LINE__);

    s = k.Alloc(sizeof(DestroySignal), kSigDestroy, __FILE__, __LINE__);
    k.Send(&s, module, __FILE__, __LINE__);
    const SIGSELECT destroyed[] = {1, kSigDestroy};
    union SIGNAL* done = k.ReceiveWithin(destroyed, SimKernel::kHostTimeoutMs);
    ASSERT_NE(done, nullptr);
    k.FreeBuf(&done, __FILE__, __LINE__);
    EXPECT_TRUE(k.RunUntilIdle());
    // The process is idle in its last receive and not finished, which leaves its end to the
    // kernel's destructor.
    EXPECT_FALSE(k.HasEnded(module));

    EXPECT_EQ(k.ReceiveWithin(kAny, 20), nullptr) << "nothing more: the real timeout guard returns";
    EXPECT_EQ(k.BuffersLive(), 0u);
    EXPECT_EQ(k.DebugLines(), std::vector<std::string>{"prog api set"});
    EXPECT_TRUE(k.Faults().empty());
    // Copied out because the kernel, and its records with it, is gone at the end of this scope.
    calls = k.Calls();
    (void)host;
  }
  std::vector<std::pair<std::string, int>> module_calls;
  for (const KernelCall& c : calls) {
    // Filtered by process, since calls of the host and the module can interleave differently from
    // run to run.
    if (c.pid == module) module_calls.push_back({c.op, c.line});
  }
  const std::vector<std::pair<std::string, int>> expected = {{"receive", 10}, {"sender", 11}, {"free_buf", 12},
                                                             {"alloc", 13},   {"send", 14},   {"receive", 15},
                                                             {"sender", 16},  {"send", 17},   {"receive", 18}};
  // The last receive is in the list although it never got a signal: a call is on record while it
  // still blocks. Marker 19 is missing because that line was never reached.
  EXPECT_EQ(module_calls, expected);
}

// ---- teardown and stop ----

struct UnwindFlag {
  // Points to a flag in the test's own frame, which outlives the process that sets it.
  std::atomic<bool>* flag;
  // Runs when the process's stack is unwound, which shows that its local objects are destroyed and
  // the thread isn't just abandoned.
  ~UnwindFlag() { flag->store(true); }
};

TEST(SimKernelTeardown, DestructorEndsProcessesBlockedForEver) {
  for (Mode mode : {Mode::Threaded, Mode::Deterministic}) {
    SCOPED_TRACE(mode == Mode::Threaded ? "threaded" : "deterministic");
    std::atomic<bool> unwound{false};
    std::atomic<bool> returned{false};
    // All three flags are declared outside the kernel's scope, so they can be set during teardown
    // and read after it.
    std::atomic<bool> never_started_ran{false};
    {
      SimKernel k(mode);
      PROCESS host = k.AttachCaller("host");
      PROCESS blocked = k.CreateProcess("blocked", [&] {
        UnwindFlag guard{&unwound};
        const SIGSELECT nothing[] = {1, 1234};
        k.Receive(nothing, __FILE__, __LINE__);
        // Reached just if the receive returned, which it must not do: teardown leaves it by
        // unwinding.
        returned = true;
      });
      // Makes sure the process is inside its receive before the kernel is destroyed, so the
      // blocked case is the one tested.
      ASSERT_TRUE(k.RunUntilIdle());
      if (mode == Mode::Deterministic) {
        // Created after the last run: its thread waits for a turn it never gets.
        k.CreateProcess("late", [&] { never_started_ran = true; });
      }
      // Number 1 isn't the selected 1234, so the signal stays queued and the process stays
      // blocked.
      Post(k, blocked, 1, 0);  // queued, never received: freed by the teardown
      EXPECT_FALSE(unwound);
      (void)host;
    }
    // Checked right after the kernel's scope, so the destructor has to have finished the unwinding
    // by then.
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(returned);
    EXPECT_FALSE(never_started_ran);
  }
}

TEST(SimKernelTeardown, StopOfCurrentProcessEndsItsThread) {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  std::atomic<bool> unwound{false};
  bool after_stop = false;
  PROCESS self_stopper = k.CreateProcess("quitter", [&] {
    UnwindFlag guard{&unwound};
    // Stopping oneself doesn't return: the stack unwinds from here and sets the flag, and the next
    // line isn't reached.
    k.Stop(k.CurrentProcess(), "quit.cpp", 42);
    after_stop = true;
  });
  k.RunUntilIdle();
  EXPECT_TRUE(k.HasEnded(self_stopper));
  EXPECT_TRUE(unwound);
  EXPECT_FALSE(after_stop);
  std::vector<KernelCall> calls = k.Calls();
  // Asking for the current process leaves no record, so the stop is the one entry.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].op, "stop");
  EXPECT_EQ(calls[0].pid, self_stopper);
  // For a stop the peer is the process being stopped, here the caller itself.
  EXPECT_EQ(calls[0].peer, self_stopper);
  EXPECT_EQ(calls[0].file, "quit.cpp");
  EXPECT_EQ(calls[0].line, 42);
  EXPECT_TRUE(k.Faults().empty());
  (void)host;
}

TEST(SimKernelTeardown, StoppedProcessIsNoLongerScheduled) {
  SimKernel k(Mode::Deterministic);
  k.AttachCaller("host");
  int received = 0;
  PROCESS idle = k.CreateProcess("idle", [&] {
    for (;;) {
      union SIGNAL* s = k.Receive(kAny, __FILE__, __LINE__);
      ++received;
      k.FreeBuf(&s, __FILE__, __LINE__);
    }
  });
  // Brings the process into its receive, so the stop hits one that is blocked and would otherwise
  // wake up for the signal.
  k.RunUntilIdle();
  k.Stop(idle, __FILE__, __LINE__);
  Post(k, idle, 1, 0);
  k.RunUntilIdle();
  EXPECT_EQ(received, 0);
  // The process still exists with its queue and accepts signals, but gets no more turns.
  EXPECT_EQ(k.QueueLength(idle), 1u);
  // Stopped from outside, it isn't ended: its thread is still held in the receive, unlike a
  // process that stops itself.
  EXPECT_FALSE(k.HasEnded(idle));
}

TEST(SimKernelTeardown, UncaughtExceptionEndsOnlyThatProcess) {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  // Created first and so run first, which shows that the exception doesn't keep the next process
  // from its turn.
  PROCESS failing = k.CreateProcess("failing", [] { throw std::runtime_error("flash on fire"); });
  PROCESS after = k.CreateProcess("after", [&] { Post(k, host, 5, 0); });
  std::vector<SIGSELECT> five = Sel({5});
  // Waiting here gives both processes their turn, and the signal proves that the second one ran.
  union SIGNAL* s = k.Receive(five.data(), __FILE__, __LINE__);
  ASSERT_NE(s, nullptr);
  k.FreeBuf(&s, __FILE__, __LINE__);
  EXPECT_TRUE(k.HasEnded(failing));
  EXPECT_TRUE(k.HasEnded(after));
  std::vector<std::string> faults = k.Faults();
  ASSERT_EQ(faults.size(), 1u);
  // The exception is caught at the edge of the process and turned into a record with the process
  // name and the exception's text.
  EXPECT_EQ(faults[0], "process 'failing' ended by an uncaught exception: flash on fire");
}

// ---- processes, records, clock, debug channel ----

TEST(SimKernelProcesses, TableNamesAndCurrentProcess) {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  // Attaching a thread that is already a process returns its existing number and ignores the new
  // name.
  EXPECT_EQ(k.AttachCaller("host again"), host);
  EXPECT_EQ(k.CurrentProcess(), host);
  PROCESS seen = 0;
  std::string thread_name;
  PROCESS p = k.CreateProcess("a_rather_long_process_name", [&] {
    seen = k.CurrentProcess();
    // Linux thread names hold 15 characters and a terminator, so the full name can't fit.
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0) thread_name = name;
  });
  k.RunUntilIdle();
  EXPECT_EQ(seen, p);
  // The thread gets the first 15 characters, while the kernel's own table keeps the whole name.
  EXPECT_EQ(thread_name, "a_rather_long_p");
  EXPECT_NE(p, host);
  EXPECT_NE(p, 0u);
  EXPECT_EQ(k.NameOf(p), "a_rather_long_process_name");
  EXPECT_EQ(k.FindByName("a_rather_long_process_name"), p);
  EXPECT_EQ(k.FindByName("host"), host);
  // Zero stands for no process, both as the answer to a failed search and for a thread that isn't
  // one.
  EXPECT_EQ(k.FindByName("missing"), 0u);
  EXPECT_EQ(k.NameOf(0), "");

  // Starts at 1 so that the 0 expected below must come from the call.
  PROCESS other_thread = 1;
  std::thread([&] { other_thread = k.CurrentProcess(); }).join();
  EXPECT_EQ(other_thread, 0u);
  SimKernel second(Mode::Deterministic);
  // A thread's binding belongs to one kernel, so a second kernel doesn't know this thread.
  EXPECT_EQ(second.CurrentProcess(), 0u) << "bound to the first kernel only";
}

TEST(SimKernelRecords, CallsCarryFileLineAndSignal) {
  SimKernel k(Mode::Deterministic);
  PROCESS host = k.AttachCaller("host");
  union SIGNAL* s = k.Alloc(8, 21, "host.cpp", 1);
  k.Send(&s, host, "host.cpp", 2);
  EXPECT_EQ(s, nullptr);
  std::vector<SIGSELECT> none = Sel({22});
  EXPECT_EQ(k.Receive(none.data(), "host.cpp", 3), nullptr);
  union SIGNAL* got = k.Receive(kAny, "host.cpp", 4);
  k.Sender(&got, "host.cpp", 5);
  k.FreeBuf(&got, "host.cpp", 6);
  // Comes after the last recorded call, so if delays were recorded the size check below would
  // fail.
  k.Delay(3);  // not a recorded call

  struct Expected {
    const char* op;
    SIGSELECT signo;
    int line;
    // The target for a send and the process found for a sender query; 0 for the other calls.
    PROCESS peer;
  };
  const Expected expected[] = {{"alloc", 21, 1, 0},   {"send", 21, 2, host},   {"receive", 0, 3, 0},
                               {"receive", 21, 4, 0}, {"sender", 21, 5, host}, {"free_buf", 21, 6, 0}};
  std::vector<KernelCall> calls = k.Calls();
  // Six calls are expected, including the receive that found nothing, which is recorded with
  // signal number 0.
  ASSERT_EQ(calls.size(), sizeof expected / sizeof expected[0]);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].op, expected[i].op);
    EXPECT_EQ(calls[i].pid, host);
    EXPECT_EQ(calls[i].signo, expected[i].signo);
    EXPECT_EQ(calls[i].file, "host.cpp");
    EXPECT_EQ(calls[i].line, expected[i].line);
    EXPECT_EQ(calls[i].peer, expected[i].peer);
  }
}

TEST(SimKernelClock, DelayAdvancesTheSharedClockAndClockWrapsAt32Bits) {
  sim::VirtualClock clock;
  // The kernel is given the test's clock, so a change made on either side is seen by the other.
  SimKernel k(Mode::Deterministic, &clock);
  // Delays are in milliseconds and the clock in microseconds, so 5 becomes 5000. The test thread
  // isn't attached yet, and the delay works all the same.
  k.Delay(5);
  EXPECT_EQ(clock.NowUs(), 5000u);
  EXPECT_EQ(k.ClockUs(), 5000u);

  clock.SetUs((uint64_t{1} << 32) - 1000);
  // The kernel's clock value is the low 32 bits of the shared clock: 2^32 - 1000 still fits as
  // 0xFFFFFC18.
  EXPECT_EQ(k.ClockUs(), 0xFFFFFC18u);
  k.Delay(2);
  EXPECT_EQ(clock.NowUs(), (uint64_t{1} << 32) + 1000);
  // Two milliseconds later the shared clock stands at 2^32 + 1000, and the 32-bit value has
  // wrapped to 1000.
  EXPECT_EQ(k.ClockUs(), 1000u);

  clock.SetUs(0);
  k.Delay(0xFFFFFFFFu);  // no 32-bit product
  // The largest delay times 1000 needs 64 bits; a 32-bit product would leave the clock far too
  // low.
  EXPECT_EQ(k.NowUs(), uint64_t{0xFFFFFFFFu} * 1000u);

  k.AttachCaller("host");
  k.CreateProcess("sleeper", [&] { k.Delay(7); });
  k.AdvanceUs(3);
  k.RunUntilIdle();
  // The 3 us are added directly and the 7 ms by the sleeper once it runs, which makes 7003 on top
  // of the earlier time.
  EXPECT_EQ(clock.NowUs(), uint64_t{0xFFFFFFFFu} * 1000u + 7003u);
}

TEST(SimKernelDebug, LinesAreCompleteAndSinkSeesEverything) {
  SimKernel k(Mode::Threaded);
  std::string sunk;
  // The sink gets a pointer and a length, so the text is appended by length and not up to a
  // terminator.
  k.SetDebugSink([&](const char* text, size_t len) { sunk.append(text, len); });
  // The pieces break lines at awkward places: "abc" is spread over two writes, and one write holds
  // two line ends in a row.
  for (const char* piece : {"ab", "c\nde", "\n\nf"}) k.DebugWrite(piece, std::strlen(piece));
  // The length decides and not the text, so this write must leave no trace.
  k.DebugWrite("ignored", 0);
  EXPECT_EQ(k.DebugText(), "abc\nde\n\nf");
  // An empty line counts as a line, but the trailing "f" has no line end yet and so shows up just
  // in the full text.
  EXPECT_EQ(k.DebugLines(), (std::vector<std::string>{"abc", "de", ""}));
  EXPECT_EQ(sunk, "abc\nde\n\nf");
}

}  // namespace sim_kernel_test
