// The simulated instrument's answers to the orders on the bulk pipe: the
// same answers the driver's simulation mode gives, sent as the device
// sends them (without the three trailer words the host adds itself). A
// running scope measurement streams: asynchronous, it sends a frame per
// nVal samples at its sample rate until the host orders anew or stops it
// (the host orders again only after a frame marked completed, which this
// instrument never sends); answered busy, it sends its frame once it has
// one.
#pragma once

#include <mutex>
#include <vector>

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
  // The stream model for CHaldenSimDevice::SetStreamModel, on the same
  // terms as Model.
  TStreamModel StreamModel();
  // Every how many milliseconds the instrument answers the order again
  // unasked (0: not at all).
  uint32_t StreamPeriod(const THaldenBlock& order, const THaldenAnswers& answers);

  // The answer of the cable order (word 0 = N, then N words).
  void SetCableAnswer(const std::vector<uint16_t>& words);

 private:
  std::mutex m_lock;
  CZEbTEST m_test;
  // The scope's load order as the updates left it (empty after a reset).
  std::vector<uint16_t> m_scopeLoad;
};

}  // namespace haldensim
