// The threads of this process as the kernel lists them: their number, and
// waits until threads that were joined are off the list.
//
// A joined thread stays listed for a moment after it has woken its joiner
// (the kernel takes it off the list once it has finished leaving), so a
// count taken right after a join may still count it. A test that counts
// threads after a join first waits until the joined threads are off the
// list, and then checks the count exactly: a thread left behind is still
// running and never leaves the list, so the wait gives up after its limit
// and the exact count fails.
#pragma once

#include <dirent.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "WaitUntil.h"

namespace gditest {

// A joined thread leaves the list within moments; a machine under load may
// take much longer to run the thread's last steps.
inline constexpr std::chrono::seconds kThreadLeavesListPatience{60};

inline size_t ProcessThreadCount() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// The kernel's id of the calling thread.
inline pid_t CurrentKernelThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

inline bool IsThreadListed(pid_t thread) {
  const std::string path = "/proc/self/task/" + std::to_string(thread);
  return access(path.c_str(), F_OK) == 0;
}

// How many listed threads carry the name (pthread_setname_np's, at most
// 15 characters).
inline size_t ThreadsNamed(const char* name) {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
      if (FILE* file = std::fopen(path.c_str(), "r")) {
        char comm[32] = {};
        if (std::fgets(comm, sizeof comm, file) != nullptr) {
          comm[std::strcspn(comm, "\n")] = '\0';
          if (std::strcmp(comm, name) == 0) ++count;
        }
        std::fclose(file);
      }
    }
    closedir(dir);
  }
  return count;
}

// True once none of the threads is listed; false when one still is after
// the limit.
inline bool WaitUntilUnlisted(const std::vector<pid_t>& threads,
                              std::chrono::seconds limit = kThreadLeavesListPatience) {
  return WaitUntil(
      [&] {
        for (pid_t thread : threads) {
          if (thread != 0 && IsThreadListed(thread)) return false;
        }
        return true;
      },
      limit);
}

// True once no listed thread carries the name (threads a component joined
// itself, known by the name it gave them); false when one still does after
// the limit.
inline bool WaitUntilNoThreadNamed(const char* name, std::chrono::seconds limit = kThreadLeavesListPatience) {
  return WaitUntil([&] { return ThreadsNamed(name) == 0; }, limit);
}

// Runs body on a thread of its own, joins it and waits until the kernel no
// longer lists it: true when it left the list.
template <class Body>
bool RunOnAThreadUntilUnlisted(Body body) {
  pid_t id = 0;
  std::thread thread([&] {
    id = CurrentKernelThreadId();
    body();
  });
  thread.join();
  return WaitUntilUnlisted({id});
}

}  // namespace gditest
