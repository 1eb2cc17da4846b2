// The physical side of the Morvik driver: the device standing for one
// module, shared by the xm virtual devices that name its endpoint, and its
// TCP request connection; the module's firmware flash.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ChannelUsers.h"
#include "Connection.h"
#include "Device.h"
#include "GDIMutex.h"

class CGdiLog;
class CVD5000_xm;

#pragma pack(push, 1)
// The init data of module 5000: the module's IPv4 address, first octet
// first, and its TCP port in host order.
struct T_XM_INIT_DATA {
  uint8_t ucIpAddress[4];
  uint16_t usPort;
};
#pragma pack(pop)
static_assert(sizeof(T_XM_INIT_DATA) == 6);

// The module's factory default endpoint: GDI_MORVIK_ENDPOINT ("a.b.c.d:port",
// read at each call), else 127.0.0.1:55555. False when the setting cannot
// be read: there is then no default endpoint (endpoint is left zero), and
// its value is in setting when given.
bool GetMorvikDefaultEndpoint(T_XM_INIT_DATA& endpoint, std::string* setting = nullptr);
// Whether the init data leaves the address or the port to the default.
bool NeedsMorvikDefaultEndpoint(const T_XM_INIT_DATA& initData);
// Says in the log (with the trace label) and in one line on standard error
// that GDI_MORVIK_ENDPOINT holds a value that is not an endpoint, and the
// form it takes; the connection that needed it is refused.
void ReportMalformedMorvikEndpoint(CGdiLog* log, const char* label, const std::string& setting);

// "Morvik_Device@TCP/IP4: a.b.c.d:port"; "Morvik_Device@" without init data.
std::string MorvikDeviceName(const T_XM_INIT_DATA* initData);

#pragma pack(push, 1)
// What the TCP extension's open takes: the module's endpoint, a second
// address (filled only for the factory default endpoint) and fixed values.
struct T_XM_OPEN_RECORD {
  uint8_t address[4];
  uint16_t port;
  uint8_t secondAddress[4];
  uint16_t secondPort;
  uint32_t value1;
  uint32_t value2;
  uint32_t value3;
  uint8_t flag;
  uint8_t spare[3];
};
#pragma pack(pop)
static_assert(sizeof(T_XM_OPEN_RECORD) == 28);

