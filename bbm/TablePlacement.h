// Where an on-flash table lives, as data, and the one engine that places its copies, finds them in the pages the
// algorithm's table scan reads, chooses among them and reads them back. A format keeps only its page codec.
//
// A TablePlacement names a block range and the direction its copies are taken in, how many copies are written and
// how many blocks are tried when looking for them, the pages of a copy, and where a copy's signature (the main
// copy's or a mirror's) and version lie in each of its pages. The scan's page index n reads page first_page + n mod
// pages of the (n / pages)-th block tried; a page read back counts as a copy when it carries a signature (a layout
// without one only hears of each page). Every copy taken speaks (kEveryCopy: the codec merges them), or the one with
// the highest version does (kNewest: one-page copies, kept until the scan ends).
#pragma once
#include <cstdint>
#include <cstring>

struct TableSignature {
  const uint8_t* bytes = nullptr;
  uint8_t length = 0;
};

struct TablePlacement {
  enum Direction : uint8_t { kBottomUp, kTopDown };
  enum Choice : uint8_t { kEveryCopy, kNewest };
  static constexpr uint32_t kNoVersion = 0xFFFFFFFFu;

  Direction direction = kBottomUp;
  uint32_t first = 0;  // blocks first .. end - 1
  uint32_t end = 0;
  uint32_t copies = 1;      // copies placed: the main one, then mirrors
  uint32_t max_blocks = 0;  // blocks tried when looking for copies; 0: the whole range
  uint32_t pages = 1;       // pages of a copy, from page first_page of its block
  uint32_t sig_at = 0;      // the signature's offset in each page of a copy
  TableSignature main;
  TableSignature mirror;  // none: only main copies
  uint32_t version_at = kNoVersion;
  Choice choice = kEveryCopy;
  // On a 16-bit device the format's page has each byte pair exchanged against the order the bus carries it.
  bool pairs_swapped = false;
  uint32_t first_page = 0;  // the page of its block a copy starts at

  constexpr TablePlacement In(uint32_t from, uint32_t to) const {
    TablePlacement p = *this;
    p.first = from;
    p.end = to > from ? to : from;
    return p;
  }
  constexpr TablePlacement SignatureAt(uint32_t at) const { return With(&TablePlacement::sig_at, at); }
  // The record with one of its counts or offsets changed: With(&TablePlacement::pages, 2).
  constexpr TablePlacement With(uint32_t TablePlacement::*field, uint32_t value) const {
    TablePlacement p = *this;
    p.*field = value;
    return p;
  }
  constexpr uint32_t Blocks() const { return end - first; }
};

class TableEngine {
 public:
  static constexpr unsigned kSockets = 4;
  static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

  // A copy seen on one socket.
  struct Copy {
    uint32_t block = kNoBlock;
    uint32_t page = 0;
    int index = -1;  // the scan's page index
    bool mirror = false;
    uint8_t version = 0;
  };

  // The placement of this set-up; nothing found is kept.
  void Bind(const TablePlacement& placement);
  const TablePlacement& Placement() const { return m_p; }

  // ---- Placing ----
  // The n-th block of the range in its direction; kNoBlock past its end.
  uint32_t Nth(uint32_t n) const;
  bool Holds(uint32_t block, uint32_t page) const {
    return block >= m_p.first && block < m_p.end && page >= m_p.first_page && page - m_p.first_page < m_p.pages;
  }
  // The blocks of up to `most` copies: from the range's starting edge in its direction, each the next block that
  // usable(block) accepts. Returns how many there are.
  template <class Usable>
  uint32_t Place(Usable usable, uint32_t* blocks, uint32_t most) const {
    uint32_t placed = 0;
    for (uint32_t n = 0; placed < most; ++n) {
      const uint32_t b = Nth(n);
      if (b == kNoBlock) break;
      if (usable(b)) blocks[placed++] = b;
    }
    return placed;
  }
  // A copy's signature (and the version, when the layout has one) into its page; swap_pairs: exchanged pairwise
  // (an even offset and length).
  void WriteSignature(uint8_t* page, bool mirror, bool swap_pairs, uint8_t version = 0) const {
    WriteSignature(m_p, page, mirror, swap_pairs, version);
  }
  static void WriteSignature(const TablePlacement& p, uint8_t* page, bool mirror, bool swap_pairs, uint8_t version = 0);

