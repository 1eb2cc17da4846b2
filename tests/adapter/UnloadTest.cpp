// Unloading the adapter ends what it still runs and frees what it still
// holds: this program loads its own copy with dlopen, leaves timers, objects,
// a debug channel and an I/O job behind, and unloads it. The leak checker of
// the sanitizer build checks what is left at exit.
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "PaTestControl.h"
#include "PlatformAdapter.h"

namespace {

int OpenFileCount() {
  int count = 0;
  if (DIR* directory = opendir("/proc/self/fd")) {
    while (readdir(directory) != nullptr) {
      ++count;
    }
    closedir(directory);
  }
  return count;
}

std::atomic<int> g_ticks{0};

int32_t OnTick(uint32_t, uint32_t*) {
  ++g_ticks;
  return 0;
}

// An extension whose reads wait until the connection is closed.
struct TBlockingDevice {
  std::mutex lock;
  std::condition_variable changed;
  bool closed = false;
  bool reading = false;
  bool readEnded = false;
  int completions = 0;
};

TBlockingDevice g_device;
int g_connectionToken = 0;

int16_t DeviceInitiate(void*, const char*, void** iface) {
  *iface = &g_connectionToken;
  return PA_OK;
}

int16_t DeviceOpen(void*, void*, const PA_OPEN_PARAMS*, void** connection) {
  *connection = &g_connectionToken;
  return PA_OK;
}

int16_t DeviceClose(void*, void*) {
  std::lock_guard<std::mutex> guard(g_device.lock);
  g_device.closed = true;
  g_device.changed.notify_all();
  return PA_OK;
}

int16_t DeviceRead(void*, void*, void*, uint32_t, PA_IO_RESULT* result, uint32_t) {
  std::unique_lock<std::mutex> lock(g_device.lock);
  g_device.reading = true;
  g_device.changed.notify_all();
  g_device.changed.wait(lock, [] { return g_device.closed; });
  g_device.readEnded = true;
  result->length = 0;
  return PA_ERR_CANCELED;
}

int32_t OnComplete(uint32_t, uint32_t*) {
  std::lock_guard<std::mutex> guard(g_device.lock);
  ++g_device.completions;
  return 0;
}

TEST(AdapterUnloadTest, UnloadingEndsTimersJobsAndChannels) {
  char directory[] = "/tmp/gdi_unload_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  int filesBefore = OpenFileCount();

  void* adapter = dlopen(WEXFORT44_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(adapter, nullptr) << dlerror();
  auto lookup = reinterpret_cast<PA_getFuncAddress>(dlsym(adapter, "getFuncAddress"));
  ASSERT_NE(lookup, nullptr);
  auto setTimer = reinterpret_cast<PA_os_setLPTimer>(lookup(0x404, "os_setLPTimer"));
  auto createSem = reinterpret_cast<PA_os_createSem>(lookup(0x404, "os_createSem"));
  auto createMutex = reinterpret_cast<PA_os_createMutex>(lookup(0x404, "os_createMutex"));
  auto waitMutex = reinterpret_cast<PA_os_waitMutex>(lookup(0x404, "os_waitMutex"));
  auto openDebug = reinterpret_cast<PA_os_openDebug>(lookup(0x404, "os_openDebug"));
  auto writeDebug = reinterpret_cast<PA_os_writeDebug>(lookup(0x404, "os_writeDebug"));
  auto allocate = reinterpret_cast<PA_os_allocate>(lookup(0x404, "os_allocate"));
  auto release = reinterpret_cast<PA_os_free>(lookup(0x404, "os_free"));
  auto initiate = reinterpret_cast<PA_io_initiate>(lookup(0x404, "io_initiate"));
  auto open = reinterpret_cast<PA_io_open>(lookup(0x404, "io_open"));
  auto read = reinterpret_cast<PA_io_read>(lookup(0x404, "io_read"));
  auto registerExtension =
      reinterpret_cast<int16_t (*)(const PA_TEST_EXTENSION*)>(dlsym(adapter, "pa_testRegisterExtension"));
  ASSERT_NE(registerExtension, nullptr);

  // Timers still running, one of them far from its first tick.
  ASSERT_NE(setTimer(OnTick, 1, 1, 0), 0u);
  ASSERT_NE(setTimer(OnTick, 3600000, 2, 0), 0u);
  while (g_ticks == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Objects nobody deleted.
  ASSERT_NE(createSem(3), 0u);
  uint32_t mutex = createMutex();
  ASSERT_EQ(waitMutex(mutex, 0), PA_OK);
  uint32_t channel = openDebug((std::string(directory) + "/left-open.log").c_str());
  ASSERT_NE(channel, 0u);
  ASSERT_EQ(writeDebug(channel, "still open at unload"), PA_OK);
  EXPECT_GT(OpenFileCount(), filesBefore);
  void* block = allocate(128);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(release(block), PA_OK);  // blocks belong to their callers, not to the adapter

  // An I/O job blocked inside an extension.
  PA_TEST_EXTENSION device{};
  device.size = sizeof(device);
  device.moduleName = "pa_blocking";
  device.initiate = DeviceInitiate;
  device.open = DeviceOpen;
  device.close = DeviceClose;
  device.read = DeviceRead;
  ASSERT_EQ(registerExtension(&device), PA_OK);
  int16_t extension = initiate("pa_blocking", "GDI_COM:3.0");
  ASSERT_GT(extension, 0);
  PA_OPEN_PARAMS params{};
  params.deviceName = "COM1";
  params.extensionId = extension;
  params.complete = OnComplete;
  int16_t connection = open(&params);
  ASSERT_GT(connection, 0);
  char buffer[4];
  ASSERT_EQ(read(connection, buffer, sizeof(buffer), nullptr, 5, PA_WAIT_FOREVER), PA_PENDING);
  {
    std::unique_lock<std::mutex> lock(g_device.lock);
    ASSERT_TRUE(g_device.changed.wait_for(lock, std::chrono::seconds(60), [] { return g_device.reading; }));
  }

  ASSERT_EQ(dlclose(adapter), 0);
  EXPECT_EQ(dlopen(WEXFORT44_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the adapter stayed loaded";

  int ticks = g_ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(g_ticks, ticks) << "a timer outlived the adapter";
  {
    std::lock_guard<std::mutex> guard(g_device.lock);
    EXPECT_TRUE(g_device.closed);
    EXPECT_TRUE(g_device.readEnded);
    EXPECT_EQ(g_device.completions, 0) << "nothing is reported to drivers during unload";
  }
  EXPECT_EQ(OpenFileCount(), filesBefore);
  std::string cleanup = std::string("rm -rf ") + directory;
  EXPECT_EQ(std::system(cleanup.c_str()), 0);
}

}  // namespace
