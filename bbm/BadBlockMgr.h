// Bad-block scheme interface the standard NAND algorithm talks to, its shared types and its base behaviour.
//
// Every scheme derives from BadBlockMgr (directly or through BBMgr_Skip). The algorithm calls only the virtual
// operations below, in the order they are declared; later schemes override some of them and call the base
// members. Socket index d is the DUT index 0..3 (operator messages show socket 4 - d).
//
// When a scheme's Initialize calls the base's: the order is the order in which the host meets the errors and
// what the host was asked for before one, so each scheme keeps its own.
//   - first, the rule: the base reads the required-good area and the spare-area setting, checks the area (542)
//     and allocates the lists; the scheme's own checks and reads follow (88, 94, 107, 60, Block 0 Only: the
//     host's selection is changed only once the base has accepted the set-up)
//   - last, after the scheme's own checks: a scheme that must refuse the device before anything is taken from
//     the host or read from it (21 and 54: no whole zone; 150: a 16-bit device, its table built before) and a
//     scheme that sets its own reserve, since the base sizes the lists from m_blk_bad_max
//   - after the scheme's own set-up, between its steps: the partition schemes set what their raises carry
//     first, then the base, then the partition set, the selection, the maps and the mark table
#pragma once
#include <cstddef>
#include <cstdint>

#include "AlgorithmTypes.h"
#include "DevRecords.h"
#include "ProgAPI.h"
#include "bbm/BlockMap.h"
#include "bbm/SchemeIdentity.h"

// How initial bad blocks are detected (answer of BB_QueryStyle).
enum BB_MARK_STYLE_E : uint32_t {
  BBMARK_DEFAULT = 0,    // factory marks read from the mark pages
  BBMARK_PAGECHECK = 1,  // the scheme chooses pages and judges their contents
  BBMARK_TABLE = 2,      // the scheme reads a bad-block table from the device
};

// One entry of a SpecialBBmarkTable: how one spare-area data word takes part in the mark check. Odd codes AND
// their result into the running mask of bad sockets, even codes OR it in; any value not listed is not compared.
enum BBMARK_CMP_E : uint16_t {
  BBMARK_CMP_NONE = 0,
  BBMARK_CMP_AND_WORD = 1,
  BBMARK_CMP_OR_WORD = 2,
  BBMARK_CMP_AND_LOW = 3,
  BBMARK_CMP_OR_LOW = 4,
  BBMARK_CMP_AND_HIGH = 5,
  BBMARK_CMP_OR_HIGH = 6,
  BBMARK_CMP_END = 15,
};

// A table of BBMARK_CMP_E codes, one per spare-area data word (one per byte on an 8-bit device) from the first
// spare word on, ended by BBMARK_CMP_END. A scheme that has one answers it from GetSpecialBBmark.
typedef uint16_t* SpecialBBmarkTable;

class BadBlockMgr {
  friend class MarkTable;  // builds a scheme's table with the scheme's services and device values

 public:
  static constexpr unsigned kSockets = 4;
  static constexpr uint32_t kErrAssert = 32;
  static constexpr uint32_t kErrRange = 40;
  static constexpr uint32_t kErrImageSize = 41;
  static constexpr uint32_t kErrParam = 553;
  static constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
  static constexpr const char* kFile = "BadBlockMgr";

  // The record the algorithm fills and the factory hands to a scheme's construction function.
  struct BB_SCHEME_PARAMS {
    uint32_t dev_blocks;  // blocks of the device (one chip)
    uint32_t img_blocks;  // blocks the image may cover
    uint32_t pages_per_blk;
    uint32_t blk_bad_max;  // maximum bad blocks per socket ("BB: max allowed")
    uint32_t page_size;    // main area, data words
    uint32_t spare_size;   // spare area, data words
    FlashProgAPI* flashapi_p;
    uint8_t data_width;        // bits: 8 or 16
    uint32_t die_avail_start;  // the five image-size values of UserDataSizeCheck (bytes)
    uint32_t die_data_start;
    uint32_t die_avail_end;
    uint32_t die_data_end;
    uint32_t whole_avail_size;  // 0 selects the simple check
  };

