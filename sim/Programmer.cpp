#include "sim/Programmer.h"

namespace sim {

Programmer::Programmer(const ProgrammerOptions& options)
    : clock(),
      controller(clock, options.immr),
      fpga(clock, Controller::kFpgaBase),
      hardware(clock, controller, fpga),
      host(clock, fpga) {
  controller.SetUpBoard(options.board);
  host.SetBlockCount(options.blocks);
}

namespace {
ProgrammerOptions OptionsFor(BoardType board) {
  ProgrammerOptions options;
  options.board.type = board;
  return options;
}
}  // namespace

Programmer::Programmer(BoardType board) : Programmer(OptionsFor(board)) {}

}  // namespace sim
