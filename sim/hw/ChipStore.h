// Sparse storage of NAND page contents.
//
// PagePool keeps every distinct page content once for all chips of a programmer (a gang program writes the
// same page into four sockets; an image repeats itself): pages are referenced by id, id 0 is the erased page.
// ArrayStore is one die's array: blocks get a record only once something was programmed, erased or marked.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

struct NandGeometry {
  static constexpr uint32_t kDies = 2;
  static constexpr uint32_t kBlocksPerDie = 8192;
  static constexpr uint32_t kBlocks = kDies * kBlocksPerDie;  // device blocks 0..16383
  static constexpr uint32_t kPagesPerBlock = 64;
  static constexpr uint32_t kMainBytes = 2048;
  static constexpr uint32_t kSpareBytes = 64;
  static constexpr uint32_t kPageBytes = kMainBytes + kSpareBytes;
  static constexpr uint32_t kRowBits = 19;  // page address within a die
  static constexpr uint32_t kRowMask = (1u << kRowBits) - 1;
};

class PagePool {
 public:
  static constexpr uint32_t kErased = 0;

  PagePool();
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;

  // Returns the id of a page holding these kPageBytes bytes, with one reference taken (none for kErased).
  uint32_t Intern(const uint8_t* bytes);
  void AddRef(uint32_t id);
  void Release(uint32_t id);
  // Stays valid while the page is referenced.
  const uint8_t* Bytes(uint32_t id) const {
    return id == kErased ? m_erased.data() : m_slabs[id / kSlabPages].get() + size_t(id % kSlabPages) * kBytes;
  }
  uint64_t LivePages() const { return m_live; }

 private:
  static constexpr uint32_t kBytes = NandGeometry::kPageBytes;
  // Page contents live in slabs of this many pages (about 1 MiB), never moved: no allocation per page.
  static constexpr uint32_t kSlabPages = 512;
  struct Entry {
    uint64_t hash = 0;
    uint32_t refs = 0;
    uint32_t next = 0;  // next entry in the same bucket, 0 = none
  };
  static uint64_t Hash(const uint8_t* bytes);
  uint8_t* Slot(uint32_t id) { return m_slabs[id / kSlabPages].get() + size_t(id % kSlabPages) * kBytes; }
  uint32_t& Bucket(uint64_t hash) { return m_buckets[hash & (m_buckets.size() - 1)]; }
  uint32_t NewId();
  void Grow();  // doubles the buckets when there are more live pages than buckets
  void Unlink(uint32_t id);

  std::array<uint8_t, NandGeometry::kPageBytes> m_erased;
  std::vector<Entry> m_entries;  // entry 0 unused (the erased page)
  std::vector<std::unique_ptr<uint8_t[]>> m_slabs;
  std::vector<uint32_t> m_free;
  std::vector<uint32_t> m_buckets;  // chain heads, a power of two of them
  uint32_t m_last = kErased;        // the most recently interned page
  uint64_t m_live = 0;
};

struct BlockRecord {
  std::array<uint32_t, NandGeometry::kPagesPerBlock> page{};       // pool ids
  std::array<uint16_t, NandGeometry::kPagesPerBlock> programs{};   // programs since the last erase
  std::array<uint16_t, NandGeometry::kPagesPerBlock> zero_fills{};  // of them, 0x00 fills of a factory-bad block
  uint32_t erases = 0;
};

// One die's array, indexed by die-relative block (0..8191).
class ArrayStore {
 public:
  explicit ArrayStore(PagePool& pool) : m_pool(pool), m_blocks(NandGeometry::kBlocksPerDie) {}
  ~ArrayStore() { Clear(); }
  ArrayStore(const ArrayStore&) = delete;
  ArrayStore& operator=(const ArrayStore&) = delete;

  const BlockRecord* Block(uint32_t block) const { return m_blocks[block].get(); }
  BlockRecord& BlockForWrite(uint32_t block);
  uint32_t PageId(uint32_t block, uint32_t page) const {
    const BlockRecord* r = m_blocks[block].get();
    return r != nullptr ? r->page[page] : PagePool::kErased;
  }
  const uint8_t* PageBytes(uint32_t block, uint32_t page) const { return m_pool.Bytes(PageId(block, page)); }
  // Replaces a page's content (no program is counted).
  void SetPage(uint32_t block, uint32_t page, const uint8_t* bytes);
  // Programs a page: the cells take content AND bytes; counts the program (zero_fill: as a 0x00 fill too).
  void Program(uint32_t block, uint32_t page, const uint8_t* bytes, bool zero_fill = false);
  // A program that left the cells as they were.
  void CountProgram(uint32_t block, uint32_t page, bool zero_fill = false);
  void Erase(uint32_t block);
  void Clear();  // back to a fresh die

 private:
  PagePool& m_pool;
  std::vector<std::unique_ptr<BlockRecord>> m_blocks;
};

}  // namespace sim
