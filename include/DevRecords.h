// Device description records shared with the host, and the host's image window record.
#pragma once
#include <cstddef>
#include <cstdint>

struct DEVPARMS {
  uint32_t HostField00;
  uint32_t AdapterModel;
  uint8_t HostField08;
  uint8_t HostField09;
  uint16_t MfrId;
  uint16_t DevId;
  uint8_t DataWidth;
  uint8_t HostField0F;
  uint32_t TotalBytes;
  uint32_t NumSectors;
  uint16_t PinCount;
  uint16_t Supply1Level;
  uint16_t Supply2Level;
  uint16_t Supply3Level;
  uint32_t HostField20;
  uint32_t ErasePolls;
  uint32_t ProgPolls;
  uint32_t HostField2C;
  uint32_t BBMarkPos;
  uint32_t BusFlags;
  uint32_t ResetFlags;
  uint32_t AlgFlags;
  uint8_t HostFields40[20];
};

struct DEVPIN {
  uint32_t SignalCode;
  uint32_t PinType;
};
typedef DEVPIN DEVPINS;  // a table of one entry per package pin, pin 1 first

struct DEVSECTOR {
  uint32_t FirstAddr;
  uint32_t LastAddr;  // inclusive
};
typedef DEVSECTOR DEVSECTORS;  // a table of one entry per sector

struct DEVSECTORGROUPS {
  uint32_t StartHigh;
  uint32_t StartLow;
  uint32_t SectorSize;
  uint32_t SectorCount;
};

struct DEVPARMS_64 {
  uint8_t Data[84];
};

struct ImagePageInfo {
  uint8_t* buf_p;      // the host's image window
  uint8_t* buf_end_p;  // last valid byte of the window
  uint32_t buf_offset;  // image byte offset of buf_p
  uint32_t start_blk;
  uint32_t num_blks;
  uint8_t host_14;
  uint8_t host_15;
  uint16_t host_16;
  uint16_t host_18;
  uint8_t host_1A;
  uint8_t host_1B;
  uint32_t host_1C;
  uint32_t host_20;
  uint32_t host_24;
  uint32_t host_28;
  uint32_t host_2C;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, MfrId) == 0x0A && offsetof(DEVPARMS, DataWidth) == 0x0E, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, TotalBytes) == 0x10 && offsetof(DEVPARMS, PinCount) == 0x18, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, ErasePolls) == 0x24 && offsetof(DEVPARMS, BBMarkPos) == 0x30, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, AlgFlags) == 0x3C && offsetof(DEVPARMS, HostFields40) == 0x40, "DEVPARMS layout");
static_assert(sizeof(DEVPIN) == 8 && sizeof(DEVSECTOR) == 8 && sizeof(DEVSECTORGROUPS) == 16, "record sizes");
static_assert(sizeof(ImagePageInfo) == 48, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, start_blk) == 0x0C && offsetof(ImagePageInfo, num_blks) == 0x10,
              "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, host_1C) == 0x1C && offsetof(ImagePageInfo, host_28) == 0x28,
              "ImagePageInfo layout");
#endif
