#include "TestTraceViewer.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

constexpr uint8_t kHello = 2;
constexpr uint8_t kRegistration = 3;
constexpr uint8_t kHalted = 5;
constexpr uint8_t kHaltAfterRegistration = 0x10;

// Unless GDI_JNI_TEST_VIEWER is 0, serves the socket named by GDI_TRACE_SOCKET, or one in a private folder
// that it names there. On the hello it asks the client to halt after every
// new registration; each halt it answers by setting the registered module's
// mask to all bits and resuming, so that the module's version line, and
// from then on every trace line of the module, reaches the viewer.
class CTestTraceViewer {
 public:
  CTestTraceViewer() {
    // A benchmark measures the binding as it runs without a viewer.
    const char* wanted = ::getenv("GDI_JNI_TEST_VIEWER");
    if (wanted != nullptr && std::string(wanted) == "0") {
      return;
    }
    const char* configured = ::getenv("GDI_TRACE_SOCKET");
    std::string path;
    if (configured != nullptr && *configured != '\0') {
      path = configured;
    } else {
      char folder[] = "/tmp/gdi-jni-XXXXXX";
      if (::mkdtemp(folder) == nullptr) {
        return;
      }
      m_folder = folder;
      path = m_folder + "/ksvTrace";
      ::setenv("GDI_TRACE_SOCKET", path.c_str(), 1);
    }
    m_viewer = std::make_unique<TraceViewerSim>(path, false);
    if (m_viewer->IsListening()) {
      m_driver = std::thread([this] { Drive(); });
    }
  }

  ~CTestTraceViewer() {
    m_stop.store(true);
    if (m_driver.joinable()) {
      m_driver.join();
    }
    const std::string path = m_viewer ? m_viewer->Path() : std::string();
    m_viewer.reset();
    if (!m_folder.empty()) {
      ::unlink(path.c_str());
      ::rmdir(m_folder.c_str());
    }
  }

  TraceViewerSim* Viewer() { return m_viewer && m_viewer->IsListening() ? m_viewer.get() : nullptr; }

 private:
  void Drive() {
    size_t seen = 0;
    uint64_t lastModule = 0;
    while (!m_stop.load()) {
      m_viewer->WaitUntil(
          [&](const std::vector<TraceViewerSim::Record>& records) { return records.size() > seen; }, 200);
      const std::vector<TraceViewerSim::Record> records = m_viewer->Records();
      for (; seen < records.size(); ++seen) {
        const TraceViewerSim::Record& record = records[seen];
        if (record.type == kHello) {
          m_viewer->SetMode(kHaltAfterRegistration);
          m_viewer->Resume();
        } else if (record.type == kRegistration) {
          lastModule = TraceViewerSim::DecodeRegistration(record).moduleId;
        } else if (record.type == kHalted) {
          if (lastModule != 0) {
            m_viewer->SetMask(lastModule, 0xFFFFFFFFu);
          }
          m_viewer->Resume();
        }
      }
    }
  }

  std::string m_folder;
  std::unique_ptr<TraceViewerSim> m_viewer;
  std::thread m_driver;
  std::atomic<bool> m_stop{false};
};

// Built before the objects of default priority of this library, among them
// the binding's registration of its trace modules.
__attribute__((init_priority(101))) CTestTraceViewer g_viewer;

}  // namespace

namespace jnitest {

TraceViewerSim* TestViewer() {
  return g_viewer.Viewer();
}

bool WaitForMessage(size_t from, const std::string& className, const std::string& functionName,
                    const std::string& text) {
  TraceViewerSim* viewer = TestViewer();
  if (viewer == nullptr) {
    return false;
  }
  // Records only grow: each look goes on from where the last one ended.
  size_t next = from;
  return viewer->WaitUntil([&](const std::vector<TraceViewerSim::Record>& records) {
    for (; next < records.size(); ++next) {
      if (records[next].type != 1) {
        continue;
      }
      const TraceViewerSim::Message message = TraceViewerSim::DecodeMessage(records[next]);
      if ((className.empty() || message.className == className) &&
          (functionName.empty() || message.functionName == functionName) &&
          (text.empty() || message.text == text)) {
        return true;
      }
    }
    return false;
  });
}

}  // namespace jnitest
