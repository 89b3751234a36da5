// The MTK file-translation layout seen from outside the module, written from the layout: its user parameters, an
// image builder (code partitions, the file-system blocks, the pattern blocks and the placement table behind them),
// a plain model of where each logical block lands on a socket, the pages the target reads (boot header, partition
// tables, code-map pages, pattern pages, the FOTA pages) built and read back field by field, and bit-by-bit models
// of the MTK spare codes. Variants of the layout name what they change through Layout and the page forms.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "JobHarness.h"
#include "SchemeKit.h"
#include "UserParams.h"

namespace mtk {

using Bytes = std::vector<uint8_t>;
using Params = kit::Params;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kRegionBlocks = 256;
constexpr uint32_t kRegionSlots = 244;

struct Part {
  uint32_t start = kNone;
  uint32_t size = 0;
  uint32_t code_flag = 0;
  uint32_t flag = 0;        // MFlag / MRFlag; the file-system partition's MFlag is L where there is no Max blocks
  uint32_t max_blocks = 0;  // the file-system partition's is L where the layout has Max blocks
};

// One configuration: the partitions (the rest unused) and the layout's parameter set.
struct Layout {
  std::vector<Part> parts;
  std::string prefix = "MTK Partition ";
  std::string flag_name = "MFlag";
  bool max_blocks = false;
  std::optional<uint32_t> version;   // "Version"
  std::optional<uint32_t> features;  // "Feature set"
  uint32_t dev_blocks = kit::kDevBlocks;

  // "MTK Partition N Start", Size, CodeFlag, the flag[, Max blocks] for N = 1..16, then Version, Feature set.
  Params ToParams() const;
  Part At(uint32_t i) const { return i < parts.size() ? parts[i] : Part{}; }
  // The first partition with CodeFlag 0 (16 when none).
  uint32_t FsIndex() const;
  bool HasFs() const { return FsIndex() < 16 && At(FsIndex()).start != kNone; }
  uint32_t C() const { return HasFs() ? FsIndex() : 0; }
  uint32_t FsStart() const { return HasFs() ? At(FsIndex()).start : dev_blocks; }
  uint32_t Regions() const { return HasFs() ? At(FsIndex()).size >> 8 : 0; }
  uint32_t Logical() const;
  uint32_t PatternLog(uint32_t r) const { return FsStart() + Logical() + r; }
  uint32_t TableBlock() const { return FsStart() + Logical() + Regions(); }
  bool Fota() const { return features && (*features & 1u) == 0; }
  int SpareVersion() const { return version && *version == 2 ? 2 : 1; }
};
// The layouts of schemes 99 and 157.
Layout FileTrans(std::vector<Part> parts);
Layout Fdm45(std::vector<Part> parts, uint32_t version, uint32_t features);

// The host's image: logical blocks 0 .. the table block (without a file system: behind the last partition), stamped,
// with the placement values little-endian from the table block's first byte on, across pages and spares.
job::Image BuildImage(const Layout& layout, const std::vector<uint32_t>& placement, uint32_t extra_blocks = 0);

// Where each logical block lands on a socket with these bad blocks, from the layout: the code area on the good
// blocks from 0 (the FOTA placement from the first partition with Max blocks), each region's first good block its
// pattern block, the file-system blocks in the region their value names. kNone: no place. failed: the layout
// cannot be placed on this socket.
struct Placed {
  std::vector<uint32_t> map;
  std::vector<uint32_t> region_bad;
  bool failed = false;
};
Placed Place(const Layout& layout, const std::vector<uint32_t>& placement, const std::set<uint32_t>& bad);

// ---- The spare codes, bit by bit from their definitions ----
Bytes V1Code(const uint8_t* sector);   // 4 bytes of 512
Bytes V2Code256(const uint8_t* data);  // 3 bytes of 256
Bytes V2Code8(const uint8_t* data);    // 2 bytes of 8
// The spare of a 2048 + 64 page as the version writes it over the page's own spare.
void PutSpare(uint8_t* page, int version, bool pattern, uint32_t value);

// ---- The pages, field by field ----
// A partition table form: records of partitions first .. first + 9 at 8 + 16k, the count at 160.
struct TableForm {
  uint32_t first;
  uint8_t count_bytes;
  bool resb;
};
void PutBootHeader(uint8_t* page, const std::array<uint32_t, 6>& entries);
void PutPartitionTable(uint8_t* page, const TableForm& form, const Layout& layout, const std::vector<uint32_t>& map);
void PutCodeMap(uint8_t* page, const std::vector<uint32_t>& entries);
void PutPattern(uint8_t* page, uint32_t value);
void PutFotaHeader(uint8_t* page);
void PutSuperBlockTable(uint8_t* page, const Layout& layout, const std::vector<uint32_t>& map);

// The page a socket placed so should hold for page `page` of logical block blk; nullopt: the image's page.
std::optional<Bytes> ExpectedPage(const Layout& layout, const Placed& placed, uint32_t blk, uint32_t page,
                                  const uint8_t* image_page);

// ---- Reading the pages as the target does ----
std::array<std::array<uint16_t, 6>, 8> ReadBootHeader(const uint8_t* page);
struct TableRecord {
  uint32_t start;
  std::string tag;
};
std::vector<TableRecord> ReadTableRecords(const uint8_t* page);
uint32_t ReadLE32(const uint8_t* p);
uint16_t ReadLE16(const uint8_t* p);
// The 16-bit sum of the spare's first 31 little-endian words.
uint16_t SpareSum(const uint8_t* spare);

// ---- The WCT layout (scheme 178): header blocks, feature modes, FMD 4 and FMD 5 ----
struct WctPart {
  uint32_t start = kNone;
  uint32_t size = 0;
  uint32_t attr = 0;
  uint32_t max_blocks = 0;
};
struct Wct {
  uint32_t fmd = 0x400;
  uint32_t ecc = 1;
  uint32_t features = 3;
  uint32_t map_table = 0;
  std::vector<WctPart> parts;  // "Max Partitions" = parts.size()
  uint32_t fs_start = kNone;   // "FielSystem Start Block" (feature modes other than 1)
  uint32_t fs_phys = 0;
  uint32_t fs_phys_blocks = 0;
  uint32_t ex_block = 0;  // feature mode 1
  uint32_t ex_addr = 0;
  uint32_t dev_blocks = kit::kDevBlocks;

