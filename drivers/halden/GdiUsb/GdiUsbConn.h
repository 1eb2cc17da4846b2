// The base of the Halden USB link's connections: one communication type of
// the adapter's USB extension, one channel on it, the two transfer-buffer
// mutexes and the initiate and open statuses the upper layers poll.
#pragma once

#include <atomic>
#include <mutex>
#include <cstdint>
#include <string>

#include "GDIMutex.h"
#include "GDITypes.h"
#include "PA_API4.h"
#include "UsbExtension.h"

class CGdiUsb;
class IGdiUsbOwner;

// A block that did not arrive as expected.
inline constexpr int16_t ZEBERR_STOP = -32454;
// A null buffer of the caller.
inline constexpr int16_t HALDEN_ERR_NULL_BUFFER = -999;

class CGdiUsbConn : public CPA_API4_3 {
 public:
  explicit CGdiUsbConn(const char* typeName);
  ~CGdiUsbConn() override;
  CGdiUsbConn(const CGdiUsbConn&) = delete;
  CGdiUsbConn& operator=(const CGdiUsbConn&) = delete;

  // Opens the channel of this connection's kind on the device of that
  // symbolic name.
  virtual int16_t open(const char* channelName) = 0;

  // Concludes, then binds the communication type; -32759 when it cannot.
  int16_t initiate(CGdiUsb* parent);
  // Closes, then opens a channel with the record (its extension handle is
  // filled in here); -32759 when it cannot, the initiate status without a
  // communication type.
  int16_t open(PA_OPEN_PARAMS& record);
  // The adapter's io_close result (0 when nothing was open).
  int16_t close();
  // Closes and ends the communication type: the close result when it
  // failed, else io_conclude's.
  int16_t conclude();

  int16_t getInitiateStatus() const { return m_InitiateStatus.load(); }
  int16_t getOpenStatus() const { return m_OpenStatus.load(); }
  int16_t getChannelHandle() const { return m_hChannel.load(); }
  IGdiUsbOwner* getOwner() const;
  CGdiUsb* getParent() const { return m_pParent; }
  std::string getTypeName() const { return m_TypeName; }
  std::string getChannelName() const;

 protected:
  CGdiUsb* m_pParent = nullptr;
  std::string m_TypeName;
  std::string m_ChannelName;  // under m_NameLock
  mutable std::mutex m_NameLock;
  CGDIMutex m_ReadMutex;
  CGDIMutex m_WriteMutex;
  std::atomic<int16_t> m_hExtension{0};
  std::atomic<int16_t> m_hChannel{0};
  std::atomic<int16_t> m_InitiateStatus{GDIERROR_RUN_CONEC_ERR};
  std::atomic<int16_t> m_OpenStatus{GDIERROR_RUN_CONEC_ERR};
};

// A line of the USB protocol module.
#define HALDEN_USB_LOG(level, ...) HALDEN_LOG(HLOG_PROTO, level, __VA_ARGS__)
