#include "DriverFileLock.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineTestPoint.h"
#include "LockOrder/LockOrder.h"

namespace {

// The files whose lock a thread holds, with the thread and how often it
// took it.
class CDriverFiles {
 public:
  void Take(const std::string& file) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_lock);
    auto held = Find(file);
    if (held != m_files.end() && held->owner == self) {
      ++held->depth;
      return;
    }
    if (held != m_files.end()) {
      guard.unlock();
      EngineTestPoint(eTestPointDriverFileWaits, const_cast<char*>(file.c_str()));
      guard.lock();
      m_released.wait(guard, [&] { return Find(file) == m_files.end(); });
    }
    m_files.push_back(TFile{file, self, 1});
  }

  void Release(const std::string& file) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      auto held = Find(file);
      if (held == m_files.end() || --held->depth != 0) {
        return;
      }
      m_files.erase(held);
    }
    m_released.notify_all();
  }

 private:
  struct TFile {
    std::string name;
    std::thread::id owner;
    uint32_t depth;
  };

  std::vector<TFile>::iterator Find(const std::string& file) {
    return std::find_if(m_files.begin(), m_files.end(), [&](const TFile& each) { return each.name == file; });
  }

  std::mutex m_lock;
  std::condition_variable m_released;
  std::vector<TFile> m_files;
};

// Never destroyed: unloads run also while the library unloads.
CDriverFiles& DriverFiles() {
  static CDriverFiles* const files = new CDriverFiles();
  return *files;
}

}  // namespace

// For the lock-order check a file's lock is the node of its name; its
// holder takes it again at once.
CDriverFileLock::CDriverFileLock(const STRING& driverFile)
    : m_File(driverFile.AsCharPtr() != nullptr ? driverFile.AsCharPtr() : "") {
  const char* node = nullptr;
  if constexpr (lockorder::kOn) {
    node = lockorder::NamedLock("driver file lock of " + m_File);
  }
  lockorder::Wait(node, node, lockorder::TMode::kExclusive, lockorder::kRecursive);
  DriverFiles().Take(m_File);
  lockorder::Acquired(node, node, lockorder::TMode::kExclusive);
}

CDriverFileLock::~CDriverFileLock() {
  if constexpr (lockorder::kOn) {
    lockorder::Released(lockorder::NamedLock("driver file lock of " + m_File));
  }
  DriverFiles().Release(m_File);
}