  // ---- Finding ----
  // Pages the scan reads: the blocks tried times the pages of a copy.
  uint32_t ScanPages() const;
  // The block and page of scan index n; false beyond the scan.
  bool Query(int index, uint32_t* block, uint32_t* page) const;
  // Query in the form of the algorithm's table scan: 1 with block and page set, 0 beyond the scan.
  int QueryPage(int index, int& block, int& page) const;
  // A new scan: no copy found on any socket.
  void Forget();
  // Page words x word_size bytes as the scheme handed it out, from the algorithm's cells (one per data word, the
  // byte of an 8-bit chip in the low half, a 16-bit word high byte first); swap_pairs: then each byte pair exchanged
  // on a 16-bit device.
  static void ReadBack(const uint16_t* cells, uint32_t words, uint32_t word_size, bool swap_pairs, uint8_t* page);
  // 1 when the page carries the main signature, 2 a mirror's, 0 none.
  int SignatureOf(const uint8_t* page) const { return SignatureOf(m_p, page); }
  static int SignatureOf(const TablePlacement& p, const uint8_t* page);

  // Scan index n as read from the sockets: each active socket's cells are read back into pages[d], seen(d, page)
  // hears of every page read back, and a page with a signature is a copy. kEveryCopy: take(d, page, copy) decodes
  // it and answers whether it is taken; kNewest: the copy is kept when it is newer than the socket's kept one.
  template <class Seen, class Take>
  void Analyze(int index, uint16_t* const* cells, uint32_t words, uint32_t word_size, uint16_t active,
               uint8_t* const* pages, Seen seen, Take take) {
    uint32_t block = 0, page = 0;
    if (!Query(index, &block, &page)) return;
    for (unsigned d = 0; d < kSockets; ++d) {
      if (!(active & (1u << d)) || cells[d] == nullptr || pages[d] == nullptr) continue;
      ReadBack(cells[d], words, word_size, m_p.pairs_swapped, pages[d]);
      seen(d, pages[d]);
      const int sig = SignatureOf(pages[d]);
      if (sig == 0) continue;
      Copy copy;
      copy.block = block;
      copy.page = page;
      copy.index = index;
      copy.mirror = sig == 2;
      copy.version = m_p.version_at == TablePlacement::kNoVersion ? 0 : pages[d][m_p.version_at];
      if (m_p.choice == TablePlacement::kNewest) {
        Keep(d, pages[d], words * word_size, copy);
      } else if (take(d, static_cast<const uint8_t*>(pages[d]), copy)) {
        m_found[d] = copy;
      }
    }
  }
  // kNewest: the buffers the newest copy of each socket is kept in (bytes each).
  void KeepIn(uint8_t* const keep[kSockets], uint32_t bytes);
  // kNewest, once the scan is over: take(d, page, copy) for each socket's newest copy; those it takes are found.
  template <class Take>
  void Choose(Take take) {
    for (unsigned d = 0; d < kSockets; ++d) {
      if (m_kept[d].block == kNoBlock || m_keep[d] == nullptr) continue;
      if (take(d, static_cast<const uint8_t*>(m_keep[d]), m_kept[d])) m_found[d] = m_kept[d];
    }
  }
  bool Found(unsigned d) const { return d < kSockets && m_found[d].block != kNoBlock; }
  // The copy taken on socket d (the last one taken with kEveryCopy, the newest with kNewest).
  const Copy& Taken(unsigned d) const { return m_found[d]; }

 private:
  void Keep(unsigned d, const uint8_t* page, uint32_t bytes, const Copy& copy);

  TablePlacement m_p;
  Copy m_found[kSockets];
  Copy m_kept[kSockets];
  uint8_t* m_keep[kSockets] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t m_keep_bytes = 0;
};