  // One entry of a socket's bad-block list. The base sets info to 0 and never reads it; schemes may keep a value
  // of their own there (a replacement block).
  struct BadBlkTable {
    uint32_t block;
    uint32_t info;
  };

  // How PageDataGet delivers a page.
  enum DATA_MODE_E : uint32_t {
    DATA_MODE_SHARED = 0,      // data[0] serves every socket; NULL: the page is not written anywhere
    DATA_MODE_PER_SOCKET = 1,  // data[d] per socket; NULL: that socket skips the page
  };

  // The question put to a scheme's query function.
  enum BB_SUPPORT_QUERY_E : uint32_t {
    BB_QUERY_NAME = 0,  // display name, const char*
    BB_QUERY_ID = 1,    // numeric identifier, the value itself in the pointer-sized slot
    BB_QUERY_FILE = 2,  // source name, const char*
    BB_QUERY_CTOR = 3,  // construction function, BBSchemeCtor
  };

  enum ALIGNED_BUF_E { ALIGNED_BUF = 1 };

  typedef BadBlockMgr* (*BBSchemeCtor)(BB_SCHEME_PARAMS* params);
  typedef bool (*BBQueryFn)(BB_SUPPORT_QUERY_E query, void** out);

  // Scheme objects live in the pseudo-heap. The placement delete gives the block back when a constructor
  // raises; the ordinary delete (the deleting destructor) releases it as DeleteObj does.
  static void* operator new(size_t size, ALIGNED_BUF_E);
  static void operator delete(void* block, ALIGNED_BUF_E);
  static void operator delete(void* block);
  static void DeleteObj(BadBlockMgr* mgr);

  BadBlockMgr(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
              uint32_t page_size, uint32_t spare_size, FlashProgAPI* api, uint8_t data_width, uint32_t die_avail_start,
              uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end, uint32_t whole_avail_size,
              uint32_t bbmark_offset);
  BadBlockMgr(const BadBlockMgr&) = delete;
  BadBlockMgr& operator=(const BadBlockMgr&) = delete;

