// One simulated programmer: clock, controller, FPGA with its NAND bus and sequence machine, the chips in the
// four sockets, the hardware seam and the host, wired together.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "platform/PlatformPorts.h"
#include "sim/VirtualClock.h"
#include "sim/host/SimHost.h"
#include "sim/hw/ChipStore.h"
#include "sim/hw/Controller.h"
#include "sim/hw/FpgaModel.h"
#include "sim/hw/NandBus.h"
#include "sim/hw/NandChip.h"
#include "sim/hw/SequenceMachine.h"
#include "sim/hw/SimHardware.h"

namespace sim {

struct ProgrammerOptions {
  BoardSetup board;  // FPGA on chip select 3, 8 wait states
  uint32_t immr = Controller::kDefaultImmr;
  uint32_t blocks = SimHost::kDefaultBlocks;
  uint8_t sockets = 0xF;  // DUT mask of the sockets that hold a chip; the host enables exactly these
  uint16_t fpga_version = FpgaModel::kDefaultVersion;
  uint8_t fpga_revision = FpgaModel::kDefaultRevision;
};

struct Programmer {
  static constexpr unsigned kSockets = FpgaModel::kSockets;

  explicit Programmer(const ProgrammerOptions& options = ProgrammerOptions());
  explicit Programmer(BoardType board);
  Programmer(const Programmer&) = delete;
  Programmer& operator=(const Programmer&) = delete;

  platform::HardwarePort& Hardware() { return hardware; }
  FlashProgAPI& Api() { return host; }

  // The chip in DUT dut (0..3), or in the host's socket 1..4 (= DUT 3..0); null for an empty socket.
  NandChip* Chip(unsigned dut) const { return dut < kSockets ? chips[dut].get() : nullptr; }
  NandChip* SocketChip(unsigned socket) const { return socket >= 1 && socket <= kSockets ? Chip(kSockets - socket) : nullptr; }
  // Puts a fresh chip into the socket or takes its chip out; the host's DUT enable stays as it is.
  void SetPopulated(unsigned dut, bool populated);
  void SetFpgaVersion(uint16_t version, uint8_t revision) { fpga.SetVersion(version, revision); }
  void SetAccelerated() { SetFpgaVersion(FpgaModel::kAcceleratedVersion, FpgaModel::kAcceleratedRevision); }

  // Declaration order is construction order.
  VirtualClock clock;
  Controller controller;
  FpgaModel fpga;
  PagePool pages;
  std::array<std::unique_ptr<NandChip>, kSockets> chips;
  NandBus bus;
  SequenceMachine sequencer;
  SimHardware hardware;
  SimHost host;
};

}  // namespace sim
