// The Halden USB link, its block transfers, control requests, status
// listener and stop handshake, against the simulated instrument.
#include "HaldenLinkFixture.h"

namespace haldentest {
namespace {

using Kind = TUsbRecord::EKind;

// The CLEAR_FEATURE(ENDPOINT_HALT) requests, by endpoint address.
std::vector<uint16_t> HaltsCleared(const std::vector<TUsbRecord>& controls) {
  std::vector<uint16_t> endpoints;
  for (const TUsbRecord& r : controls) {
    if (r.setup.requestType == 0x02 && r.setup.request == USB_REQ_CLEAR_FEATURE) endpoints.push_back(r.setup.index);
  }
  return endpoints;
}

TEST_F(HaldenLinkTest, OpeningClearsTheHaltsOfBothPipesAndConfiguresTheDevice) {
  Open();
  const std::vector<TUsbRecord> controls = Records(Kind::Control);
  EXPECT_EQ(HaltsCleared(controls), (std::vector<uint16_t>{0x82, 0x01, 0x83}));
  const std::vector<TUsbRecord> configurations = Records(Kind::SetConfiguration);
  ASSERT_EQ(configurations.size(), 2u);
  EXPECT_EQ(configurations[0].configuration, 0);
  EXPECT_EQ(configurations[1].configuration, 1);
  EXPECT_EQ(m_Link->getCtrl().getCfgStatusLen(), 1);
  EXPECT_TRUE(m_Link->getCtrl().isVersionValid());
  EXPECT_EQ(m_Link->getCtrl().getVersionFirst(), 2u);
  EXPECT_EQ(m_Link->checkOpen(), 0);

  // Known function, closed channel: the open status, no adapter call.
  ASSERT_EQ(m_Link->getCtrl()._USBExt_PermitKey(), 0);
  m_Link->getCtrl().close();
  const size_t before = m_Halden.Records().size();
  EXPECT_EQ(m_Link->getCtrl()._USBExt_PermitKey(), GDIERROR_RUN_CONEC_ERR);
  EXPECT_EQ(m_Halden.Records().size(), before);
}

TEST_F(HaldenLinkTest, TheFirstHaldenDeviceListedIsOpened) {
  struct TCase {
    std::vector<std::pair<const char*, uint16_t>> more;  // further devices: name, product id
    int16_t result;
    const char* message;
  } cases[] = {
      {{{"sim:other", 0x0999}}, 0, nullptr},
      {{{"sim:halden-2", HALDEN_USB_PRODUCT_ID}}, 0, "More than one device connected : using of first"},
  };
  for (const TCase& c : cases) {
    haldensim::CHaldenUsbSim bus;
    bus.AddDevice("sim:halden-1");
    for (const auto& [name, product] : c.more) bus.AddDevice(name, HALDEN_USB_VENDOR_ID, product);
    ASSERT_EQ(pa_testSetUsbBackend(&bus.Backend()), 0);
    {
      CTestLink link(nullptr, m_Recorder);
      ASSERT_EQ(link.ZeInit(), 0);
      ASSERT_EQ(link.getInfo().open("USB_Enumerator"), 0);
      EXPECT_EQ(link.getInfo().GetDeviceInfo().size(), c.more[0].second == HALDEN_USB_PRODUCT_ID ? 2u : 1u);
      EXPECT_EQ(link.ZeOpen(), c.result);
      EXPECT_EQ(link.getCommand().getChannelName(), "sim:halden-1");
    }
    EXPECT_EQ(pa_testSetUsbBackend(&m_Bus.Backend()), 0);
    if (c.message != nullptr) {
      EXPECT_EQ(CountLog("[ERROR]", c.message), 1u);
    }
  }
  // None attached.
  m_Halden.Unplug();
  ASSERT_EQ(m_Link->ZeInit(), 0);
  EXPECT_EQ(m_Link->ZeOpen(), GDIERROR_RUN_CONEC_ERR);
  EXPECT_EQ(CountLog("[ERROR]", "No device connected"), 1u);
  EXPECT_NE(m_Link->checkOpen(), 0);
}

TEST_F(HaldenLinkTest, BlocksAreNumberedFromEachOpenAndAcrossFailedWrites) {
  Open();
  const uint16_t empty[] = {0};
  const uint16_t order[] = {2, 0x0021, 0x000F};
  ASSERT_EQ(m_Link->ZeOrder(empty), 0);
  ASSERT_EQ(m_Link->ZeOrder(order), 0);
  std::vector<TUsbRecord> writes = Records(Kind::BulkOut);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].data, BlockBytes({0}, 0));
  EXPECT_EQ(writes[1].data, BlockBytes({2, 0x0021, 0x000F}, 1));

