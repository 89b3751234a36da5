// The module's door: LmAlgInit's handshake and destroy server, in-process and as the real shared object.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LmSignals.h"
#include "framework/LM_Phapi.h"
#include "framework/lm_alg.h"
#include "framework/lm_records.h"
#include "nand/stdnand.h"
#include "sim/kernel/ModuleLoader.h"
#include "support/SimFixture.h"

namespace handshake_test {

const SIGSELECT kAny[] = {0};

struct Reply {
  SIGSELECT sig_no;
  ZrAlgorithm* algorithm;
};

class Handshake : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    Unregister();  // the module starts before any host API is known
  }

  PROCESS StartModule() {
    module_pid = kernel->CreateProcess(lm_records::kModuleIdentity, [] { lm_alg_main(); });
    return module_pid;
  }

  void Send(SIGSELECT signo) {
    union SIGNAL* sig = kernel->Alloc(sizeof(ProgApiSignal), signo, __FILE__, __LINE__);
    if (signo == kSigHandshake) reinterpret_cast<ProgApiSignal*>(sig)->prog_api_p = &prog.host;
    kernel->Send(&sig, module_pid, __FILE__, __LINE__);
  }

  // Everything the module answered, in order (the deterministic kernel runs it until it waits).
  std::vector<Reply> Replies() {
    std::vector<Reply> replies;
    while (union SIGNAL* sig = kernel->Receive(kAny, __FILE__, __LINE__)) {
      Reply r{*reinterpret_cast<SIGSELECT*>(sig), nullptr};
      if (r.sig_no == kSigHandshake) r.algorithm = reinterpret_cast<AlgorithmSignal*>(sig)->algorithm_p;
      EXPECT_EQ(kernel->Sender(&sig, __FILE__, __LINE__), module_pid);
      kernel->FreeBuf(&sig, __FILE__, __LINE__);
      replies.push_back(r);
    }
    return replies;
  }

  static std::vector<SIGSELECT> Numbers(const std::vector<Reply>& replies) {
    std::vector<SIGSELECT> n;
    for (const Reply& r : replies) n.push_back(r.sig_no);
    return n;
  }

  int DebugCount(const std::string& line) const {
    int n = 0;
    for (const auto& l : kernel->DebugLines()) n += l == line;
    return n;
  }

  PROCESS module_pid = 0;
};

struct Script {
  const char* name;
  bool creation_fails;
  std::vector<std::vector<SIGSELECT>> sends;    // per step, sent before the module runs
  std::vector<std::vector<SIGSELECT>> replies;  // per step, what comes back
  int destroyed;                                // "manual delete" lines
  int unknown;                                  // "Received unknown signal" lines
};

TEST_F(Handshake, SignalScripts) {
  const Script scripts[] = {
      {"3 then 4", false, {{3}, {4}}, {{3}, {4}}, 1, 0},
      {"4 before 3", false, {{4, 3}}, {{3, 4}}, 1, 0},
      {"4 twice", false, {{3}, {4, 4}}, {{3}, {4, 4}}, 1, 0},
      {"creation failure", true, {{3}, {4}}, {{}, {4}}, 0, 1},
      {"unknown signal", false, {{3}, {7}, {4}}, {{3}, {}, {4}}, 1, 1},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.name);
    TearDown();
    SetUp();
    if (s.creation_fails)
      for (unsigned i = 0; i < LM_Phapi::kMaxBlocks; ++i) LM_Phapi::AlignedBufGet(4);
    StartModule();
    for (size_t step = 0; step < s.sends.size(); ++step) {
      for (SIGSELECT n : s.sends[step]) Send(n);
      std::vector<Reply> replies = Replies();
      EXPECT_EQ(Numbers(replies), s.replies[step]) << "step " << step;
      for (const Reply& r : replies) {
        if (r.sig_no != kSigHandshake) continue;
        // The host gets the ZrAlgorithm interface, not the object's start.
        ASSERT_NE(r.algorithm, nullptr);
        EXPECT_NE(reinterpret_cast<uintptr_t>(r.algorithm), LM_Phapi::AlignedBufBase());
        if (LM_Phapi::AlignedBufCount() == 1) {
          StdNand* nand = static_cast<StdNand*>(static_cast<FlashAlg*>(r.algorithm));
          EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<AlgImagePaging*>(nand)), LM_Phapi::AlignedBufBase());
          EXPECT_EQ(r.algorithm->AlgoTypeGet(), 5u);
          EXPECT_EQ(LM_Phapi::RegisteredAPI(), &prog.host) << "the algorithm registered the host API";
        }
      }
    }
    EXPECT_EQ(DebugCount("ZrAlg Destruct: manual delete from LM_Phapi buffer"), s.destroyed);
    EXPECT_EQ(DebugCount("LmAlgInit(): Received unknown signal"), s.unknown);
    if (s.creation_fails) {
      EXPECT_EQ(DebugCount("Error at LM_Phapi line 128: too many elements allocated"), 1);
      EXPECT_EQ(DebugCount("LmAlgInit():  Unable to create algorithm."), 1);
      EXPECT_EQ(DebugCount("LmAlgInit():  Received ptr to ProgAPI"), 0);
      while (LM_Phapi::AlignedBufCount() > 0) LM_Phapi::AlignedBufFree(nullptr);
    } else {
      EXPECT_EQ(DebugCount("LmAlgInit():  Received ptr to ProgAPI"), 1);
      EXPECT_EQ(DebugCount("LmAlgInit():  Sent ptr to ZrAlgorithm."), 1);
      EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u) << "destroyed";
    }
    EXPECT_EQ(kernel->BuffersLive(), 0u) << "every signal buffer was freed";
    EXPECT_EQ(kernel->QueueLength(module_pid), 0u);
    EXPECT_TRUE(kernel->Faults().empty());
    for (const sim::KernelCall& call : kernel->Calls()) {
      if (call.pid != module_pid) continue;
      EXPECT_EQ(call.file, "file_info_unavailable") << call.op;
      EXPECT_EQ(call.line, 0) << call.op;
      EXPECT_NE(call.op, "stop");
    }
  }
}

