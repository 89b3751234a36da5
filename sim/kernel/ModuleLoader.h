// Loads a load module: checks its configuration record (section .lmcon), opens it as a shared object and
// binds its entry points.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/OseTypes.h"
#include "platform/PlatformPorts.h"

namespace sim {

class SimKernel;

constexpr size_t kLmConfigurationSize = 4164;  // 0x44 bytes of header + 0x1000 of settings text
constexpr uint32_t kLmConfigurationMagic = 0x2BAD4ADA;
constexpr uint32_t kLmSettingsAreaSize = 0x1000;
constexpr size_t kLmSettingsOffset = 0x44;
extern const char* const kLmConfigurationSection;  // ".lmcon"
extern const char* const kLmConfigurationTitle;    // "OSE load module"
// The settings every record carries, in this order.
extern const char* const kLmSettingKeys[8];

struct LmSetting {
  std::string key;
  std::string value;
};

struct LmConfiguration {
  uint32_t record_address = 0;  // the word at 0x14: the record's own address once relocated
  std::string settings_text;
  std::vector<LmSetting> settings;  // in record order

  const std::string* Find(const std::string& key) const;  // nullptr when absent
  const std::string& MainName() const;                    // OSE_LM_MAIN_NAME
};

// Checks a configuration record (the bytes of .lmcon) and parses its settings.
bool ParseLmConfiguration(const std::vector<uint8_t>& record, LmConfiguration* config, std::string* error);

class LoadedModule {
 public:
  using AttachFn = void (*)(platform::KernelPort*, platform::HardwarePort*);
  using MainFn = void (*)();

  // nullptr (with *error set) when the file is no acceptable load module.
  static std::unique_ptr<LoadedModule> Load(const std::string& path, std::string* error);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::string& Path() const { return m_path; }
  const LmConfiguration& Configuration() const { return m_config; }
  const std::vector<LmSetting>& Settings() const { return m_config.settings; }
  const std::string& MainName() const { return m_config.MainName(); }

  // Binds the module's platform layer; call before StartMain.
  void AttachPlatform(platform::KernelPort* kernel, platform::HardwarePort* hardware);
  // Creates the module's main process (named MainName()) running lm_alg_main. Throws std::logic_error when
  // AttachPlatform has not been called.
  PROCESS StartMain(SimKernel& kernel);

 private:
  LoadedModule() = default;

  std::string m_path;
  LmConfiguration m_config;
  void* m_handle = nullptr;
  AttachFn m_attach = nullptr;
  MainFn m_main = nullptr;
  bool m_attached = false;
};

}  // namespace sim
