// The top object of the Halden instrument layer: the instrument parts, the
// device object with the device status block, the API mutex, open and close
// of the device, calibration, self test, cable check, and the device events
// forwarded to the virtual device that owns the layer.
#pragma once

#include <cstdint>

#include "GDIMutex.h"
#include "zeb_dev.h"
#include "zeb_multi.h"

// Calibration modes.
enum : int32_t {
  ZEB_CAL_INVALID = 0, ZEB_CAL_ZECO = 1, ZEB_CAL_RES = 3, ZEB_CAL_R10 = 4, ZEB_CAL_URD = 5, ZEB_CAL_URD_AC = 6,
  ZEB_CAL_CUR = 7, ZEB_CAL_CUR_AC = 8, ZEB_CAL_CUR_SCOPE = 9, ZEB_CAL_CUR2 = 10, ZEB_CAL_CUR2_AC = 11,
  ZEB_CAL_CUR2_SCOPE = 12, ZEB_CAL_DSO1 = 13, ZEB_CAL_DSO1_AC = 14, ZEB_CAL_DSO2 = 15, ZEB_CAL_DSO2_AC = 16,
  ZEB_CAL_INLINE = 17, ZEB_CAL_INLINE_AC = 18, ZEB_CAL_CUR3 = 19, ZEB_CAL_CUR3_AC = 20, ZEB_CAL_CUR4 = 21,
  ZEB_CAL_CUR4_AC = 22, ZEB_CAL_CUR3_SCOPE = 34, ZEB_CAL_CUR4_SCOPE = 35,
};

struct ZEB_CALI {
  int32_t calMode;
  int32_t channel;  // input channel 1..4 of the current calibrations
};

// Which cables and sensors the device finds plugged in, in the order the
// cable order's answer gives them; the ninth field is 1 when the record
// is valid.
struct ZeCableInfo {
  uint32_t field[9];
};

// What the layer tells the virtual device that owns it.
class IZelibOwner {
 public:
  virtual ~IZelibOwner() = default;
  virtual int16_t onTaster(const UsbDeviceState& state) = 0;
  virtual int16_t onCalib(const UsbDeviceState& state) = 0;
  virtual int16_t onDataLost(const UsbDeviceState& state) = 0;
  virtual int16_t setDeviceStatus(int32_t state) = 0;
  // With true the next channel setups are sent in full.
  virtual int16_t resetConnectorSettings(bool all) = 0;
};

// The device's input sockets and their places on the device picture.
struct ZeConnector {
  const char* name;
  int16_t x;
  int16_t y;
};

class CZelibConnector {
 public:
  static const ZeConnector* getConnectorTable(int32_t& count);
  // The entry of exactly this name, null for null or an unknown name.
  static const ZeConnector* getConnector(const char* name);
};

class CZelib : public CZEbDMM, public IGdiUsbOwner {
 public:
  explicit CZelib(IZelibOwner* owner);
  ~CZelib() override;
  CZelib(const CZelib&) = delete;
  CZelib& operator=(const CZelib&) = delete;

  int16_t ZEbInitZECO(int32_t realDevice);
  int16_t ZEbOpenZECO(int32_t realDevice) override;
  int16_t ZEbCloseZECO() override;
  int16_t ResetAll();
  int16_t ZEbCalibrateZECO(const ZEB_CALI* cali);
  int16_t ZEbSelfTest(uint16_t (&result)[3]);
  int16_t ZEbCableZECO(ZeCableInfo* info);
  // 3 multi, 2 scope, 1 multimeter, 0 none.
  int32_t getActiveInstrument() const;
  bool ZeIsOpen() override;

  void onTaster(const UsbDeviceState& state) override;
  void onCalib(const UsbDeviceState& state) override;
  void onDataLost(const UsbDeviceState& state) override;
  void setDeviceStatus(int32_t state) override;

  CZEbSCOPE& getScope() { return m_Scope; }
  CZEbMULTI& getMulti() { return m_Multi; }
  CZEbREMOTE& getRemote() { return m_Remote; }
  CZebDev& getDev() { return m_Dev; }
  ZeDeviceStatus& getStatus() { return *m_pStatus; }
  CGDIMutex& getApiMutex() { return m_ApiMutex; }

 private:
  CZEbSCOPE m_Scope;
  CZEbMULTI m_Multi;
  CZEbREMOTE m_Remote;
  CZebDev m_Dev;
  CGDIMutex m_ApiMutex;
  IZelibOwner* m_pOwner;
};
