// One simulated programmer with a deterministic kernel, bound to the module objects linked into the test.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/LM_Phapi.h"
#include "platform/PlatformPorts.h"
#include "sim/Programmer.h"
#include "sim/kernel/SimKernel.h"

class SimFixture : public ::testing::Test {
 protected:
  explicit SimFixture(sim::BoardType board = sim::BoardType::kFpgaOnCs3) : prog(board) {}

  void SetUp() override {
    kernel = std::make_unique<sim::SimKernel>(sim::SimKernel::Mode::Deterministic, &prog.clock);
    host_pid = kernel->AttachCaller("host");
    platform::Attach(kernel.get(), &prog.Hardware());
    theLM_Phapi.ResetDefaults();
    LM_Phapi::LMRegisterAPI(&prog.host);
  }

  void TearDown() override {
    EXPECT_EQ(LM_Phapi::AlignedBufCount(), 0u) << "pseudo-heap blocks left";
    while (LM_Phapi::AlignedBufCount() > 0) LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::LMRegisterAPI(nullptr);
    kernel.reset();
    platform::Attach(nullptr, nullptr);
  }

  // Runs without a registered host (the module's state before the handshake).
  void Unregister() { LM_Phapi::LMRegisterAPI(nullptr); }

  std::vector<std::string> Debug() const { return kernel->DebugLines(); }
  bool DebugHas(const std::string& line) const {
    for (const auto& l : kernel->DebugLines())
      if (l == line) return true;
    return false;
  }
  // The host's event log holds exactly this line.
  bool EventLogHas(const std::string& line) const {
    for (const auto& l : prog.host.EventLog())
      if (l == line) return true;
    return false;
  }

  sim::Programmer prog;
  std::unique_ptr<sim::SimKernel> kernel;
  PROCESS host_pid = 0;
};

// Expects fn to raise through the host and returns what was raised.
template <class F>
FlashProgAPIError ExpectRaise(F&& fn) {
  try {
    fn();
  } catch (const FlashProgAPIError& e) {
    return e;
  }
  ADD_FAILURE() << "nothing was raised";
  return FlashProgAPIError(0, 0, "", nullptr);
}
