// Bus cycles written to the simulated FPGA through the hardware seam, as a driver would write them.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/PlatformPorts.h"
#include "sim/Programmer.h"

namespace rawbus {

constexpr uint32_t kCle = 1u << (189 - 160);  // this device's adapter
constexpr uint32_t kAle = 1u << (188 - 160);
constexpr uint32_t kRegValue0 = 0, kRegBusControl = 4, kRegSocketControl = 6, kRegValueEnable = 7, kRegPinControl = 8,
                   kRegData0 = 13, kRegNandMode = 26;
constexpr uint32_t kPinCe0 = 0x08, kPinCe1 = 0x14, kPinWp = 0x0C;

struct Bus {
  explicit Bus(sim::Programmer& programmer) : p(programmer), hw(programmer.Hardware()) {}

  uintptr_t Reg(uint32_t index) const { return p.fpga.RegisterAddr(index); }
  uintptr_t Gang() const { return p.fpga.Addr(sim::FpgaModel::kGangData); }
  uintptr_t Single() const { return p.fpga.Addr(sim::FpgaModel::kSingleData); }

  void Die(unsigned die) {  // chip enable of one die low, the other high
    p.host.PinLevelSet(kPinCe0, die == 0 ? 0 : 1, 0, 0);
    p.host.PinLevelSet(kPinCe1, die == 1 ? 0 : 1, 0, 0);
  }
  void Duts(uint16_t mask) { hw.Write16(Reg(kRegSocketControl), static_cast<uint16_t>((hw.Read16(Reg(kRegSocketControl)) & 0x0FFF) | (mask << 12))); }
  void Command(uint8_t c) {
    hw.Write32(Reg(kRegBusControl), cle | idle);
    hw.Write16(Gang(), c);
    hw.Write32(Reg(kRegBusControl), idle);
  }
  void Address(uint8_t a) {
    hw.Write32(Reg(kRegBusControl), ale | idle);
    hw.Write16(Gang(), a);
    hw.Write32(Reg(kRegBusControl), idle);
  }
  // One address cycle carrying socket s's byte to socket s.
  void AddressPerSocket(const uint8_t bytes[4]) {
    for (uint32_t s = 0; s < 4; ++s) hw.Write16(Reg(kRegValue0 + s), bytes[s]);
    const uint16_t saved = hw.Read16(Reg(kRegValueEnable));
    hw.Write16(Reg(kRegValueEnable), 0xFFFF);
    hw.Write32(Reg(kRegBusControl), ale | idle);
    hw.Write16(Gang(), 0);
    hw.Write32(Reg(kRegBusControl), idle);
    hw.Write16(Reg(kRegValueEnable), saved);
    for (uint32_t s = 0; s < 4; ++s) hw.Write16(Reg(kRegValue0 + s), 0);
  }
  // Column and die-relative row: 5 cycles.
  void PageAddress(uint32_t row, uint32_t column = 0) {
    const uint8_t a[5] = {uint8_t(column), uint8_t(column >> 8), uint8_t(row), uint8_t(row >> 8), uint8_t(row >> 16)};
    for (uint8_t b : a) Address(b);
  }
  void PageAddressPerSocket(const uint32_t rows[4], uint32_t column = 0) {
    for (unsigned k = 0; k < 5; ++k) {
      uint8_t b[4];
      for (unsigned s = 0; s < 4; ++s) {
        const uint64_t v = (uint64_t(rows[s]) << 16) | column;
        b[s] = static_cast<uint8_t>(v >> (8 * k));
      }
      AddressPerSocket(b);
    }
  }
  void Data(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) hw.Write16(Gang(), bytes[i]);
  }
  uint16_t Compare(uint16_t value, uint16_t mask = 0xFF00) {
    hw.Write16(p.fpga.Addr(sim::FpgaModel::kCompareValue), value);
    hw.Write16(p.fpga.Addr(sim::FpgaModel::kCompareMask), mask);
    return hw.Read16(Gang());
  }
  uint16_t DataReg(unsigned dut) { return hw.Read16(Reg(kRegData0 + dut)); }
  // Status polls until every enabled socket is ready (or the poll budget is gone); the sockets still busy.
  uint16_t WaitReady(uint32_t polls = 100000) {
    Command(0x70);
    hw.Write16(p.fpga.Addr(sim::FpgaModel::kCompareValue), 0x40);
    hw.Write16(p.fpga.Addr(sim::FpgaModel::kCompareMask), static_cast<uint16_t>(~0x40));
    uint16_t flags = 0;
    for (uint32_t i = 0; i < polls; ++i) {
      flags = hw.Read16(Gang());
      if (flags == 0) break;
      hw.Spin(10);
    }
    return flags;
  }
  void Program(uint32_t row, const std::vector<uint8_t>& bytes) {
    Command(0x80);
    PageAddress(row);
    Data(bytes.data(), bytes.size());
    Command(0x10);
  }
  void Erase(uint32_t row) {
    Command(0x60);
    Address(uint8_t(row));
    Address(uint8_t(row >> 8));
    Address(uint8_t(row >> 16));
    Command(0xD0);
  }
  void OpenPage(uint32_t row, uint32_t column = 0) {
    Command(0x00);
    PageAddress(row, column);
    Command(0x30);
  }
  // The page opened, its data output ready (wait) and the read command given again, so that data cycles follow.
  void OpenForData(uint32_t row, uint32_t column = 0, bool wait = true) {
    OpenPage(row, column);
    if (wait) WaitReady();
    Command(0x00);
  }
  void SocketBits(uint16_t bits) {  // ORed into the socket-control register
    hw.Write16(Reg(kRegSocketControl), static_cast<uint16_t>(hw.Read16(Reg(kRegSocketControl)) | bits));
  }
  // Reads n bytes of the single socket on the single-socket port.
  std::vector<uint8_t> ReadSingle(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(hw.Read16(Single()));
    return out;
  }
  void ReadDut(unsigned dut) {
    hw.Write16(Reg(kRegSocketControl), static_cast<uint16_t>((hw.Read16(Reg(kRegSocketControl)) & ~0x0300) | (dut << 8)));
  }

  sim::Programmer& p;
  platform::HardwarePort& hw;
  uint32_t cle = kCle;
  uint32_t ale = kAle;
  uint32_t idle = 0;  // bus-control bits between cycles (legacy chip enables)
};

inline uint32_t Row(uint32_t block, uint32_t page) { return (block % sim::NandGeometry::kBlocksPerDie) * 64 + page; }

inline std::vector<uint8_t> Pattern(uint32_t seed, size_t n = sim::NandGeometry::kPageBytes) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 31 + i * 7 + (i >> 8));
  return v;
}

}  // namespace rawbus
