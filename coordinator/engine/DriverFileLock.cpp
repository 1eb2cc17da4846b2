/*
 * Turns a driver name into an identity string and keeps, per identity, one record with a
 * re-entrant lock and a count of running deletions. CDriverFileLock takes the lock for its own
 * lifetime, while CDriverFiles moves or awaits the count. Lock and count are independent: a
 * deletion can begin while another thread holds the lock. One mutex guards the records and one
 * condition variable serves both kinds of waiter, so a woken thread looks its record up again. A
 * BeginDeletion without an EndDeletion for the same identity leaves waiters of that file blocked.
 */
#include "DriverFileLock.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "EngineTestPoint.h"
#include "EngineText.h"
#include "LockOrder/LockOrder.h"

using enginetext::Text;

namespace {

// The prefix keeps a text identity from ever equalling one made by ByFile, which starts with
// "file:".
std::string ByText(const STRING& driverFile) {
  return std::string("name:") + Text(driverFile);
}

// Empty when there is no such file.
std::string ByFile(const char* path) {
  struct stat file {};
  if (path == nullptr || path[0] == '\0' || stat(path, &file) != 0) {
    return {};
  }
  // Device 2049 and inode 77 give "file:2049:77". stat follows symbolic links, so a link and its
  // target get the same text.
  return "file:" + std::to_string(static_cast<uintmax_t>(file.st_dev)) + ":" +
         std::to_string(static_cast<uintmax_t>(file.st_ino));
}

// What runs on each file: its lock (holder and depth) and the deletions
// of its driver objects; a file with neither is not kept.
class CFiles {
 public:
  void Take(const std::string& file) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_lock);
    TFile* held = Find(file);
    if (held != nullptr && held->depth != 0 && held->owner == self) {
      ++held->depth;
      return;
    }
    // The mutex is dropped while the test point runs, so the record may be freed or moved
    // meanwhile. From here on held is stale, and the wait looks the file up afresh before it
    // sleeps.
    if (held != nullptr && held->depth != 0) {
      guard.unlock();
      EngineTestPoint(eTestPointDriverFileWaits, const_cast<char*>(file.c_str()));
      guard.lock();
      m_changed.wait(guard, [&] {
        const TFile* now = Find(file);
        return now == nullptr || now->depth == 0;
      });
    }
    // The last release may have erased the record, so it is made again if need be; one kept for
    // its deletions is reused.
    TFile& taken = Entry(file);
    taken.owner = self;
    taken.depth = 1;
  }

  void Release(const std::string& file) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      TFile* held = Find(file);
      // Only the outermost release frees the lock: depth 2 becomes 1 and returns, depth 1 becomes
      // 0 and goes on. The caller must be the holder, as the owner is not compared.
      if (held == nullptr || held->depth == 0 || --held->depth != 0) {
        return;
      }
      held->owner = std::thread::id();
      Forget(file);
    }
    // Waiters for different files and for both conditions share the variable; waking just one
    // could pick a thread that still has to wait.
    m_changed.notify_all();
  }

  void BeginDeletion(const std::string& file) {
    std::lock_guard<std::mutex> guard(m_lock);
    // A count rather than a flag, so overlapping deletions of one file end when the last of them
    // does.
    ++Entry(file).deletions;
  }

  void EndDeletion(const std::string& file) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      TFile* running = Find(file);
      if (running == nullptr || running->deletions == 0) {
        return;
      }
      --running->deletions;
      Forget(file);
    }
    m_changed.notify_all();
  }

  bool IsDeletionRunning(const std::string& file) {
    std::lock_guard<std::mutex> guard(m_lock);
    const TFile* running = Find(file);
    return running != nullptr && running->deletions != 0;
  }

  // Nothing is held on return: a new deletion may begin at once, unless the caller's own lock
  // prevents it.
  void AwaitDeletions(const std::string& file) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait(guard, [&] {
      const TFile* running = Find(file);
      return running == nullptr || running->deletions == 0;
    });
  }

 private:
  struct TFile {
    std::string file;
    std::thread::id owner;
    uint32_t depth = 0;
    uint32_t deletions = 0;
  };

  // Call with m_lock held. The pointer is good until the next Entry or Forget, which may move the
  // elements of the vector.
  TFile* Find(const std::string& file) {
    const auto found =
        std::find_if(m_files.begin(), m_files.end(), [&](const TFile& each) { return each.file == file; });
    return found != m_files.end() ? &*found : nullptr;
  }
  TFile& Entry(const std::string& file) {
    TFile* found = Find(file);
    if (found != nullptr) {
      return *found;
    }
    m_files.push_back(TFile{file, std::thread::id(), 0, 0});
    return m_files.back();
  }
  // Must follow the change of depth or deletions, since a record with either still above zero
  // stays.
  void Forget(const std::string& file) {
    m_files.erase(std::remove_if(m_files.begin(), m_files.end(),
                                 [&](const TFile& each) {
                                   return each.file == file && each.depth == 0 && each.deletions == 0;
                                 }),
                  m_files.end());
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<TFile> m_files;
};

