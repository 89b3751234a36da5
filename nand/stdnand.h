// The standard NAND algorithm: the device algorithm the host drives.
#pragma once
#include <cstdint>
#include <functional>

#include "FlashAlg64.h"
#include "bbm/BadBlockMgr.h"
#include "bbm/SchemeDriver.h"
#include "nand/PinNames.h"
#include "nand/StdNandParams.h"

class BadBlockMgr;
class NANDHardwareAPI;
struct NAND_API_PARMS;

class StdNand : public FlashAlg64 {
 public:
  static constexpr uint32_t kErrAlgorithm = 0x228;

  // Factories: the object is taken from the pseudo-heap; NULL when refused.
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params,
                            bool use8bit_marking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5, bool use8bit_marking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, uint32_t v1, uint32_t v2, uint32_t v3, uint32_t v4, uint32_t v5,
                            bool use8bit_marking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, uint32_t v1, uint32_t v2, uint32_t v3,
                            uint32_t v4, uint32_t v5, bool use8bit_marking);
  static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                            uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, bool use8bit_marking);

  ~StdNand() override;

  // The chips as the scheme driver's sequences reach them, on the bus. A scan's bus (id_check given) also
  // identifies blocks: id_check answers nonzero when the host asked to stop.
  class SchemeBus final : public SchemeDevice {
   public:
    explicit SchemeBus(StdNand& nand, const std::function<int(uint32_t)>* id_check = nullptr)
        : m_nand(nand), m_id_check(id_check) {}
    uint16_t ActiveSockets() override;
    void BeforeMarkedBlocksJoin(const uint8_t* table) override;
    void ScanFactoryMarks(uint8_t* table) override;
    void WalkBlocks(const std::function<bool(uint32_t block)>& visit) override;
    bool IdentifyBlock(uint32_t block) override;
    void AddressBlock(uint32_t block) override;
    bool ComparePage(uint32_t page, const uint16_t* data, const uint16_t* mask, uint16_t* results) override;
    bool ReadPage(uint32_t block, uint32_t page, uint16_t* const words[4]) override;
    const uint32_t* DieBlocks() const { return m_dieblk; }  // the addressed block, die-relative per socket

   private:
    StdNand& m_nand;
    const std::function<int(uint32_t)>* m_id_check;
    uint32_t m_block = 0;
    uint32_t m_dieblk[4] = {0, 0, 0, 0};
  };
  // The lists GetBlocksToMarkBad fills, in the algorithm's members.
  SchemeDriver::MarkLists MarkBadLists() { return {m_MarkBadCounts, m_MarkBadLists, m_MarkBuf, &m_MarkPages}; }

  // ZrAlgorithm / FlashAlg side.
  void Initialize() override;
  uint32_t AlgoTypeGet() override;
  int Protect() override;

  // AlgImagePaging side.
  int VerifySecProt() override;
  int ReadSecProt() override;

  // The sequence-machine set-up record.
  void InitAPIParams(NAND_API_PARMS* parms);
  // The FPGA defaults and the sequence machine's record (accelerated FPGA), then the bus pins.
  void SetUpBusDriver();
  // Program, verify and blank check run on the sequence machine (else the plain path).
  bool UseSequenceMachine() const;
  unsigned DieCount() const { return ((m_dev_parms_p->AlgFlags >> 8) & 0xF) + 1; }

  // Program, verify and read of the host's image (block pass, then the OTP areas).
  int Program(ImagePageInfo& info) override;
  int Verify(ImagePageInfo& info) override;
  int Read(ImagePageInfo& info) override;

  // Plain path: every bus cycle driven by the processor.
  virtual int Program_Std(ImagePageInfo& info);
  virtual int ProgramBlock_Std(ImagePageInfo& info, uint32_t block, const uint32_t dieblk[4]);
  // Status of the page programmed last: 0 go on, 6 stop.
  int GetProgResult(uint32_t block, const uint32_t dieblk[4], uint32_t page);
  int ProgStatusCheck();
  // A mark page of the block (GetBBMarkPages, GetRealBBMarkPage).
  bool IsMarkPage(uint32_t block, uint32_t page);
  // The compare table for the image's marks on a page of this many words: the scheme's, the default for
  // 16-bit devices with a small main area, or none (the default mark position).
  const uint16_t* ImageMarkTable(uint32_t words);
  // Sockets a sequence-machine result names: bits 0..3 failed or differed, 4..7 timed out, 0xFF the machine failed.
  static uint8_t SmResultSockets(uint16_t result) {
    return result == 0xFF ? 0xF : static_cast<uint8_t>((result | (result >> 4)) & 0xF);
  }
  // Those of them still active: a socket the host took out (or the algorithm parked) had no part in the run and
  // is not reported again.
  uint8_t SmFailedSockets(uint16_t result);
  // Collects the result of the page the machine programmed last: its failing sockets, with "Verify After
  // Programming" those beyond the bit-error allowance of its interleaved verify (block and page name it).
  uint8_t SmProgramFailures(uint32_t block, uint32_t page);
  // Raises 553 when an image page carries a bad-block mark at a mark position, once the pass is ended.
  void CheckImageBadBlkmark(uint32_t words, uint8_t* const data[4], int mode, uint32_t block, uint32_t page,
                            const uint16_t* table);
  // Ends a program pass that is about to raise as the end of a pass does: the status of the page in flight is
  // read (a failure reported with this block and page) and the chips are reset, so the bus is left idle.
  void EndPassForRaise(uint32_t block, uint32_t page);
  bool CheckBlockFreePages(ImagePageInfo& info, uint32_t block);
  bool SkipPageAsFree(uint32_t block, uint32_t page);
  bool CheckPageFree(const uint8_t* data, uint32_t block, uint32_t page, uint16_t words);
  // Words first..first+n-1 of each socket's buffer as the bus takes them, socket s's word j at words[4 * j + s]; a
  // socket without a buffer gets 0.
  void SocketWords(uint8_t* const data[4], uint32_t first, uint32_t n, uint16_t* words) const;
  static constexpr uint32_t kSocketWordsChunk = 128;  // words per run of per-socket data cycles
  void PageProgramSet(uint8_t* const data[4], uint32_t words);
  // Address words of one page for the sequence machine: cycle k of socket s in bits 8s..8s+7 of addr[k].
  void GenerateDevAddr(const uint32_t dieblk[4], uint32_t page, uint32_t addr[5]);
  virtual int Verify_Std(ImagePageInfo& info);
  virtual int VerifyBlock_Std(ImagePageInfo& info, uint32_t block, const uint32_t dieblk[4]);
  int PageVerifyGang(uint32_t block, uint32_t page, const uint8_t* data, uint32_t words);
  int PageVerifySet(uint32_t block, uint32_t page, uint8_t* const data[4], uint32_t words);
  // Removes from a sequence-machine verify result the sockets within the bit-error allowance.
  uint16_t ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t result);
  uint16_t ProcessVerifyBitFail(uint32_t block, uint32_t page, uint16_t result, uint32_t bit_errors);

  // Sequence-machine path.
  virtual int Program_SM(ImagePageInfo& info);
  virtual int Verify_SM(ImagePageInfo& info);
  virtual int BlankCheck_SM();
  virtual int ProgramBlock_SM(ImagePageInfo& info, uint32_t block, const uint32_t dieblk[4]);
  virtual int VerifyBlock_SM(ImagePageInfo& info, uint32_t block, const uint32_t dieblk[4]);

  // First-program duties after a power-up.
  void WriteNewBadBlocks();
  void FillBadBlock();
  void MarkBadBlock();
  virtual int PreProgVeriBlocks();
  void SetBadBlockMarks();
  static constexpr const char* kZeroPageRefused = "No enough memory for the zero-fill page";
  // A host page buffer of m_PageBytes bytes, every byte `fill`; a refusal raises 553 with `refused`.
  uint8_t* PageBufferGet(uint8_t fill, const char* refused);
  // One page image into pages page_of(0..pages-1) of a block on one socket (PageProgramDut); ce_pulse takes chip
  // enable high, then low, after each page.
  void ProgramPagesOnDut(unsigned dut, uint32_t block, const uint32_t dieblk[4], const uint8_t* data, uint32_t pages,
                         const std::function<uint32_t(uint32_t)>& page_of, bool ce_pulse);

  // OTP areas (only with an OTP description).
  virtual int ProgramOTP(ImagePageInfo& info);
  virtual int VerifyOTP(ImagePageInfo& info);
  virtual int ReadOTP(ImagePageInfo& info);
  virtual int BlankCheckOTP();

  // Power-up, identification and power-down.
  void PowerUp() override;
  void PowerDown() override;
  bool IDCheck() override;
  virtual void SetUpPrePowerUp();
  virtual void SetUpPostPowerUp();
  virtual int BlankCheck_Std();
  bool IDCheckLoop(int count);
  // Operations raise 32 "not intialized" until an Initialize has run to its end (and after one that raised).
  void RequireInitialized();
  // Erase, program, verify, blank check and read also raise 32 until a power-up has run to its end since the
  // last Initialize (and after a power-down): without its scan the bad-block table says nothing.
  void RequireScanned();  // also begins the operation for the scheme (SchemeDriver::OperationBegins)

  // Erase and blank check.
  int Erase() override;
  int BlankCheck() override;
  int EraseFullDevice();
  int EraseUsingBBM();
  using FlashAlg64::EraseBlock;
  virtual int EraseBlock(uint32_t block, const uint32_t dieblk[4], const uint32_t phys[4]);
  // Schemes whose data lies on some sockets only (BBMDisturbBlankCheck) are asked per block which sockets a
  // blank check covers: a one-block window of the algorithm's own (null when the scheme does not ask), and the
  // sockets of a block: 0 none (the block is passed over), 0xF all (always without the window), else those,
  // the others parked.
  uint8_t* BlankSelectionWindow(ImagePageInfo& info);
  uint8_t BlankSelectionPark(ImagePageInfo& info, uint32_t block);
  // Sockets that have data: mode 0 one buffer for all, else one per socket (0xFF: all active ones).
  uint8_t CheckDutlife(int mode, uint8_t* const data[4]);

  // Blocks the scheme wants programmed first go back to the host's selection.
  virtual void PreProgVeriBlocksFlagRestore();
  // Logical block to physical blocks per socket (phys may be null), die-relative blocks and dies.
  virtual bool BlockNumTranslate(uint32_t log, uint32_t* phys, uint32_t* dieblk, int* die);
  // The walk of the block operations over [first, end): blocks the host has not selected (kind) are passed over,
  // a stop request ends it with 1; each block is translated and handed, per die that holds it and once that die
  // is selected, to block_fn; its nonzero answer ends the walk with fail. before_die (optional) runs before each
  // die switch with the die and the sockets' dies; its nonzero answer ends the walk with fail as well. gate
  // (optional) picks a block's sockets first, as BlankSelectionPark does: 0 passes the block over, and sockets it
  // parked are enabled again after the block.
  using BlockFn = std::function<int(uint32_t block, const uint32_t* dieblk, const uint32_t* phys)>;
  using DieFn = std::function<int(unsigned die, const int* die_of_socket)>;
  using GateFn = std::function<uint8_t(uint32_t block)>;
  int WalkSelectedBlocks(uint32_t kind, uint32_t first, uint32_t end, int fail, const BlockFn& block_fn,
                         const DieFn& before_die = nullptr, const GateFn& gate = nullptr);

  // Device access: die selection, socket parking, address and command cycles, resets, busy polling.
  virtual int MisCompare(DEV_OP_E op, uint8_t mask, uint32_t address, uint16_t data);
  virtual bool CheckDieExist(int die, const int* die_of_socket);
  virtual int SwitchToDie(int die, const int* die_of_socket);
  bool SetDutsState(uint32_t wanted);
  void EnableDutsExcept(int skip, const bool flags[4]);
  int BlkAddSet(uint8_t cmd, bool repeat, uint32_t report_blk, const uint32_t blocks[4], uint32_t page, int polls,
                bool row_only);
  int BlkAddSet(uint8_t cmd, bool repeat, uint32_t log_blk, uint32_t page, int polls, bool row_only);
  static uint32_t DeviceAddrCompute(uint32_t block, uint32_t page) { return block << 12 | page; }
  int ResetDevice();
  int ResetDie();
  int BusyWait(int polls, DEV_OP_E op, uint32_t address, bool report);
  // Up to polls reads of the gang port's flags until one is 0 (then true), a spin after each other read, and the
  // status command again before the spin when the device asks for it; *flags is the last read (unchanged when none).
  bool PollStatus(uint32_t polls, uint32_t spin, uint16_t* flags);
  static uint16_t GetSocketEnumFromWord(uint16_t socket) { return socket <= 4 ? socket : 0; }
  void GetDutsValue(uint16_t values[4]);

  // Initial bad-block detection into a table of one byte per device block (bit i: bad on socket i).
  virtual int GetBBMarkPages(int block);
  virtual int GetRealBBMarkPage(int block, int index);
  int BadBlockMemUpdate(uint8_t* table);
  // The scheme's own detection styles: its table pages, or pages it judges itself.
  void ScanTablePages(const std::function<int(uint32_t)>& id_check);
  void ScanCheckedPages(const std::function<int(uint32_t)>& id_check);
  // Read command, address, confirm and busy wait of one page; 1 when the page could not be opened.
  // mask_interrupts: AlgFlags bit 30 keeps interrupts off from the address to the confirm (verify).
  int OpenPageForRead(uint32_t block, const uint32_t dieblk[4], uint32_t page, bool mask_interrupts = false);
  uint16_t SpecialBBmarkCompare(const uint16_t* table);
  uint8_t QueryExpOnChipECCState(int block);
  void SetChipECC(uint8_t state) { m_ChipECCState = state; }
  bool IsBlockBad(unsigned dut, uint32_t block);
  void AddNewBadBlocksToTable(uint8_t* table);
  int PageProgramDut(unsigned dut, uint32_t block, const uint32_t dieblk[4], uint32_t page, const uint8_t* data,
                     uint32_t words);
  void DisableAllDutsExcept(unsigned dut, bool disabled[4]);
  void PageProgramGang(const uint8_t* data, uint32_t words);

  // A command with the address cycles of one page (column given) on every socket.
  void CommandWithAddress(uint8_t cmd, const uint32_t blocks[4], uint32_t page, uint32_t column, bool row_only);
  // READ ID with its one address cycle 0x00.
  void ReadIdCycle();
  // Sockets whose ID bytes being output differ: the manufacturer code, or else the device code (in *expected).
  uint16_t IdMismatch(uint16_t* expected);
  // Appends "1, ".."4, " for the sockets in the mask, socket 4 first.
  static void AppendSocketList(char* text, size_t size, uint16_t sockets);
  // One command cycle on every enabled socket; chip enable of the selected die.
  void CommandCycle(uint8_t cmd);
  void CeHigh();  // chip enable of the selected die, inactive
  void CeLow();   // active

 protected:
  struct ImageSizes {
    uint64_t v1, v2, v3, v4, v5;
  };
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParams& params, bool use8bit_marking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, const StdNandParamsPins& params,
          NAND_OTP_Info* otp, NandDieInfo* dies, const ImageSizes& sizes, bool use8bit_marking);
  StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, const StdNandParamsPins& params,
          NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type, const ImageSizes& sizes,
          bool use8bit_marking);

  // Configuration the constructors reject (552); NULL when acceptable.
  static const char* PinsConfigError(const DEVPARMS* parms, const StdNandParamsPins& params);
  static const char* ObsoleteConfigError(const DEVPARMS* parms);
  static void RaiseConfigError(const char* message);

  template <class... Args>
  static StdNand* Make(Args&&... args);
  void CopyPinsParams(const StdNandParamsPins& params);
  void FinishConstruction(NAND_OTP_Info* otp, NandDieInfo* dies, const ImageSizes& sizes, bool use8bit_marking);
  void CtorInit();

 public:
  BadBlockMgr* m_bb_mgr_p;
  NANDHardwareAPI* m_nand_api_p;
  uint32_t m_AleStyle;
  uint32_t m_DevBlocks;
  uint32_t m_ImgBlocks;
  uint32_t m_BlkBadMax;
  uint64_t m_DieAvailStart;
  uint64_t m_DieDataStart;
  uint64_t m_WholeAvailSize;
  uint64_t m_DieAvailEnd;
  uint64_t m_DieDataEnd;
  uint64_t m_BlkOffset;
  NAND_OTP_Info* m_otp_info_p;
  uint32_t m_PagesPerBlk;
  uint32_t m_MainSize;
  uint32_t m_SpareSize;
  uint32_t m_PageWords;
  uint32_t m_PageBytes;
  uint32_t m_read_timeout;
  uint32_t m_ResetTimeout;
  uint32_t m_WaitStates;
  uint32_t m_ErrBitsAllowed;
  PIN_NAME_E m_pinCE;
  PIN_NAME_E m_pinWE;
  PIN_NAME_E m_pinOE;
  PIN_NAME_E m_pinALE;
  PIN_NAME_E m_pinCLE;
  PIN_NAME_E m_pinSE;
  const char* m_BBParamName;
  uint16_t m_DataCompMask;
  uint16_t m_ReadyBitMask;
  uint8_t m_DataWidth;
  uint8_t m_BadBlkmarkOffset;
  uint16_t m_BBMarkCompMask;
  uint8_t m_VerifyPageStep;
  bool m_bUse8BitBadBlockMarking;
  bool m_bLegacyAdapter;
  bool m_bCheckBBMarkInDataFile;
  bool m_bSchemeReady;
  bool m_bInitialized;  // the last Initialize ran to its end
  bool m_bVerifyAfterProg;
  bool m_bResetBeforeProg;
  bool m_bResetBeforeRead;
  bool m_bForceOTPBlankCheck;
  bool m_bReadDone;
  bool m_bProgramPassed;
  bool m_bSmProgOutstanding;  // a sequence-machine program whose result is not collected yet
  uint32_t m_PendingProgAddr;  // block << 12 | page of the last page a program was started on
  uint8_t* m_PrimaryBadBlockInfo_p;
  uint8_t* m_SecondaryBadBlockInfo_p;
  bool m_bPrimaryScanned;  // a power-up ran to its end since Initialize: the primary table holds its scan
  volatile uint16_t* m_SktDataReg[4];
  int m_MarkBadResult;
  int* m_MarkBadCounts;
  uint32_t** m_MarkBadLists;
  uint8_t* m_MarkBuf;
  int m_MarkPages;
  uint8_t* m_PowerUpBBInfo_p;
  uint32_t m_DisabledDuts;
  NandDieInfo* m_die_info_p;
  uint8_t m_State;
  uint32_t m_BBHandlingType;
  bool m_bFill00InitialBB;
  uint8_t* m_pPageFreeStatus;
  uint16_t* m_pBlockLastFreeSpaceBgnPage;
  bool m_bSkipFreePages;
  bool m_bSkipLastFreeSpace;
  uint32_t m_uSdelayBusyPoll;
  BB_MARK_STYLE_E m_BBMarkStyle;
  uint32_t m_BBDetection;
  uint8_t* m_pPreProgFlags;
  uint8_t m_ChipECCState;
  bool m_bNoSafetyIDCheck;
  bool m_bOwnDieInfo;  // m_die_info_p is the one-die default table made by Initialize (ordinary heap)
};

// Compare codes of the mark positions for 16-bit devices with a main area below 1024 words.
extern uint16_t default_BBmark_16bitsmallpage[33];

// Writes back and invalidates the data cache over a range (nothing in the module calls it).
void _FLUSH_CACHE(uintptr_t address, uint32_t length);