class CMorvik_CommandConnection : public CConnection {
 public:
  CMorvik_CommandConnection(const char* name, uint32_t connectId, CDevice* device, uint32_t value);
  ~CMorvik_CommandConnection() override;
  int16_t OnOpened(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnReopened(bool opened, CCommTask* task, EXE_ERROR* record) override {
    return OnOpened(opened, task, record);
  }
  int16_t OnClosing(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  virtual int16_t HookA(CCommTask*, EXE_ERROR*) { return 0; }
  virtual int16_t HookB(CCommTask*, EXE_ERROR*) { return 0; }

  // The device it opened ("SOCK<n>") and the record it opened it with.
  const std::string& GetOpenedDeviceName() const { return m_DeviceName; }
  T_XM_OPEN_RECORD GetOpenRecord() const;
};

class CMorvik_UpdateConnection : public CConnection {
 public:
  CMorvik_UpdateConnection(const char* name, uint32_t connectId, CDevice* device, uint32_t value);
  ~CMorvik_UpdateConnection() override;
  int16_t OnOpened(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t OnReopened(bool opened, CCommTask* task, EXE_ERROR* record) override {
    return OnOpened(opened, task, record);
  }
  int16_t OnClosing(bool, CCommTask*, EXE_ERROR*) override { return 0; }
  virtual int16_t HookA(CCommTask*, EXE_ERROR*) { return 0; }
  virtual int16_t HookB(CCommTask*, EXE_ERROR*) { return 0; }

  // Flashes the module's firmware of the required version through the
  // flash extension: initiate, open "FlashProgram", look up and run
  // "ExecuteFlashProgram", then always close and conclude. The first failing
  // step's code (a failed flash: -32752), else 0.
  int16_t StartFlashProgram(CCommTask* task, EXE_ERROR* record, uint16_t requiredVersion);

  // The log lines of the flash; the device's log when null.
  void SetLog(CGdiLog* log) { m_pLog = log; }

 private:
  CGdiLog* m_pLog = nullptr;
};

// What the xm virtual devices on one module share of its one TCP stream.
// The request mutex lets one exchange run at a time and the response mutex
// one reader read at a time, whichever virtual device it serves, so that a
// reply reaches the exchange that asked for it and no message is split
// between two readers; a reply that one reader read for another is held
// here for its own reader. The listen read has one turn: the pass that has
// it reads the module's events for every virtual device that listens.
class CMorvikStream {
 public:
  CMorvikStream();
  ~CMorvikStream();
  CMorvikStream(const CMorvikStream&) = delete;
  CMorvikStream& operator=(const CMorvikStream&) = delete;

  CGDIMutex& requestMutex() { return m_RequestMutex; }
  CGDIMutex& responseMutex() { return m_ResponseMutex; }

  // The held reply (under the response mutex): its buffer, null or with
  // word 0 (Len) 0 when nothing is held; the size of the buffer; and the
  // number of replies held so far, by which a reader knows its own.
  uint8_t* m_pResponseBuffer = nullptr;
  uint32_t m_ResponseBufferSize = 0;
  uint32_t m_HeldCount = 0;

  // Bytes read off the stream beyond what their reader asked for, which the
  // next reads take first (under the response mutex): one read of the
  // connection brings a scope packet's header and body, and often the next
  // packets, where each piece cost a read of its own. A reader never gets
  // more than it asked for, so messages are framed as before.
  static constexpr uint32_t kAheadBytes = 64 * 1024;
  // Up to want bytes of what was read ahead into out; the count.
  uint32_t takeAhead(uint8_t* out, uint32_t want);
  uint32_t aheadBytes() const { return m_AheadEnd - m_AheadBegin; }
  // Room for a read when nothing is held (kAheadBytes), null without
  // memory; fillAhead(n) takes the n bytes read into it.
  uint8_t* aheadRoom();
  void fillAhead(uint32_t n);
  // Forgets what was read ahead: a reopened connection starts afresh.
  void dropAhead() { m_AheadBegin = m_AheadEnd = 0; }

  // The turn of the listen read, for the pass of vd; false when another
  // pass has it.
  bool takeListenTurn(CVD5000_xm* vd);
  void giveListenTurn();
  // Whose pass has the turn, or null.
  CVD5000_xm* listening() const { return m_pListening.load(); }

  // The virtual devices that take the module's events.
  void addListener(CVD5000_xm* vd);
  // Out of the list; returns once no hand-over that began before has the
  // virtual device any more (or after waitMs).
  void removeListener(CVD5000_xm* vd, uint32_t waitMs);
  // Each listener in turn, vd included when it is none; f(listener).
  template <class F>
  void forEachListener(CVD5000_xm* vd, F&& f) {
    CChannelUse use(m_HandOvers);
    // Few virtual devices share a module: the list is copied without an
    // allocation for each event.
    constexpr size_t kRoom = 8;
    CVD5000_xm* room[kRoom];
    std::vector<CVD5000_xm*> more;
    CVD5000_xm* const* listeners = room;
    size_t count = 0;
    {
      std::lock_guard<std::mutex> guard(m_ListenerLock);
      count = m_Listeners.size();
      if (count <= kRoom) {
        std::copy(m_Listeners.begin(), m_Listeners.end(), room);
      } else {
        more = m_Listeners;
        listeners = more.data();
      }
    }
    bool listed = false;
    for (size_t i = 0; i < count; ++i) {
      listed = listed || listeners[i] == vd;
      f(listeners[i]);
    }
    if (!listed) f(vd);
  }

 private:
  CGDIMutex m_RequestMutex;
  CGDIMutex m_ResponseMutex;
  uint8_t* m_pAhead = nullptr;
  uint32_t m_AheadBegin = 0;
  uint32_t m_AheadEnd = 0;
  std::mutex m_TurnLock;
  std::atomic<CVD5000_xm*> m_pListening{nullptr};
  std::mutex m_ListenerLock;
  std::vector<CVD5000_xm*> m_Listeners;
  // The hand-overs of events in progress, which a leaving listener waits
  // for.
  CChannelUsers m_HandOvers;
};

class CMorvik_Device : public CDevice {
 public:
  CMorvik_Device(const char* deviceName, CGDIError* errorObject);
  ~CMorvik_Device() override;

  // Opens the request connection "RequestConnection" to the endpoint of the
  // init data on the TCP device "SOCK<id + 1>"; a zero address or port is
  // replaced by the factory default's (written back into the init data).
  int16_t _CreateConnection(CVD* vd, void* initData, uint32_t connectId, CConnection** connection,
                            CCommTask* task, EXE_ERROR* record) override;
  // Closes, concludes and deletes the connection; always 0.
  int16_t _DeleteConnection(uint32_t connectId, CConnection* connection, CCommTask* task,
                            EXE_ERROR* record) override;
  int16_t OnIODeviceComplete(CCommTask*, EXE_ERROR*) override { return 0; }
  int16_t DriverHookB(CCommTask*, EXE_ERROR*) override { return 0; }
  // Module 5000 only, any number of virtual devices.
  bool CanAttachVD(CVD* vd) override;

  // The log of the virtual device that works with the device now (the one
  // that made the connection, or the one that deletes it), else a static
  // fallback log.
  CGdiLog& GetLog();
  void SetLog(CGdiLog* log) { m_pLog = log; }
  // A virtual device that stops using the device takes its log back.
  void ReleaseLog(CGdiLog* log) {
    CGdiLog* held = log;
    m_pLog.compare_exchange_strong(held, nullptr);
  }

  CMorvikStream& getStream() { return m_Stream; }

 private:
  std::atomic<CGdiLog*> m_pLog{nullptr};
  CMorvikStream m_Stream;
};