  // ---- Virtual operations, in interface order ----
  virtual void Initialize();
  virtual int BlockNumTranslate(uint32_t log, uint32_t* phys) = 0;
  virtual uint32_t NumBlocksProgGet() = 0;
  virtual uint32_t NumBlocksReadGet() = 0;
  virtual uint32_t NumWordsProgPerPageGet(uint32_t blk, uint32_t page);
  virtual uint32_t NumWordsReadPerPageGet(uint32_t blk, uint32_t page);
  virtual int PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t** data, ImagePageInfo& info);
  virtual int PageDataGetRead(uint32_t blk, uint32_t page, uint8_t*& dst, ImagePageInfo& info);
  virtual int ReportBadBlock(uint16_t socket_mask, uint32_t blk);
  virtual int ReportBackBadBlock(uint8_t* table) { return 0; }
  virtual void NewDevicesNotify();
  virtual bool BadBlocksReadNotify();
  virtual void NewImageDataNotify() {}
  virtual uint32_t GetBadBlockMarkOffset() { return m_bbmark_offset; }
  virtual void PostBadBlockInfo();
  virtual int GetBlocksToMarkBad(int* counts, uint32_t** lists, uint8_t* mark_page, int* mark_pages) { return 2; }
  virtual void CleanUpGetBlocksToMarkBad(int* counts, uint32_t** lists) {}
  virtual bool FillBadBlocksWithZeros() { return false; }
  virtual bool EraseBadBlockBeforeFillWithZeros() { return false; }
  virtual bool HasSpecialBBmark() { return false; }
  virtual uint16_t* GetSpecialBBmark() { return nullptr; }
  virtual int GetNumBlocksPreProg() { return 0; }
  virtual uint32_t GetPreProgBlock(uint32_t index, uint32_t* phys) { return kNoBlock; }
  virtual void BlockNumTranslate_Skip(uint32_t log, uint32_t* phys, uint32_t start);
  virtual void BBMgr_SwapEndian(uint8_t* src, uint32_t n, uint8_t* dst, uint8_t width);
  virtual bool BBMDisturbBlankCheck() { return false; }
  virtual void BBTable_Flexmemcpy(uint8_t* dst, uint8_t* src, uint32_t n, uint8_t width);
  virtual BB_MARK_STYLE_E BB_QueryStyle() { return BBMARK_DEFAULT; }
  virtual int BB_InitialHandleBBMark() { return 1; }
  virtual int BB_MarkQueryPage(int index, int block, int& page, uint16_t* data, uint16_t* mask) { return 0; }
  // High byte: sockets decided; low byte: sockets bad.
  virtual uint16_t BB_MarkAnalyzePageResult(int index, int block, uint16_t* results) { return 0xFF00; }
  virtual int BB_MarkGetNumPages(int block) { return 0; }
  virtual int BB_TableQueryPage(int index, int& block, int& page) { return 0; }
  virtual int BB_TableAnalyzeResult(int index, uint16_t** buffers) { return 0; }
  virtual int BB_TableGetNumPages() { return 0; }
  virtual bool BB_GetBadBlockInfo(uint8_t* table) { return false; }
  virtual int GetPIValue(uint32_t* value, uint32_t index) { return 0; }
  virtual int QueryExpOnChipECCState(int block) { return 0; }
  virtual ~BadBlockMgr();

  // ---- Registry and factory (bbm/BBRegistry.cpp) ----
  // Builds the scheme that the user parameter `name` (NULL: "Bad block handling type") selects.
  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* name);
  static int AddBBScheme(BBQueryFn query);  // the new count; -1 when the registry is full
  static int GetAllBBSchemes();             // lists the registry on the debug channel; the count
  static bool GetBBSchemeCallBack(uint32_t id, BBQueryFn* query);
  static bool BBSchemeGetName(BBQueryFn query, const char** name);
  static bool BBSchemeContruct(BBQueryFn query, BB_SCHEME_PARAMS* params, BadBlockMgr** obj);

  // ---- Shared services ----
  static uint32_t SocketNumChange(uint32_t n) { return 5 - n; }  // DUT index + 1 -> operator's socket number
  // A mandatory user parameter through the registered host; missing: 553 "Missing parameter: %s" at the caller.
  static bool SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);
  // The user data image size (host text 0x12) when it fits maxBytes (or the die spans); else raises 41.
  uint32_t UserDataSizeCheck(uint32_t max_bytes);
  // Posts a long text in event-log lines of at most 85 characters, cut after the last comma where there is one.
  void MgrLogMsg(const char* text, int len);
  // Appends formatted text at the current length of buf, never beyond size; the new length.
  static size_t TextAppend(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Read-only views of the per-socket lists.
  uint32_t BadBlkListed(unsigned dut) const { return m_bad_blk_listed[dut]; }
  uint32_t BadBlkFound(unsigned dut) const { return m_bad_blk_found[dut]; }
  const BadBlkTable* BadBlkList(unsigned dut) const { return m_bad_blk_list[dut]; }
  uint32_t BadBlkCapacity() const { return m_bad_blk_capacity; }
  // The entries of a socket's list that may be read: m_bad_blk_listed, never more than the list holds. The
  // count stays at or below the capacity as long as only ReportBadBlock adds to it; schemes that change
  // m_bad_blk_listed or m_blk_bad_max themselves keep every read of a list behind this bound.
  uint32_t BadBlkEntries(unsigned dut) const {
    return m_bad_blk_list[dut] == nullptr               ? 0
           : m_bad_blk_listed[dut] < m_bad_blk_capacity ? m_bad_blk_listed[dut]
                                                        : m_bad_blk_capacity;
  }
  uint32_t PostInfoCount() const { return m_post_info_cnt; }
  // The image's blocks that a layout with its reserve of "BB: max allowed" blocks at the device top programs and
  // reads: at most the blocks below that reserve.
  uint32_t ImageBlocksBelowReserve() const {
    const uint32_t usable = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < usable ? m_img_blocks : usable;
  }

  // ---- Scheme services (bbm/SchemeServices.cpp) ----
  // The identity of the object's scheme (the most derived registered class); its file is the raise file of
  // every error a scheme raises in its own name.
  const SchemeIdentity& Identity() const { return *m_identity; }
  const char* SchemeFile() const { return m_identity->file; }
  [[noreturn]] void Raise(uint32_t code, uint16_t line, const char* msg) const;
  [[noreturn]] void RaiseF(uint32_t code, uint16_t line, const char* format, ...) const
      __attribute__((format(printf, 4, 5)));

  // A user parameter read as a record: its name, what a missing one means, and the text and line of a value
  // out of its range.
  enum ParamNeed : uint8_t {
    kParamOptional,       // missing: the record's fallback
    kParamMissedFeature,  // missing: 553 "Missed Special Feature '<name>'" at missing_line
    kParamMissing,        // missing: 553 "Missing parameter: <name>" at missing_line (as SFValueGetPrivate)
  };
  enum ParamRangeText : uint8_t {
    kRangeUnchecked,
    kRangeOverRange,       // "the value of '<name>' is over range!"
    kRangeOverRangeValue,  // "the value of '<name>' is over range! (<value>)"
    kRangeInvalidSetting,  // "Invalid setting for \"<name>\" (<value><range_note>)"
    kRangeTableEntries,    // "Invalid setting for \"<name>\": <value> (the mark table has <most + 1> entries)"
  };
  struct ParamRecord {
    const char* name;
    ParamNeed need = kParamOptional;
    uint16_t missing_line = 0;
    ParamRangeText range_text = kRangeUnchecked;
    uint16_t range_line = 0;
    const char* range_note = nullptr;  // kRangeInvalidSetting: the text after the value
    uint32_t fallback = 0;             // kParamOptional
  };
  // The host's value of the parameter; a value above `most` raises 553 with the record's range text.
  uint32_t ParamValue(const ParamRecord& param, uint32_t most = UINT32_MAX) const;
  // The text of a value above `most`, as ParamValue raises it.
  static void ParamRangeMessage(const ParamRecord& param, uint32_t value, uint32_t most, char* msg, size_t size);

  // 553 "device data width specified niether 16 nor 8!?" unless the data word is 1 or 2 bytes (byte_only:
  // unless it is 1 byte).
  void RequireDataWidth(uint16_t line, bool byte_only = false) const;
  static constexpr const char* kDataWidthText = "device data width specified niether 16 nor 8!?";
  // "Bad Block Marker Offset" 1 moves the factory mark to spare word `offset` of a large page (2048 main words,
  // the offset inside the spare area); on any other page 553 "Invalid setting for \"BB Marker Offset\"" at
  // line. Any other value, or none, leaves the mark where it is.
  void MoveFactoryMarkOnLargePage(uint32_t offset, uint16_t line);
  // 553 "Only Large page devices supportted by this BBM now" unless the spare area is 64 data words.
  void RequireLargePageSpare(uint16_t line) const;

  // Memory. The rule: what the algorithm is handed or the host holds for the scheme's whole life (special mark
  // tables, block maps) comes from the host (MemAlloc, MemFree); a scheme's own work buffers (pages it builds or
  // compares against) and the base's lists come from the module's heap. A refused allocation is 553, never an
  // exception.
  // bytes from the host; refused: 553 "No enough memory for <what> (<bytes> bytes)" at line.
  void* HostAlloc(uint32_t bytes, const char* what, uint16_t line) const;
  template <class T>
  T* HostAllocOf(uint32_t count, const char* what, uint16_t line) const {
    return static_cast<T*>(HostAlloc(count * static_cast<uint32_t>(sizeof(T)), what, line));
  }
  // The same for a scheme whose refusal is an error of its own: code and msg at line.
  void* HostAllocOr(uint32_t bytes, uint32_t code, uint16_t line, const char* msg) const;
  // MemFree when held; clears the pointer.
  template <class T>
  void HostFree(T*& block) const {
    if (block != nullptr && m_flashapi_p != nullptr) m_flashapi_p->MemFree(block);
    block = nullptr;
  }
  // A work buffer of bytes, every byte `fill`; refused: 553 "No enough memory for <what>" at line.
  uint8_t* NewBuffer(uint32_t bytes, uint8_t fill, const char* what, uint16_t line) const;

  // Whether image block blk holds a byte other than 0xFF, read page by page into page (a buffer of
  // m_page_sz_bytes); a block beyond the image holds none. A short ImageBufGet raises 552 "ImageBufGet Failed" at
  // line.
  bool ImageBlockHoldsData(uint32_t blk, uint8_t* page, uint16_t line) const;

  // While the host programs, a page whose first `bytes` bytes equal `blank` gets no data on any socket (traced
  // "Page Skip on Blk = %d, Page = %d\n"); verify and read get the image data.
  void DropBlankPageWhileProgramming(uint32_t blk, uint32_t page, uint8_t** data, const uint8_t* blank,
                                     uint32_t bytes) const;

  // A user parameter the host may not have: true with *value set when it has it. The one way to ask the host for
  // a parameter besides ParamValue.
  bool ParamRead(const char* name, uint32_t* value) const;
  // The same on a given host (nullptr: none), for reads before a scheme exists (the registry's).
  static bool ParamReadOn(FlashProgAPI* api, const char* name, uint32_t* value);

  // ---- Socket failures (bbm/SocketFailure.cpp) ----
  // How a socket failure is reported to the host: DutFailReport(op, 1 << d, address, data).
  struct SocketFailure {
    AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::READ;
    uint32_t address = 0;
    uint16_t data = 1;
    bool even_when_out = false;  // report a socket the host has taken out too (it is still reported only once)
  };
  // Fails socket dut once per operation: its line (nullptr: none) to the event log, then the report to the host,
  // which takes the socket out. A socket failed already in this operation, or (unless even_when_out) one that is
  // not active, gets neither. Without a host nothing is posted; the socket still counts as failed. True when the
  // host answered stop (0).
  bool FailSocket(unsigned dut, const char* line, const SocketFailure& how);
  bool FailSocket(unsigned dut, const char* line);
  // The same with a formatted line.
  bool FailSocketF(unsigned dut, const SocketFailure& how, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // The sockets failed through FailSocket in the current operation (bit d: DUT d).
  uint16_t FailedSockets() const { return m_failed_sockets; }
  bool SocketFailed(unsigned dut) const { return (m_failed_sockets & (1u << dut)) != 0; }
  // A new operation: no socket failed yet. SchemeDriver calls it as each operation begins (power-up, the re-tell,
  // erase, blank check, program, verify, read).
  void OperationBegins() { m_failed_sockets = 0; }

  // ---- Bad-block list queries (bbm/BadBlockQueries.cpp) ----
  // Over the entries of a socket's list that may be read (BadBlkEntries); a sorted list is searched.
  bool Listed(unsigned dut, uint32_t blk) const;
  // The index of blk's entry in the list, or kNoBlock.
  uint32_t ListedAt(unsigned dut, uint32_t blk) const;
  // Listed entries with first <= block < end.
  uint32_t ListedIn(unsigned dut, uint32_t first, uint32_t end) const;
  // The first unlisted block at or after blk and before end, or kNoBlock.
  uint32_t NextGood(unsigned dut, uint32_t blk, uint32_t end) const;
  // The last unlisted block at or before blk and not below first, or kNoBlock.
  uint32_t PrevGood(unsigned dut, uint32_t blk, uint32_t first) const;
  // The n-th (0: the highest) unlisted block counted down from end - 1, not below first, or kNoBlock.
  uint32_t NthGoodFromTop(unsigned dut, uint32_t n, uint32_t first, uint32_t end) const;
  // The first block of the first run of `count` unlisted blocks at or after blk that ends before end, or kNoBlock
  // (count 0: blk).
  uint32_t NextGoodRun(unsigned dut, uint32_t blk, uint32_t count, uint32_t end) const;
  // One readable entry of a socket's list (i below BadBlkEntries(dut)).
  const BadBlkTable& BadBlkEntry(unsigned dut, uint32_t i) const { return m_bad_blk_list[dut][i]; }
  // A scheme's own value in an entry (a replacement block); the translation does not read it.
  void SetBadBlkInfo(unsigned dut, uint32_t i, uint32_t info) { m_bad_blk_list[dut][i].info = info; }
  // A scheme that renumbers an entry; the translation sees the change (BadBlockListsChanged).
  void SetBadBlkBlock(unsigned dut, uint32_t i, uint32_t block) {
    m_bad_blk_list[dut][i].block = block;
    BadBlockListsChanged();
  }

  // User-parameter names.
  static constexpr const char* m_spec_func_RBA_start = "RBA area: Start block";
  static constexpr const char* m_spec_func_RBA_size = "RBA area: Number of blocks";
  static constexpr const char* m_spec_func_UBA_start = "UBA area: Start block";
  static constexpr const char* m_spec_func_BB_type = "Bad block handling type";
  static constexpr const char* m_spec_func_spare_area_type = "Spare area";
  static constexpr const char* m_spec_func_needed_good_blk_start = "Required good block area: Start block";
  static constexpr const char* m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

 protected:
  // Allocates a Scheme in the pseudo-heap and runs its constructor with the record's 13 values and mark
  // offset 0: the body of every scheme's static Construct.
  template <class Scheme>
  static BadBlockMgr* ConstructScheme(BB_SCHEME_PARAMS* p) {
    return new (ALIGNED_BUF) Scheme(p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->page_size,
                                    p->spare_size, p->flashapi_p, p->data_width, p->die_avail_start, p->die_data_start,
                                    p->die_avail_end, p->die_data_end, p->whole_avail_size, 0);
  }

  // Raises through m_flashapi_p (the registered host when there is none); does not return.
  [[noreturn]] void RaiseError(uint32_t code, uint16_t line, const char* file, const char* msg) const;
  // The skip walk on one socket: log pushed past every listed bad block in [start, result].
  uint32_t SkipFrom(unsigned dut, uint32_t log, uint32_t start) const;
  // The skip walk on every socket (bbm/SkipWalk.cpp): phys[d] = SkipFrom(d, log, start). A result at or beyond
  // the device end raises 40 (no message) at line with file, for any socket or (active_only) for an active one.
  void SkipWalk(uint32_t log, uint32_t start, uint32_t* phys, uint16_t line, const char* file, bool active_only) const;
  // Schemes that rewrite block numbers in the lists call this so the translation sees the change.
  void BadBlockListsChanged();
  // Set by each registered class as it is constructed (SchemeOf): the most derived one's stays.
  void SetIdentity(const SchemeIdentity& identity) { m_identity = &identity; }

  uint32_t m_dev_blocks;
  uint32_t m_img_blocks;
  uint32_t m_die_avail_start;
  uint32_t m_die_data_start;
  uint32_t m_whole_avail_size;
  uint32_t m_die_avail_end;
  uint32_t m_die_data_end;
  uint32_t m_pages_per_blk;
  uint32_t m_page_size;       // main area, data words
  uint32_t m_main_size;       // the same value
  uint32_t m_spare_size;      // data words
  uint32_t m_full_page_size;  // main + spare, data words
  uint32_t m_mainarea_sz_bytes;
  uint32_t m_spare_sz_bytes;
  uint32_t m_page_bytes;     // main + spare, bytes
  uint32_t m_page_sz_bytes;  // the same value
  uint32_t m_dev_word_size;  // bytes per data word: 1 or 2
  uint32_t m_data_width;     // bits
  uint32_t m_prog_spare;     // nonzero: the spare area is programmed and verified with the main area
  uint32_t m_blk_bad_max;    // schemes that keep a reserve of their own set it before the base Initialize
  uint32_t m_needed_good_blk_start;
  uint32_t m_needed_good_blk_size;  // 0: no required-good area
  uint8_t m_initialized;
  FlashProgAPI* m_flashapi_p;
  uint32_t m_bad_blk_listed[kSockets];
  uint32_t m_bad_blk_found[kSockets];
  uint32_t m_bbmark_offset;
  uint32_t m_post_info_cnt;

 private:
  void ReleaseLists();

  BadBlkTable* m_bad_blk_list[kSockets];  // the layer's own: schemes read through the views and queries above

  uint16_t m_failed_sockets = 0;          // FailSocket's sockets in the current operation

  uint32_t m_bad_blk_capacity;      // entries of each list: min(m_blk_bad_max, m_dev_blocks) + 1
  bool m_bad_blk_sorted[kSockets];  // list strictly ascending (as the algorithm reports): translation by search
  const SchemeIdentity* m_identity;

 public:
  // The base's own identity: not registered; its raises carry "BadBlockMgr".
  static constexpr SchemeIdentity kIdentity{0xFFFFFFFFu, "", "bbm/BadBlockMgr.cpp"};
};