  // Five refusals: five attempts, then the link counts as lost; the number
  // was used up all the same.
  m_Halden.RefuseWrites(5);
  EXPECT_EQ(m_Link->getCommand().write(order), GDIERROR_RUN_IOERR_WRITE);
  m_Halden.RefuseWrites(5);
  EXPECT_EQ(m_Link->ZeOrder(order), GDIERROR_RUN_CONEC_ERR);
  m_Halden.RefuseWrites(1);
  EXPECT_EQ(m_Link->ZeOrder(order), 0);
  writes = Records(Kind::BulkOut);
  ASSERT_EQ(writes.size(), 2u + 5 + 5 + 2);
  EXPECT_EQ(std::count_if(writes.begin(), writes.end(), [](const TUsbRecord& r) { return r.code == PA_USB_TRY_AGAIN; }),
            11);
  EXPECT_EQ(writes.back().data, BlockBytes({2, 0x0021, 0x000F}, 4));
  EXPECT_EQ(m_Link->getCommand().write(nullptr), HALDEN_ERR_NULL_BUFFER);

  // The number wraps after 65535; the log stays quiet meanwhile.
  CGdiLog::getLogger(HLOG_PROTO)->setThreshold(HLOG_WARN);
  while (m_Link->getCommand().getBlockCounter() < 65537) ASSERT_EQ(m_Link->getCommand().write(empty), 0);
  writes = Records(Kind::BulkOut);
  EXPECT_EQ(writes[writes.size() - 2].data, BlockBytes({0}, 65535));
  EXPECT_EQ(writes.back().data, BlockBytes({0}, 0));

  // A new open starts at 0.
  ASSERT_EQ(m_Link->ZeOpen(), 0);
  ASSERT_EQ(m_Link->ZeOrder(empty), 0);
  EXPECT_EQ(Records(Kind::BulkOut).back().data, BlockBytes({0}, 0));
}

TEST_F(HaldenLinkTest, ResponsesAreReadWhole) {
  Open();
  CGdiUsbConnCommand& pipe = m_Link->getCommand();
  uint16_t response[12000];
  uint32_t received = 99;

  // Only the header: no words.
  m_Halden.QueueRawTransfer(BlockBytes({}));
  EXPECT_EQ(pipe.read(response, 3, &received), 0);
  EXPECT_EQ(received, 0u);

  // A chunk longer than expected is dropped, the next one read.
  m_Halden.QueueRawTransfer(BlockBytes({5, 1, 2, 3, 4, 5, 6, 7}));
  m_Halden.QueueAnswer({2, 0x1111, 0x2222});
  EXPECT_EQ(pipe.read(response, 6, &received), 0);
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(response[0], 2);
  EXPECT_EQ(response[2], 0x2222);

  // More than one chunk: the rest follows in the same call.
  std::vector<uint16_t> big(9997);
  big[0] = 9996;
  for (size_t i = 1; i < big.size(); ++i) big[i] = static_cast<uint16_t>(i);
  m_Halden.QueueAnswer(big);
  EXPECT_EQ(m_Link->ZeRead(response, 10000), 0);
  EXPECT_EQ(response[0], 9996);
  EXPECT_EQ(response[9996], 9996);

  // A short block: kept for the read of its length.
  m_Halden.ShortenNextAnswer(2);
  m_Halden.QueueAnswer({2, 7, 8});
  EXPECT_EQ(m_Link->ZeRead(response, 6), ZEBERR_STOP);
  EXPECT_EQ(pipe.getStoredCount(), 10u);
  EXPECT_EQ(pipe.read(response, 6, &received), ZEBERR_STOP);  // no adapter call
  EXPECT_EQ(pipe.read(response, 5, &received), 0);
  EXPECT_EQ(received, 2u);
  EXPECT_EQ(response[1], 7);

  // A missing buffer writes nothing.
  received = 42;
  EXPECT_EQ(pipe.read(nullptr, 6, &received), HALDEN_ERR_NULL_BUFFER);
  EXPECT_EQ(received, 42u);
}

