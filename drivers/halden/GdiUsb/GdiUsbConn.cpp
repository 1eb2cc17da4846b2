/*
 * Takes a connection through two nested stages: binding a communication type, then opening a
 * channel on it. The adapter returns a positive handle for each, and 0 in a handle field means
 * that nothing is held. Starting a stage first undoes what an earlier call left, and the two
 * status fields follow along for callers that poll them.
 */
#include "GdiUsbConn.h"

#include "GdiLog.h"
#include "GdiUsb.h"

CGdiUsbConn::CGdiUsbConn(const char* typeName)
    : CPA_API4_3("StdLog_PA"),
      m_TypeName(typeName != nullptr ? typeName : ""),
      m_ReadMutex(5000, "PA-Buffer-Mutex (read)"),
      m_WriteMutex(5000, "PA-Buffer-Mutex (write)") {}

// Derived parts are already destroyed here, so a class whose buffers a transfer may use must
// conclude in its own destructor, as CGdiUsbConnCommand does.
CGdiUsbConn::~CGdiUsbConn() {
  conclude();
}

IGdiUsbOwner* CGdiUsbConn::getOwner() const {
  return m_pParent != nullptr ? m_pParent->getOwner() : nullptr;
}

// Returns a copy made under the lock, since open may be replacing the name on another thread.
std::string CGdiUsbConn::getChannelName() const {
  std::lock_guard<std::mutex> guard(m_NameLock);
  return m_ChannelName;
}

int16_t CGdiUsbConn::initiate(CGdiUsb* parent) {
  conclude();
  m_pParent = parent;
  if (parent == nullptr) HALDEN_USB_LOG(HLOG_WARN, "Parent USB main object is zero : ignore");
  // Only a result above 0 is a handle. With 0 or a negative one, the adapter's code goes to the
  // log and the caller gets -32759.
  const int16_t r = io_initiate(USB_EXTENSION_MODULE, m_TypeName.c_str());
  if (r > 0) {
    m_hExtension = r;
    m_InitiateStatus = 0;
    return 0;
  }
  HALDEN_USB_LOG(HLOG_ERROR, "io_initiate failed (%d) on CT '%s': abort", r, m_TypeName.c_str());
  m_InitiateStatus = GDIERROR_RUN_CONEC_ERR;
  return GDIERROR_RUN_CONEC_ERR;
}

int16_t CGdiUsbConn::open(PA_OPEN_PARAMS& record) {
  // Comes before the initiate check, so a refused open leaves no earlier channel in use.
  close();
  {
    std::lock_guard<std::mutex> guard(m_NameLock);
    m_ChannelName = record.deviceName != nullptr ? record.deviceName : "";
  }
  if (m_InitiateStatus != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "Communication type not initialized (%d) on '%s' : abort", m_InitiateStatus.load(),
                   m_TypeName.c_str());
    return m_InitiateStatus;
  }
  record.extensionId = m_hExtension;
  const int16_t r = io_open(&record);
  if (r > 0) {
    m_hChannel = r;
    m_OpenStatus = 0;
    return 0;
  }
  HALDEN_USB_LOG(HLOG_ERROR, "io_open failed (%d) on '%s'::'%s' : abort", r, m_TypeName.c_str(),
                 getChannelName().c_str());
  m_OpenStatus = GDIERROR_RUN_CONEC_ERR;
  return GDIERROR_RUN_CONEC_ERR;
}

int16_t CGdiUsbConn::close() {
  int16_t r = 0;
  // Swapping the handle out lets just one of several callers close it, and a transfer loop that
  // loads m_hChannel anew finds 0.
  const int16_t channel = m_hChannel.exchange(0);
  m_OpenStatus = GDIERROR_RUN_CONEC_ERR;
  if (channel != 0) {
    r = io_close(channel);
    if (r != 0) {
      HALDEN_USB_LOG(HLOG_WARN, "io_close failed (%d) on '%s'::'%s' : abort", r, m_TypeName.c_str(),
                     getChannelName().c_str());
    }
  }
  return r;
}

int16_t CGdiUsbConn::conclude() {
  // The channel lives on the communication type, so it is closed first; a failure here does not
  // keep the type from being concluded.
  const int16_t closed = close();
  int16_t r = 0;
  const int16_t extension = m_hExtension.exchange(0);
  m_InitiateStatus = GDIERROR_RUN_CONEC_ERR;
  if (extension != 0) {
    r = io_conclude(extension);
    if (r != 0) HALDEN_USB_LOG(HLOG_ERROR, "io_conclude failed (%d) on CT '%s' : continue", r, m_TypeName.c_str());
  }
  return closed != 0 ? closed : r;
}
