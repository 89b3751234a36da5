// One simulated programmer: clock, controller, FPGA, hardware seam and host, wired together.
#pragma once
#include <cstdint>

#include "platform/PlatformPorts.h"
#include "sim/VirtualClock.h"
#include "sim/host/SimHost.h"
#include "sim/hw/Controller.h"
#include "sim/hw/FpgaModel.h"
#include "sim/hw/SimHardware.h"

namespace sim {

struct ProgrammerOptions {
  BoardSetup board;  // FPGA on chip select 3, 8 wait states
  uint32_t immr = Controller::kDefaultImmr;
  uint32_t blocks = SimHost::kDefaultBlocks;
};

struct Programmer {
  explicit Programmer(const ProgrammerOptions& options = ProgrammerOptions());
  explicit Programmer(BoardType board);
  Programmer(const Programmer&) = delete;
  Programmer& operator=(const Programmer&) = delete;

  platform::HardwarePort& Hardware() { return hardware; }
  FlashProgAPI& Api() { return host; }

  // Declaration order is construction order.
  VirtualClock clock;
  Controller controller;
  FpgaModel fpga;
  SimHardware hardware;
  SimHost host;
};

}  // namespace sim