TEST_F(HaldenLinkTest, AfterAnIncompleteResponseTheNextOrderIsAnsweredByItsOwnBlock) {
  Open();
  WaitForListener();
  struct TCase {
    const char* title;
    std::function<void(CHaldenSimDevice&)> fault;
    bool stop;  // a stop between the two orders, else the next order alone
  } const cases[] = {
      {"shortened", [](CHaldenSimDevice& d) { d.ShortenNextAnswer(2); }, false},
      {"split, its rest late",
       [](CHaldenSimDevice& d) { d.SplitNextAnswer(4, std::chrono::milliseconds(100)); }, false},
      {"shortened, then a stop", [](CHaldenSimDevice& d) { d.ShortenNextAnswer(2); }, true},
  };
  const uint16_t order[] = {1, 0x0022};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.title);
    m_Script.Answer(0x0022, {{2, 0x1111, 0x2222}});
    m_Script.Answer(0x0022, {{2, 0x3333, 0x4444}});
    c.fault(m_Halden);
    uint16_t response[3] = {};
    ASSERT_EQ(m_Link->ZeOrder(order), 0);
    EXPECT_EQ(m_Link->ZeRead(response, 6), ZEBERR_STOP);
    if (c.stop) {
      EXPECT_EQ(m_Link->ZeStop(), 0);
      EXPECT_EQ(m_Link->getCommand().getStoredCount(), 0u);
    }
    ASSERT_EQ(m_Link->ZeOrder(order), 0);
    EXPECT_EQ(m_Link->ZeRead(response, 6), 0);
    EXPECT_EQ(response[1], 0x3333);
    EXPECT_EQ(response[2], 0x4444);
    EXPECT_EQ(m_Link->getCommand().getStoredCount(), 0u);
  }
  // The pipe was cleared before the second order where no stop had.
  EXPECT_EQ(CountLog("[WARN ]", "last response incomplete : clear the pipe before the next order"), 2u);
}

TEST_F(HaldenLinkTest, ABlockThatFillsTheLastReadExactlyIsDeliveredWithoutAnEmptyPacket) {
  Open();
  // Blocks of whole read chunks, as the device sends them without the
  // empty packet that would end them; and one that is followed by it.
  struct TCase {
    uint32_t bytes;
    bool emptyPacket;
  } const cases[] = {{CGdiUsbConnCommand::kChunk, false},
                     {2 * CGdiUsbConnCommand::kChunk, false},
                     {CGdiUsbConnCommand::kChunk, true}};
  m_Halden.SetZeroLengthPackets(false);
  std::vector<uint16_t> response(2 * CGdiUsbConnCommand::kChunk / 2);
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + (c.emptyPacket ? " and an empty packet" : ""));
    const uint32_t words = c.bytes / 2;  // the header's 3 words included
    std::vector<uint16_t> block(words - 3);
    block[0] = static_cast<uint16_t>(block.size() - 1);
    for (size_t i = 1; i < block.size(); ++i) block[i] = static_cast<uint16_t>(i);
    m_Halden.QueueAnswer(block);
    if (c.emptyPacket) m_Halden.QueueRawTransfer({});
    EXPECT_EQ(ReadOrUnplug([&] { return m_Link->ZeRead(response.data(), words); }), 0);
    EXPECT_EQ(response[0], block[0]);
    EXPECT_EQ(response[block.size() - 1], block.back());
    // The next block is read whole: the empty packet ended nothing of it.
    m_Halden.QueueAnswer({2, 7, 8});
    EXPECT_EQ(ReadOrUnplug([&] { return m_Link->ZeRead(response.data(), 6); }), 0);
    EXPECT_EQ(response[1], 7);
  }
}

TEST_F(HaldenLinkTest, ClearDrainsOnlyAfterARead) {
  Open();
  const size_t before = m_Halden.Records().size();
  EXPECT_EQ(m_Link->getCommand().clear(), 0);
  EXPECT_EQ(m_Halden.Records().size(), before);
}

