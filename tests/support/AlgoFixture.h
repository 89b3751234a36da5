// The standard NAND algorithm of this device, connected to a simulated programmer.
#pragma once
#include "device/SAM_K9WAG08U1A_TSOP.h"
#include "framework/lm_alg.h"
#include "nand/NANDAPI.h"
#include "nand/stdnand.h"
#include "SimFixture.h"

// Creates the algorithm for each test and destroys it afterwards, restoring the global device
// parameters. Initialize is left to the test, through Init().
class AlgoFixture : public SimFixture {
 protected:
  // The parameters are copied before AlgoCreate, so TearDown restores their earlier state.
  void SetUp() override {
    SimFixture::SetUp();
    saved_parms = k9wag08u1a::_parms;
    prog.host.SetParam("Bad block handling type", 1);
    zr = AlgoCreate();
    ASSERT_NE(zr, nullptr);
    zr->ProgApiPtrSet(&prog.host);
    nand = static_cast<StdNand*>(static_cast<FlashAlg*>(zr));
  }

  // Destroy comes first because the balance check counts host blocks still live.
  void TearDown() override {
    Destroy();
    k9wag08u1a::_parms = saved_parms;  // DevId follows the selected die
    EXPECT_EQ(prog.host.LiveBlocks(), 0u) << "host memory balanced after the destroy";
    EXPECT_TRUE(prog.host.HostFaults().empty());
    SimFixture::TearDown();
  }

  // Clearing both pointers lets a test destroy early; TearDown's second call then does nothing.
  void Destroy() {
    if (zr != nullptr) ZrAlgorithm::AlgorithmDestruct(zr);
    zr = nullptr;
    nand = nullptr;
  }

  sim::CallResult Init() { return prog.host.Call("Initialize", [this] { zr->Initialize(); }); }

  DEVPARMS saved_parms{};
  ZrAlgorithm* zr = nullptr;
  StdNand* nand = nullptr;
};
