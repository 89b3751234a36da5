// The catalogue of every scheme the module carries: number, display name and source, against the registry.
// A scheme added, removed or renamed on one side only fails here.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "bbm/BBRegistry.h"

namespace bbm_catalogue_test {

struct Entry {
  std::string name;
  std::string source;
  bool operator==(const Entry& o) const { return name == o.name && source == o.source; }
};

std::ostream& operator<<(std::ostream& os, const Entry& e) { return os << "\"" << e.name << "\" " << e.source; }

const std::map<uint32_t, Entry>& Catalogue() {
  static const std::map<uint32_t, Entry> catalogue = {
      {0, {"None", "bbm/BBMgr_None.cpp"}},
      {1, {"Skip Bad Blocks", "bbm/BBMgr_Skip.cpp"}},
      {181, {"Skip with Atmel BBM Largepage", "bbm/BBMgr_Skip_Atmel_Largepage.cpp"}},
      {21, {"1000 Logical Block Skip", "bbm/skip/BBMgr_1000_Logical_Block_Skip.cpp"}},
      {54, {"1000 Logical Block Skip 2.0", "bbm/skip/BBMgr_1000_Logical_Block_Skip_2.cpp"}},
      {53, {"Techsonic Mode4 style", "bbm/skip/BBMgr_MODE4.cpp"}},
      {72, {"Techsonic Mode5 style", "bbm/skip/BBMgr_MODE5.cpp"}},
      {60, {"Skip with Specail Bad Block Mark", "bbm/skip/BBMgr_Skip_BBMark.cpp"}},
      {150, {"Magellan Navigation large blocks", "bbm/skip/BBMgr_Magellan_Nav_Skip.cpp"}},
      {94, {"Skip with Required Good Blocks", "bbm/skip/BBMgr_Skip_RGB.cpp"}},
      {88, {"Skip_Inventec", "bbm/skip/BBMgr_Skip_Inventec.cpp"}},
      {107, {"Skip Bad Blocks within PrivateArea", "bbm/skip/BBMgr_Skip_PrivateArea.cpp"}},
      {23, {"Thales Navigation Skip", "bbm/skip/BBMgr_Thales_Nav_Skip.cpp"}},
      {209, {"Block 0 Only", "bbm/skip/BBMgr_Block0Only.cpp"}},
      {98, {"Skip Bad Blocks for MLC", "bbm/skip/BBMgr_Skip_MLC.cpp"}},
      {138, {"Skip bad blocks MLC2", "bbm/skip/BBMgr_Skip_MLC2.cpp"}},
      {176, {"Skip bad blocks MLC4", "bbm/skip/BBMgr_Skip_MLC4.cpp"}},
      {186, {"Skip bad blocks MLC5", "bbm/skip/BBMgr_Skip_MLC5.cpp"}},
      {139, {"Skip bad blocks MLC3", "bbm/skip/BBMgr_Skip_MLC3.cpp"}},
      {197, {"Skip_iMX51_2Kpage", "bbm/skip/BBMgr_Skip_iMX51_2Kpage.cpp"}},
      {84, {"Skip with DPS", "bbm/skip/BBMgr_Skip_DPS.cpp"}},
      {134, {"Skip_MX31", "bbm/skip/BBMgr_Skip_MX31.cpp"}},
      {177, {"Skip_MX51", "bbm/skip/BBMgr_Skip_MX51.cpp"}},
      {51, {"Voicemate2", "bbm/skip/BBMgr_Voicemate2.cpp"}},
      {65, {"Voicemate2", "bbm/skip/BBMgr_Voicemate2_1_27.cpp"}},
      {6, {"Qualcomm MSM6100 style", "bbm/partition/BBMgr_Qualcomm.cpp"}},
      {26, {"Qualcomm Multiple Partition style", "bbm/partition/BBMgr_QualcommMPF.cpp"}},
      {116, {"Generic Multiple Partition", "bbm/partition/BBMgr_GenericMPF.cpp"}},
      {114, {"X-Loader Skip", "bbm/partition/BBMgr_X-Loader_Skip.cpp"}},
      {129, {"NFC MPF", "bbm/partition/BBMgr_NFC_ECC_Multiple_Partition.cpp"}},
      {136, {"Infinion Multiple Partitions style", "bbm/partition/BBMgr_InfinionMPF.cpp"}},
      {105, {"Marvell File System", "bbm/partition/BBMgr_Marvell.cpp"}},
      {153, {"Multiple Parition Skip for MLC", "bbm/partition/BBMgr_SkipMPF_MLC.cpp"}},
      {140, {"BBM_ReadBack", "bbm/skip/BBMgr_ReadBack.cpp"}},
      {39, {"Skip PalmOne", "bbm/skip/BBMgr_Skip_PalmOne.cpp"}},
      {93, {"Palm MultiPartition", "bbm/skip/BBMgr_Palm_MultiPartition.cpp"}},
      {203, {"Mixed style Multiple Partition", "bbm/skip/BBMgr_PhoenixSkipType.cpp"}},
      {127, {"PAN No Map style", "bbm/skip/BBMgr_PAN_No_Map.cpp"}},
      {169, {"PAN No Map Config style", "bbm/skip/BBMgr_PAN_No_Map_Config.cpp"}},
      {115, {"Qualcomm Multiple Partition v2.1", "bbm/partition/BBMgr_QualcommMPF_21.cpp"}},
      {9, {"Qualcomm MSM6100 EFS style", "bbm/partition/BBMgr_QualcommEFS.cpp"}},
      {56, {"Qualcomm MSM6280 EFS style", "bbm/partition/BBMgr_Qualcomm6280EFS.cpp"}},
      {43, {"Qualcomm MSM EFS Skip", "bbm/partition/BBMgr_QualcommSkipEFS.cpp"}},
      {66, {"Skip with Partition style", "bbm/partition/BBMgr_Skip_Partition.cpp"}},
      {120, {"Skip with Partition style", "bbm/partition/BBMgr_Skip_Partition_OMAP_boot.cpp"}},
      {149, {"Skip with Partition style", "bbm/partition/BBMgr_Skip_Partition_NO_OMAP_boot.cpp"}},
      {33, {"Samsung GBBM2", "bbm/samsung/BBMgr_GBBM2.cpp"}},
      {28, {"Samsung GBBM2_UPCB", "bbm/samsung/BBMgr_GBBM2_UPCB.cpp"}},
      {76, {"Datalight FlashFX Pro 3.0", "bbm/filesystem/BBMgr_Datalight_v3.cpp"}},
      {108, {"Monahans BBM", "bbm/filesystem/BBMgr_Monahans.cpp"}},
      {160, {"Multi-Partition w NFC an BBT", "bbm/partition/BBMgr_NFC_GMPF_LinBBT.cpp"}},
      {173, {"Generic MPF NFC_IMX_ECC & BBT", "bbm/partition/BBMgr_GMPF_NFC_IMX_ECC_BBT.cpp"}},
      {190, {"Harman Multiple Partition style", "bbm/partition/BBMgr_HarmanMPF.cpp"}},
      {217, {"Qualcomm Multiple Partition style", "bbm/partition/BBMgr_Skip_MPF_OMAP.cpp"}},
      {221, {"Harman Multiple Partition V2 style", "bbm/partition/BBMgr_HarmanMPF_V2.cpp"}},
      {86, {"BroadCom XOR Remapping", "bbm/partition/BBMgr_BH200_Broadcom.cpp"}},
      {182, {"NComputing L300 0.4", "bbm/partition/BBMgr_NC_L300_04.cpp"}},
      {99, {"MTK File Trans format", "bbm/partition/BBMgr_MTK.cpp"}},
      {157, {"MTK NAND FDM 4.5", "bbm/partition/BBMgr_MTK_FDM45.cpp"}},
      {156, {"Mixed style Multiple Partition", "bbm/partition/BBMgr_MixedStyleMPF.cpp"}},
      {111, {"Samsung PocketMory Filesystem", "bbm/samsung/BBMgr_SAM_PocketMory.cpp"}},
      {178, {"MTK WCT/SE2/CS5 Style", "bbm/partition/BBMgr_MTK_WCT.cpp"}},
      {219, {"QMP with Special BB Mark", "bbm/partition/BBMgr_QMPwithSpecialBBM.cpp"}},
      {215, {"Skip with Partition V21 style", "bbm/partition/BBMgr_Skip_Partition_V21.cpp"}},
      {148, {"WSP NAND Training", "bbm/partition/BBMgr_MTK_WSP.cpp"}},
      {213, {"MTK_MTD_MP", "bbm/partition/BBMgr_MTK_MTD_MP.cpp"}},
      {95, {"GBBM v2.2 for SMD Image Format", "bbm/samsung/BBMgr_GBBM22_SMDImageFormat.cpp"}},
      {112, {"AMAX GBBM v2.2", "bbm/samsung/BBMgr_GBBM22_AMAX.cpp"}},
      {77, {"Samsung GBBM2.2 For PIA File", "bbm/samsung/BBMgr_GBBM2_PIA_RFS121.cpp"}},
      {220, {"Generic MPF NFC_IMX35_ECC & BBT", "bbm/partition/BBMgr_GMPF_NFC_IMX35_BBT.cpp"}},
      {184, {"Multiple Partition Uboot", "bbm/partition/BBMgr_MPF_Uboot.cpp"}},
      {183, {"Skip in Partitions with Table", "bbm/partition/BBMgr_Skip_Partition_Table.cpp"}},
      {206, {"Datalight FlashFX Pro 3.3", "bbm/filesystem/BBMgr_Datalight_v33.cpp"}},
      {208, {"FlashFX Pro 3.3 with BCM5892", "bbm/filesystem/BBMgr_Datalight_v33_BCM5892.cpp"}},
      {11, {"File System style", "bbm/filesystem/BBMgr_FS.cpp"}},
      {214, {"MTK_MTD_MP", "bbm/filesystem/BBMgr_TD_HIFFS.cpp"}},
      {152, {"BBM ICERA", "bbm/filesystem/BBMgr_ICERA.cpp"}},
      {222, {"Lexmark RBA style", "bbm/filesystem/BBMgr_Lexmark_RBA.cpp"}},
      {201, {"Monahans with AtmelECC", "bbm/filesystem/BBMgr_Monahans_AtmelECC.cpp"}},
      {192, {"Skip With Monahans ECC", "bbm/filesystem/BBMgr_Skip_Monahans_ECC.cpp"}},
      {174, {"Motorola NAND", "bbm/filesystem/BBMgr_Motorola_NAND.cpp"}},
      {166, {"Skip HCC EFFS", "bbm/filesystem/BBMgr_Skip_HCC_EFFS.cpp"}},
      {146, {"EMP File System for SDKR2A", "bbm/filesystem/BBMgr_EMP_SDKR2A.cpp"}},
      {210, {"Datalight FlashFX Pro 4.1", "bbm/filesystem/BBMgr_Datalight_v41.cpp"}},
      {212, {"FlashFX Pro 4.1 with OMAP", "bbm/filesystem/BBMgr_Datalight_v41_OMAP.cpp"}},
      {142, {"FlashFX Pro 3.0 with MarvelECC", "bbm/filesystem/BBMgr_Datalight_v3_MVECC.cpp"}},
      {141, {"TI X-Loader and FFX3.0", "bbm/filesystem/BBMgr_TI_XL_FFX3.cpp"}},
      {172, {"XSR with ADI solution", "bbm/samsung/BBMgr_ADI_XSR.cpp"}},
      {16, {"Samsung Windows CE style", "bbm/samsung/BBMgr_SamMS.cpp"}},
  };
  return catalogue;
}

// The registry's entries whose source lies in the module (the test binary registers schemes of its own).
std::map<uint32_t, Entry> ModuleSchemes() {
  std::map<uint32_t, Entry> out;
  const BBSchemeRegistry& reg = BBSchemeRegistry::Global();
  for (int i = 0; i < reg.Count(); ++i) {
    const char* name = nullptr;
    const char* source = nullptr;
    uint32_t id = 0;
    if (!BBSchemeQueryId(reg.Entry(i), &id) || !BBSchemeQueryName(reg.Entry(i), &name) ||
        !BBSchemeQueryFile(reg.Entry(i), &source)) {
      ADD_FAILURE() << "entry " << i << " does not answer";
      continue;
    }
    if (std::string(source).rfind("bbm/", 0) != 0) continue;
    EXPECT_EQ(out.count(id), 0u) << "identifier " << id << " registered twice";
    out[id] = Entry{name, source};
  }
  return out;
}

TEST(SchemeCatalogue, TheRegistryHoldsExactlyTheCataloguedSchemes) {
  const std::map<uint32_t, Entry> registered = ModuleSchemes();
  for (const auto& c : Catalogue()) {
    auto it = registered.find(c.first);
    if (it == registered.end()) {
      ADD_FAILURE() << "scheme " << c.first << " " << c.second << " is catalogued but not registered";
      continue;
    }
    EXPECT_EQ(it->second, c.second) << "scheme " << c.first;
  }
  for (const auto& r : registered)
    EXPECT_EQ(Catalogue().count(r.first), 1u) << "scheme " << r.first << " " << r.second << " is not catalogued";
  // Counted from the registry: a scheme added to both needs no count changed here.
  EXPECT_EQ(registered.size(), Catalogue().size());
}

}  // namespace bbm_catalogue_test
