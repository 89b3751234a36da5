#include "ZrAlgorithm.h"

#include "FlashAlg.h"
#include "FlashAlg64.h"
#include "framework/LM_Phapi.h"
#include "platform/Kernel.h"

ZrAlgorithm::ZrAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E api_type)
    : m_prog_api_p(nullptr),
      m_dev_parms_p(parms),
      m_dev_pins_p(pins),
      m_algo_type(type),
      m_api_type(api_type),
      m_base_addrs(),
      m_cmp_value_reg_p(nullptr),
      m_cmp_mask_reg_p(nullptr) {
  dbgprintf("ZrAlgorithm Constructed\n");
}

ZrAlgorithm::ZrAlgorithm(DEVPARMS* parms, DEVPINS* pins) : ZrAlgorithm(parms, pins, ALGO_ZR, PROG_API_DEFAULT) {}

void ZrAlgorithm::ProgApiPtrSet(ProgAPI* api) {
  m_prog_api_p = api;
  if (APITypeGet() == PROG_API_FLASH) LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(api));
}

void ZrAlgorithm::Initialize() {
  if (m_prog_api_p == nullptr) return;
  FlashProgAPI* api = static_cast<FlashProgAPI*>(m_prog_api_p);
  uint32_t aux = api->AuxBaseAddrGet();
  uintptr_t gang = api->GangSktBaseAddrGet();
  m_cmp_value_reg_p = reinterpret_cast<volatile uint16_t*>(api->CompareValueAddrGet());
  m_cmp_mask_reg_p = reinterpret_cast<volatile uint16_t*>(api->CompareMaskAddrGet());
  for (BaseAddrPair& pair : m_base_addrs) {
    pair.aux = aux;
    pair.gang = gang;
  }
  dbgprintf("ZrAlgorithm Initialized\n");
}

DEVPARMS* ZrAlgorithm::GetDevParms() { return m_dev_parms_p; }
DEVPINS* ZrAlgorithm::GetDevPins() { return m_dev_pins_p; }
uint32_t ZrAlgorithm::AlgoTypeGet() { return m_algo_type; }
PROG_API_TYPE_E ZrAlgorithm::APITypeGet() { return static_cast<PROG_API_TYPE_E>(m_api_type); }

void ZrAlgorithm::PowerUp() {
  FlashProgAPI* api = static_cast<FlashProgAPI*>(m_prog_api_p);
  api->Supply1LevelSet(m_dev_parms_p->Supply1Level, 1);
  api->Supply2LevelSet(m_dev_parms_p->Supply2Level, 1);
  api->Supply3LevelSet(m_dev_parms_p->Supply3Level, 1);
}

void ZrAlgorithm::PowerDown() {
  FlashProgAPI* api = static_cast<FlashProgAPI*>(m_prog_api_p);
  api->Supply1LevelSet(0, 1);
  api->Supply2LevelSet(0, 1);
  api->Supply3LevelSet(0, 1);
}

void ZrAlgorithm::AlgorithmDestruct(ZrAlgorithm* algorithm) {
  if (algorithm == nullptr) return;
  uint32_t type_word = algorithm->AlgoTypeGet();
  switch (type_word & 0xFFFF) {
    case ALGO_TYPE_3:
    case ALGO_TYPE_4:
      delete static_cast<DeletableFlashAlg*>(static_cast<FlashAlg*>(algorithm));
      break;
    case ALGO_FLASH64:
    case ALGO_TYPE_8:
    case ALGO_TYPE_9: {
      FlashAlg64* object = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(algorithm));
      AlgImagePaging* paging = object;
      // The type word itself tells where the object lives (an override may mask bit 31 off).
      if (algorithm->m_algo_type & kAlgoTypeInPseudoHeap) {
        dbgprintf("ZrAlg Destruct: manual delete from LM_Phapi buffer\n");
        paging->~AlgImagePaging();
        LM_Phapi::AlignedBufFree(object);
      } else {
        delete paging;
      }
      break;
    }
    case ALGO_TYPE_6: {
      FlashAlg64* object = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(algorithm));
      AlgImagePaging* paging = object;
      delete paging;
      break;
    }
    default:
      break;
  }
}

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, ALGO_TYPE_E type, PROG_API_TYPE_E api_type)
    : ZrAlgorithm(parms, pins, type, api_type), m_flash_prog_api_p(nullptr), m_unused_words(), m_dev_sectors_p(sectors) {}

void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
  ZrAlgorithm::ProgApiPtrSet(api);
  m_flash_prog_api_p = static_cast<FlashProgAPI*>(api);
}

DEVSECTORS* FlashAlg::GetDevSectors() { return m_dev_sectors_p; }
uint32_t FlashAlg::GetNumSectors() { return m_dev_parms_p->NumSectors; }

FlashAlg64::~FlashAlg64() {}
