#include "sim/host/MappedFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "sim/hw/ChipStore.h"

namespace sim {

namespace {
// A whole-device image takes most of a 32-bit process's address space. The range of a large mapping stays reserved
// (no access, no memory) when its file is closed, so that the small mappings made in between cannot split it, and
// the next large file that fits is mapped into it. One range per process.
// The range is reserved at the size of a whole-device image at least, and in a 32-bit process as the process starts,
// before anything else can split its address space.
constexpr uint64_t kLargeMapping = uint64_t(256) << 20;
constexpr uint64_t kImageRange =
    uint64_t(NandGeometry::kBlocks) * NandGeometry::kPagesPerBlock * NandGeometry::kPageBytes;
struct Reservation {
  uint8_t* at = nullptr;
  size_t bytes = 0;
  bool in_use = false;
};
Reservation g_reservation;
std::mutex g_reservation_mutex;

// bytes of address space, no access and no memory; nullptr when there is no such range.
uint8_t* ReserveRange(size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

bool ReserveAtStart() {
  if (sizeof(void*) > 4 || kImageRange > SIZE_MAX) return false;
  uint8_t* at = ReserveRange(static_cast<size_t>(kImageRange));
  if (at != nullptr) g_reservation = Reservation{at, static_cast<size_t>(kImageRange), false};
  return at != nullptr;
}
const bool g_reserved_at_start = ReserveAtStart();

// The file's pages at a fixed place inside the reservation, or anywhere; nullptr when it cannot be mapped.
uint8_t* MapLarge(int fd, size_t bytes) {
  std::lock_guard<std::mutex> lock(g_reservation_mutex);
  Reservation& r = g_reservation;
  if (r.in_use) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
  }
  if (r.at != nullptr && bytes <= r.bytes) {
    void* p = ::mmap(r.at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
    if (p != MAP_FAILED) {
      r.in_use = true;
      return r.at;
    }
  }
  if (r.at != nullptr) ::munmap(r.at, r.bytes);
  r = Reservation{};
  const size_t range = uint64_t(bytes) < kImageRange && kImageRange <= SIZE_MAX ? static_cast<size_t>(kImageRange) : bytes;
  if (uint8_t* at = ReserveRange(range)) {
    void* p = ::mmap(at, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, fd, 0);
    if (p != MAP_FAILED) {
      r = Reservation{at, range, true};
      return r.at;
    }
    ::munmap(at, range);
  }
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  r = Reservation{static_cast<uint8_t*>(p), bytes, true};
  return r.at;
}

// False when data is not the reservation's: the caller unmaps it.
bool UnmapLarge(uint8_t* data, size_t bytes) {
  std::lock_guard<std::mutex> lock(g_reservation_mutex);
  Reservation& r = g_reservation;
  if (!r.in_use || data != r.at) return false;
  void* p = ::mmap(r.at, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (p == MAP_FAILED) {
    ::munmap(r.at, r.bytes);
    r = Reservation{};
    return true;
  }
  r.in_use = false;
  return true;
}
}  // namespace

bool MappedFile::Open(const std::string& path, std::string* error) {
  Close();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read '" + path + "': " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    problem = "it is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    problem = "it is not a regular file";
  } else if (st.st_size == 0) {
    problem = "it is empty";
  } else if (static_cast<uint64_t>(st.st_size) > SIZE_MAX) {
    problem = "it is larger than this process can map";
  }
  if (problem.empty()) {
    const size_t bytes = static_cast<size_t>(st.st_size);
    void* p = nullptr;
    if (uint64_t(bytes) >= kLargeMapping) {
      p = MapLarge(fd, bytes);
      if (p == nullptr) p = MAP_FAILED;
    } else {
      p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    }
    if (p == MAP_FAILED) {
      problem = std::string("cannot map it: ") + std::strerror(errno);
    } else {
      m_data = static_cast<uint8_t*>(p);
      m_size = static_cast<uint64_t>(st.st_size);
    }
  }
  ::close(fd);
  if (problem.empty()) return true;
  *error = "cannot read '" + path + "': " + problem;
  return false;
}

void MappedFile::Close() {
  if (m_data != nullptr && !UnmapLarge(m_data, static_cast<size_t>(m_size)))
    ::munmap(m_data, static_cast<size_t>(m_size));
  m_data = nullptr;
  m_size = 0;
}

void MappedFile::Release(uint64_t offset, uint64_t bytes) const {
  if (m_data == nullptr || offset >= m_size) return;
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t end = offset + bytes < m_size ? offset + bytes : m_size;
  const uint64_t first = (offset + page - 1) / page * page;
  // The file's last page may be partial: it counts as whole once the range reaches the end.
  const uint64_t last = end == m_size ? (end + page - 1) / page * page : end / page * page;
  if (first < last) ::madvise(m_data + first, static_cast<size_t>(last - first), MADV_DONTNEED);
}

}  // namespace sim