TEST_F(HaldenLinkTest, StatusMessagesDecode) {
  const uint8_t stopAndKey[4] = {0, 0, 0x80, 0x10};
  const UsbDeviceState state = UsbDeviceState::Decode(stopAndKey);
  EXPECT_TRUE(state.m_bValid);
  EXPECT_EQ(state.m_unSTATUS, 0x1080);
  EXPECT_TRUE(state.m_bSTOPQ);
  EXPECT_TRUE(state.m_bKEY);
  const bool others[] = {state.m_bRESET_IN, state.m_bWDTR, state.m_bKEYF, state.m_bERROR, state.m_bRDY,
                         state.m_bDLFA,     state.m_bMTFA, state.m_bASYN, state.m_bDCOFF, state.m_bDZS,
                         state.m_bCAL,      state.m_bBUSY, state.m_bMIB};
  for (bool b : others) EXPECT_FALSE(b);
  const uint8_t firmware[4] = {0x11, 0x02, 0, 0x40};
  const UsbDeviceState error = UsbDeviceState::Decode(firmware);
  EXPECT_EQ(error.m_nERROR_STAT, 0x0211);
  EXPECT_TRUE(error.m_bMIB);
}

TEST_F(HaldenLinkTest, TheListenerReportsChangesAndEvents) {
  Open();
  WaitForListener();
  struct TCase {
    std::vector<uint8_t> message;
    const char* level;  // null: no change list
    const char* list;
    std::vector<std::string> events;
  } cases[] = {
      // The first status with the stop-queued bit: the stop entry only.
      {{0, 0, 0x80, 0x10}, nullptr, nullptr, {"ZeOnStop"}},
      {{0x11, 0x02, 0x80, 0x00}, "[INFO ]", "ERROR_STAT, bKEY, ", {}},
      {{0x11, 0x02, 0x80, 0x01}, "[DATA ]", "bASYN, ", {}},
      {{0, 0, 0x80, 0x11}, "[INFO ]", "ERROR_STAT, bKEY, ", {"onTaster"}},
      {{0, 0, 0x84, 0x11}, "[INFO ]", "bKEYF, ", {}},
      // The button reads as pressed: every status passes it on.
      {{0, 0, 0x80, 0x18}, "[INFO ]", "bKEYF, bASYN, bCAL, ", {"onTaster", "onCalib"}},
      {{0, 0, 0x00, 0x18}, "[ERROR]", "bSTOPQ, ", {"onTaster", "ZeOnStopQ"}},
      // Stop queued and data lost together: only the stop.
      {{0, 0, 0x80, 0x1C}, "[ERROR]", "bSTOPQ, bDZS, ", {"onTaster", "ZeOnStop"}},
      {{0, 0, 0x80, 0x18}, "[ERROR]", "bDZS, ", {"onTaster"}},
      {{0, 0, 0x80, 0x1C}, "[ERROR]", "bDZS, ", {"onTaster", "onDataLost"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.message));
    const size_t lists = c.level != nullptr ? CountLog(c.level, std::string("State switching : ") + c.list) : 0;
    const size_t seen = m_Recorder.Events().size();
    Deliver(c.message);
    std::vector<std::string> events = m_Recorder.Events();
    events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(seen));
    EXPECT_EQ(events, c.events);
    if (c.level != nullptr) {
      EXPECT_EQ(CountLog(c.level, std::string("State switching : ") + c.list), lists + 1);
    }
  }
  EXPECT_EQ(CountLog("[ERROR]", "firmware error=0211h (DEV_ST1_ERR_WDTRESET) -> DIT error=-32694 (DEVERR_WDTRESET)"),
            1u);
  const std::vector<std::string> all = LogTexts("[DATA ]");
  EXPECT_EQ(std::count(all.begin(), all.end(), "New state"), static_cast<std::ptrdiff_t>(std::size(cases)));

  // A message of the wrong length is dropped, and the listener reads on.
  Deliver({1, 2, 3});
  EXPECT_EQ(CountLog("[ERROR]", "Wrong status length (3) : ignore data"), 1u);
}

TEST_F(HaldenLinkTest, AnAcknowledgedStop) {
  Open();
  WaitForListener();
  uint16_t response[8];
  const uint16_t order[] = {1, 0x0022};
  m_Script.Answer(0x0022, {{2, 0, 8}});
  ASSERT_EQ(m_Link->ZeOrder(order), 0);
  ASSERT_EQ(m_Link->ZeRead(response, 6), 0);
  const size_t reads = Records(Kind::BulkIn).size();

  AwaitStopAcknowledgements();
  EXPECT_EQ(m_Link->ZeStop(), 0);
  EXPECT_EQ(StopRequests(), (std::vector<uint16_t>{HALDEN_STOP_SET, HALDEN_STOP_CLEAR}));
  EXPECT_EQ(m_Recorder.Count("ZeOnStop"), 1u);
  EXPECT_EQ(m_Recorder.Count("ZeOnStopQ"), 1u);
  EXPECT_EQ(Records(Kind::BulkIn).size(), reads + 1);  // one clear
  ExpectOneUnit();
}

