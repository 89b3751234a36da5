// A file mapped into memory: its pages come in as they are read and can be let go again, so that reading a
// large file keeps little of it resident. The mapping is private: a write lands in a copy of the page, never
// in the file, and is lost when the page is let go.
#pragma once
#include <cstdint>
#include <string>

namespace sim {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { Close(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // A regular, non-empty file; false with a one-line message otherwise.
  bool Open(const std::string& path, std::string* error);
  void Close();
  bool IsOpen() const { return m_data != nullptr; }
  uint8_t* Data() const { return m_data; }
  uint64_t Size() const { return m_size; }
  // Lets go of the memory of the whole pages inside [offset, offset + bytes); they read from the file again.
  void Release(uint64_t offset, uint64_t bytes) const;

 private:
  uint8_t* m_data = nullptr;
  uint64_t m_size = 0;
};

}  // namespace sim
