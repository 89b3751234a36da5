// NAND bus driver of the programmer's FPGA.
#pragma once
#include <cstdint>

class NANDHardwareAPI {
 public:
  static NANDHardwareAPI* CreateObj();
  static void DeleteObj(NANDHardwareAPI* api);
  virtual ~NANDHardwareAPI();

 protected:
  NANDHardwareAPI() = default;
};