  // "FMD Version", "ECC Version", "Feature set", "Map Table Offset", the file-system or extended-header values of
  // the mode, "Max Partitions" and "MTK Partition i Start/Size/Attribute/Max Blks" for i = 0 .. size - 1.
  Params ToParams() const;
  uint32_t Mode() const { return features & 3u; }
  bool Fmd5() const { return fmd == 0x500; }
  uint32_t H() const { return parts[0].start; }
  WctPart P(uint32_t i) const { return i < parts.size() ? parts[i] : WctPart{}; }
  // Code partitions: all, or in feature mode 1 those before the first with attribute bit 2.
  uint32_t C() const;
  uint32_t FsStartL() const;
  bool UImage() const { return Mode() == 1 && (P(C() - 1).attr & 0x10u) != 0; }
};

// A stamped image of `blocks` logical blocks with the FMD 4 map table at map_table (raw image addresses): the
// count, then the values.
job::Image WctFmd4Image(const Wct& layout, uint32_t blocks, const std::vector<uint32_t>& values);
// FMD 5: the code map table's entries, u32 from main-area byte address map_table + 4 (image address a + (a /
// main) x spare).
void PutWctMapTable(job::Image& image, uint32_t map_table, const std::vector<uint32_t>& entries);
// An FMD 5 region: its header (12 words) and block table (block << 8 | group) at its first block.
struct WctRegion {
  uint32_t first;
  uint32_t map_offset;
  uint32_t groups;
  uint32_t data_num;
  uint32_t reserved_start;
  uint32_t table_size;
  std::vector<uint32_t> entries;
};
void PutWctRegion(job::Image& image, const WctRegion& region);

// Where each block lands on a socket under FMD 4 (feature modes 2 and 3): T = the physical block.
struct WctPlaced {
  std::vector<uint32_t> map;
  std::vector<uint32_t> region_bad;
  uint32_t logical = 0;  // file-system data blocks
};
WctPlaced WctPlaceFmd4(const Wct& layout, const std::vector<uint32_t>& values, const std::set<uint32_t>& bad);

// The spare of a 2048 + 64 page as the WCT layout writes it: normal pages as PutSpare; special pages code all
// four sectors (version 1: the value at 4 only when `with_value`).
void PutWctSpare(uint8_t* page, int version, bool special, bool with_value, uint32_t value);
// The WCT pages, field by field from the layout, for T = t.
void PutWctBootHeader(uint8_t* page, const Wct& layout, const std::vector<uint32_t>& t);
void PutWctList(uint8_t* page, const Wct& layout, const std::vector<uint32_t>& t);
void PutWctSuperBlock(uint8_t* page, const Wct& layout, const std::vector<uint32_t>& t);
// The page a socket placed so should hold under FMD 4 (feature modes 2 and 3); nullopt: the image's page.
std::optional<Bytes> WctExpectedPage(const Wct& layout, const WctPlaced& placed, uint32_t blk, uint32_t page,
                                     const job::Image& image);

}  // namespace mtk