TEST(HandshakeModule, RealSharedObjectThroughTheThreadedKernel) {
  sim::Programmer prog;
  prog.host.SetParam("Bad block handling type", 1);
  sim::SimKernel kernel(sim::SimKernel::Mode::Threaded, &prog.clock);
  std::string error;
  std::unique_ptr<sim::LoadedModule> module = sim::LoadedModule::Load(LM_MODULE_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_EQ(module->MainName(), lm_records::kModuleIdentity);
  module->AttachPlatform(&kernel, &prog.Hardware());
  PROCESS host = kernel.AttachCaller("host");
  PROCESS main = module->StartMain(kernel);
  EXPECT_EQ(kernel.NameOf(main), module->MainName());
  EXPECT_NE(main, host);

  union SIGNAL* sig = kernel.Alloc(sizeof(ProgApiSignal), kSigHandshake, __FILE__, __LINE__);
  reinterpret_cast<ProgApiSignal*>(sig)->prog_api_p = &prog.host;
  kernel.Send(&sig, main, __FILE__, __LINE__);
  const SIGSELECT handshake[] = {1, kSigHandshake};
  union SIGNAL* reply = kernel.ReceiveWithin(handshake, sim::SimKernel::kHostTimeoutMs);
  ASSERT_NE(reply, nullptr);
  ZrAlgorithm* zr = reinterpret_cast<AlgorithmSignal*>(reply)->algorithm_p;
  kernel.FreeBuf(&reply, __FILE__, __LINE__);
  ASSERT_NE(zr, nullptr);

  // The host drives the algorithm on its own thread.
  EXPECT_EQ(prog.host.Call("AlgoTypeGet", [&] { return zr->AlgoTypeGet(); }).value, 5);
  EXPECT_TRUE(prog.host.Call("Initialize", [&] { zr->Initialize(); }).Ok());
  FlashAlg* flash = static_cast<FlashAlg*>(zr);
  sim::CallResult r = prog.host.Call("Op1", [&] { return flash->Op1(nullptr, 0); });
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.code, 0x21u);
  EXPECT_EQ(r.line, 160);
  EXPECT_EQ(prog.host.Call("GetNumSectors", [&] { return flash->GetNumSectors(); }).value, 16384);

  sig = kernel.Alloc(sizeof(DestroySignal), kSigDestroy, __FILE__, __LINE__);
  kernel.Send(&sig, main, __FILE__, __LINE__);
  const SIGSELECT destroy[] = {1, kSigDestroy};
  reply = kernel.ReceiveWithin(destroy, sim::SimKernel::kHostTimeoutMs);
  ASSERT_NE(reply, nullptr);
  kernel.FreeBuf(&reply, __FILE__, __LINE__);
  EXPECT_TRUE(kernel.RunUntilIdle());

  bool destroyed = false;
  for (const auto& line : kernel.DebugLines())
    destroyed = destroyed || line == "ZrAlg Destruct: manual delete from LM_Phapi buffer";
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(kernel.BuffersLive(), 0u);
  EXPECT_EQ(prog.host.LiveBlocks(), 0u);
}

}  // namespace handshake_test
