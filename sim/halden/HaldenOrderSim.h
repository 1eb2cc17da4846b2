// The simulated instrument's answers to the orders on the bulk pipe: the
// same answers the driver's simulation mode gives, sent as the device
// sends them (without the three trailer words the host adds itself).
#pragma once

#include <mutex>

#include "HaldenSimDevice.h"
#include "zeb_test.h"

namespace haldensim {

class CHaldenOrderSim {
 public:
  CHaldenOrderSim();

  // The order model for CHaldenSimDevice::SetOrderModel or a script's
  // fallback; it refers to this object, which must outlive its use.
  TOrderModel Model();
  THaldenAnswers Answer(const THaldenBlock& order);
  // The follow-up model for CHaldenSimDevice::SetFollowUpModel: after a
  // scope update of an asynchronous scope setup, the next result each time.
  TFollowUpModel FollowUps();
  THaldenAnswers Next();

  // The answer of the cable order (word 0 = N, then N words).
  void SetCableAnswer(const std::vector<uint16_t>& words);

 private:
  // The answer to the last order, under m_lock.
  std::vector<uint16_t> Result();

  std::mutex m_lock;
  CZEbTEST m_test;
  bool m_asyncScope = false;
  bool m_streaming = false;
};

}  // namespace haldensim