TEST_F(HaldenLinkTest, AStopWithoutAcknowledgementClearsTheStopItself) {
  Open();
  WaitForListener();
  uint16_t response[8];
  const uint16_t order[] = {1, 0x0022};
  m_Script.AlwaysAnswer(0x0022, {{2, 0, 8}});
  ASSERT_EQ(m_Link->ZeOrder(order), 0);
  ASSERT_EQ(m_Link->ZeRead(response, 6), 0);
  m_Halden.SetStopAcknowledge(false);
  const size_t reads = Records(Kind::BulkIn).size();

  EXPECT_EQ(m_Link->ZeStop(), 0);
  // The listener clears the rising bit in vain; the stop gives up, drains
  // the pipe, clears the bit itself and drains once more.
  ASSERT_TRUE(m_Recorder.WaitFor("ZeOnStop"));
  EXPECT_EQ(StopRequests(), (std::vector<uint16_t>{HALDEN_STOP_SET, HALDEN_STOP_CLEAR, HALDEN_STOP_CLEAR}));
  EXPECT_EQ(Records(Kind::BulkIn).size(), reads + 2);
  EXPECT_EQ(m_Recorder.Count("ZeOnStopQ"), 0u);
  EXPECT_EQ(CountLog("[ERROR]", "clearing of data after stop request returned with -40"), 1u);
  ExpectOneUnit();

  // The late acknowledgement gives nothing back: the next stop waits for
  // its own.
  m_Halden.SetStopAcknowledge(true);
  m_Halden.SetStatusBits(HALDEN_STATUS_STOPQ, false);
  ASSERT_TRUE(m_Recorder.WaitFor("ZeOnStopQ"));
  ExpectOneUnit();
  m_Halden.SetStopAcknowledge(false);
  m_Halden.SetStatusBits(HALDEN_STATUS_STOPQ, false);
  EXPECT_EQ(m_Link->ZeStop(), 0);
  EXPECT_EQ(CountLog("[ERROR]", "clearing of data after stop request returned with -40"), 2u);
  ExpectOneUnit();
}

TEST_F(HaldenLinkTest, AStopOnAClosedLinkSendsNothing) {
  Open();
  ASSERT_EQ(m_Link->ZeClose(), 0);
  const size_t before = m_Halden.Records().size();
  EXPECT_EQ(m_Link->ZeStop(), GDIERROR_RUN_CONEC_ERR);
  const uint16_t order[] = {0};
  uint16_t response[4];
  EXPECT_EQ(m_Link->ZeOrder(order), GDIERROR_RUN_CONEC_ERR);
  EXPECT_EQ(m_Link->ZeRead(response, 3), GDIERROR_RUN_CONEC_ERR);
  EXPECT_EQ(m_Halden.Records().size(), before);
  ExpectOneUnit();
}

TEST_F(HaldenLinkTest, ALostDeviceIsReportedAndReopenedWhenItComesBack) {
  Open();
  WaitForListener();
  m_Halden.Unplug();
  ASSERT_TRUE(m_Recorder.WaitFor("setDeviceStatus(0)"));
  std::vector<std::string> events = m_Recorder.Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "ZEbCloseZECO");
  // The timer asks on; no device is listed.
  ASSERT_TRUE(m_Recorder.WaitFor("ZeIsOpen", 2));
  m_Halden.Replug();
  ASSERT_TRUE(m_Recorder.WaitFor("ZEbOpenZECO(1)"));
  ASSERT_TRUE(m_Recorder.WaitFor("setDeviceStatus(1)"));
  WaitForListener();
  EXPECT_EQ(m_Link->checkOpen(), 0);
  // Listening again: a status reaches the link.
  Deliver({0, 0, 0, 0x08});
  EXPECT_EQ(m_Recorder.Count("onCalib"), 0u);  // the first status after the replug sets the base
}

TEST_F(HaldenLinkTest, DestroyingTheLinkEndsAListenerBlockedInItsRead) {
  Open();
  WaitForListener();
  m_Link.reset();  // returns: the closed pipe ends the read
  EXPECT_EQ(m_Recorder.Count("setDeviceStatus(0)"), 0u);
}

}  // namespace
}  // namespace haldentest