// Never destroyed: unloads and deletions run also while the library
// unloads.
CFiles& Files() {
  static CFiles* const files = new CFiles();
  return *files;
}

}  // namespace

std::string LoadedDriverFileIdentity(void* library, const STRING& driverFile) {
  struct link_map* map = nullptr;
  // Asks the loader which path it really opened. An empty path makes ByFile return nothing, and
  // the name decides instead.
  if (library != nullptr && dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
    const std::string file = ByFile(map->l_name);
    if (!file.empty()) {
      return file;
    }
  }
  return DriverFileIdentity(driverFile);
}

std::string DriverFileIdentity(const STRING& driverFile) {
  const std::string name = Text(driverFile);
  if (name.find('/') != std::string::npos) {
    const std::string file = ByFile(name.c_str());
    return file.empty() ? ByText(driverFile) : file;
  }
  if (name.empty()) {
    return ByText(driverFile);
  }
  // As the loader searches it (GDIDRIVER::LoadDriver): as given, then as
  // lib<stem>.so. Only asked whether it is loaded: nothing is loaded here.
  std::string stem = name;
  // "drv.dll" and "drv.so" both give the stem "drv" and the second candidate "libdrv.so". A name
  // that is nothing but an ending is left whole.
  for (const std::string end : {".dll", ".so"}) {
    if (stem.size() > end.size() && stem.compare(stem.size() - end.size(), end.size(), end) == 0) {
      stem.resize(stem.size() - end.size());
      break;
    }
  }
  for (const std::string& candidate : {name, "lib" + stem + ".so"}) {
    // RTLD_NOLOAD still adds a reference when it finds the library, hence the dlclose below. The
    // path is read before that, as the link map belongs to the loader.
    void* loaded = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (loaded != nullptr) {
      struct link_map* map = nullptr;
      const std::string file =
          dlinfo(loaded, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr ? ByFile(map->l_name) : std::string();
      dlclose(loaded);
      if (!file.empty()) {
        return file;
      }
    }
  }
  return ByText(driverFile);
}

// For the lock-order check a file's lock is the node of its identity; its
// holder takes it again at once.
CDriverFileLock::CDriverFileLock(const STRING& driverFile) : m_File(DriverFileIdentity(driverFile)) {
  const char* node = nullptr;
  if constexpr (lockorder::kOn) {
    node = lockorder::NamedLock("driver file lock of " + m_File);
    lockorder::Name(node, node, "driver file lock");
  }
  lockorder::Wait(node, node, lockorder::TMode::kExclusive, lockorder::kRecursive);
  Files().Take(m_File);
  lockorder::Acquired(node, node, lockorder::TMode::kExclusive);
}

// Releases the identity stored at construction. Working it out again could give another one: a
// bare name changes from its text to its file once the library is loaded.
CDriverFileLock::~CDriverFileLock() {
  if constexpr (lockorder::kOn) {
    lockorder::Released(lockorder::NamedLock("driver file lock of " + m_File));
  }
  Files().Release(m_File);
}

// For the lock-order check the deleting thread holds the deletion of the
// file's driver from its beginning to its end, and a wait for its end
// waits for that.
namespace {
const char* DeletionNode(const std::string& file) {
  const char* node = lockorder::NamedLock("deletion of the driver of " + file);
  lockorder::Name(node, node, "deletion of a driver");
  return node;
}
}  // namespace

void CDriverFiles::BeginDeletion(const std::string& file) {
  Files().BeginDeletion(file);
  if constexpr (lockorder::kOn) {
    const char* node = DeletionNode(file);
    lockorder::Acquired(node, node, lockorder::TMode::kExclusive);
  }
}

void CDriverFiles::EndDeletion(const std::string& file) {
  if constexpr (lockorder::kOn) {
    lockorder::Released(DeletionNode(file));
  }
  Files().EndDeletion(file);
}

bool CDriverFiles::IsDeletionRunning(const std::string& file) {
  return Files().IsDeletionRunning(file);
}

// A thread between its own BeginDeletion and EndDeletion of this file must not call this, as it
// would wait for itself.
void CDriverFiles::AwaitDeletions(const std::string& file, int32_t testPoint) {
  EngineTestPoint(testPoint, const_cast<char*>(file.c_str()));
  if constexpr (lockorder::kOn) {
    const char* node = DeletionNode(file);
    lockorder::Wait(node, node, lockorder::TMode::kExclusive);
  }
  Files().AwaitDeletions(file);
}
