/*
 * Puts one simulated programmer together: the parts are built around a shared clock and FPGA, then
 * the options set up the board, block count, FPGA version and sockets. Power switching by the host
 * reaches the chips through a listener.
 */
#include "sim/Programmer.h"

namespace sim {

Programmer::Programmer(const ProgrammerOptions& options)
    : clock(),
      controller(clock, options.immr),
      fpga(clock, Controller::kFpgaBase),
      pages(),
      chips(),
      bus(clock, fpga),
      sequencer(clock, fpga, bus),
      hardware(clock, controller, fpga),
      host(clock, fpga) {
  controller.SetUpBoard(options.board);
  host.SetBlockCount(options.blocks);
  // The listener captures this, so the object must stay where it was built. The flush comes first,
  // so that held-back data meets the chips in their old power state.
  host.SetPowerListener([this](bool on) {
    bus.Flush();
    for (auto& chip : chips)
      if (chip) chip->SetPowered(on);
  });
  fpga.SetVersion(options.fpga_version, options.fpga_revision);
  for (unsigned dut = 0; dut < kSockets; ++dut) {
    // Bit n stands for DUT n: mask 0x5 fills and enables DUTs 0 and 2 only.
    const bool present = (options.sockets & (1u << dut)) != 0;
    SetPopulated(dut, present);
    fpga.SetDutEnabled(dut, present);
  }
}

namespace {
ProgrammerOptions OptionsFor(BoardType board) {
  ProgrammerOptions options;
  options.board.type = board;
  return options;
}
}  // namespace

Programmer::Programmer(BoardType board) : Programmer(OptionsFor(board)) {}

void Programmer::SetPopulated(unsigned dut, bool populated) {
  if (dut >= kSockets) return;
  bus.Flush();  // data held back for the old chip goes to it first
  // An occupied socket keeps its chip and contents.
  if (populated && !chips[dut]) chips[dut].reset(new NandChip(pages));
  if (!populated) chips[dut].reset();
  // The bus holds a bare pointer, so it has to be told after each change; an empty socket gives it
  // null.
  bus.AttachChip(dut, chips[dut].get());
}

}  // namespace sim
