// The instrument layer on the simulated instrument: multi orders and their
// responses, open and close, calibration, self test, cable information, the
// device events and the connector table.
#include <cstring>
#include <thread>

#include "HaldenTables.h"
#include "HaldenZelibFixture.h"

namespace haldentest {
namespace {

using haldensim::THaldenBlock;

// Links the entries in the order given.
std::vector<ZEB_MULTI> List(std::vector<std::pair<int32_t, void*>> entries) {
  std::vector<ZEB_MULTI> list;
  for (const auto& [type, table] : entries) list.push_back({type, table, nullptr});
  // The links are set once the vector has its final size, because a push_back that reallocates
  // would leave earlier next pointers dangling. The returned vector keeps its heap buffer, so the
  // links stay valid for the caller; a copy of the list would still point into the original.
  // Writing the bound as i + 1 keeps an empty list from wrapping size() - 1 around.
  for (size_t i = 0; i + 1 < list.size(); ++i) list[i].next = &list[i + 1];
  return list;
}

// Works without OpenHardware: ZEbLoadMULTI just builds the order in memory, so the layout can be
// compared word by word.
TEST_F(HaldenZelibTest, MultiOrdersAreBuiltFromTheInstrumentsBlocks) {
  ZEB_DMM_RESULT d1{}, d2{};
  ZEB_SCOPE_RESULT s1{}, s2{};
  ZEB_DMM dmm1 = UrdDmm(&d1), dmm2 = UrdDmm(&d2);
  ZEB_SCOPE scope1 = DsoScope(&s1, ZEB_MODE_NORMAL, 100), scope2 = DsoScope(&s2, ZEB_MODE_NORMAL, 100);
  CZEbMULTI& multi = m_Zelib->getMulti();

  std::vector<ZEB_MULTI> one = List({{ZEB_MULTI_DMM, &dmm1}});
  ASSERT_EQ(multi.ZEbLoadMULTI(one.data()), 0);
  // Two words lead the order, the count of the words after it and the order code, followed by 52
  // words per instrument block: 2 + 52 = 54. Both counts leave out their own word, hence 53 in
  // word 0 and 51 in word 2.
  ASSERT_EQ(multi.getOrderLength(), 54u);
  const uint16_t* order = multi.getOrder();
  EXPECT_EQ(std::vector<uint16_t>(order, order + 5), (std::vector<uint16_t>{53, 0x0080, 51, 0x0030, 0x0040}));
  EXPECT_EQ(order[5], 0x8080);  // word 3 of the multimeter block
  // The multimeter's part takes 21 words, and 6 more are added once per response: the three header
  // words of a block, the length word and two status words.
  EXPECT_EQ(multi.getResponseLength(), 27u);

  std::vector<ZEB_MULTI> three = List({{ZEB_MULTI_DMM, &dmm1}, {ZEB_MULTI_DMM, &dmm2}, {ZEB_MULTI_SCOPE, &scope1}});
  ASSERT_EQ(multi.ZEbLoadMULTI(three.data()), 0);
  // Three blocks of 52 words behind the two leading words: 2 + 3 * 52 = 158.
  EXPECT_EQ(multi.getOrderLength(), 158u);
  EXPECT_EQ(multi.getOrder()[0], 157);
  // The third block starts at 2 + 52 + 52 = 106; its word 1 holds the instrument code, 0x0040 for
  // the scope where a multimeter block has 0x0030.
  EXPECT_EQ(multi.getOrder()[2 + 52 + 52 + 1], 0x0040);
  // The scope's part is its 100 values and 20 further words, so the sum is 42 + 120 + 6 = 168.
  EXPECT_EQ(multi.getResponseLength(), 21u * 2 + 120 + 6);

  std::vector<ZEB_MULTI> twoScopes = List({{ZEB_MULTI_SCOPE, &scope1}, {ZEB_MULTI_SCOPE, &scope2}});
  EXPECT_EQ(multi.ZEbLoadMULTI(twoScopes.data()), ZEBERR_DEVSETUP_MULTI);
  // The order of three loaded just before is gone too: a refused load does not leave the previous
  // order behind.
  EXPECT_EQ(multi.getOrder(), nullptr);
  // A fourth entry is not looked at, whatever it is.
  for (void* fourth : {static_cast<void*>(&scope2), static_cast<void*>(&dmm2)}) {
    // With scope2 in fourth place the list holds two scopes, which was refused above as a list of
    // two. Here it loads with the length of three blocks, which shows that the entry is neither
    // built nor checked.
    std::vector<ZEB_MULTI> four = List({{ZEB_MULTI_DMM, &dmm1},
                                        {ZEB_MULTI_DMM, &dmm2},
                                        {ZEB_MULTI_SCOPE, &scope1},
                                        {fourth == &scope2 ? ZEB_MULTI_SCOPE : ZEB_MULTI_DMM, fourth}});
    ASSERT_EQ(multi.ZEbLoadMULTI(four.data()), 0);
    EXPECT_EQ(multi.getOrderLength(), 158u);
  }
  // A failing builder leaves nothing loaded.
  dmm2.signal.source = ZEB_KV;
  // The list holds the address of dmm2, so the changed source takes effect without linking the
  // entries again. The same list loaded without error before the change.
  EXPECT_EQ(multi.ZEbLoadMULTI(three.data()), ZEBERR_DEVSETUP_MX1);
  EXPECT_EQ(multi.getOrderLength(), 0u);
}

// A multimeter and a scope measured together on the device.
class HaldenMultiTest : public HaldenZelibTest {
 protected:
  // The list and the parameter structures point at members of this fixture. A test therefore
  // changes m_Scope in place and passes the same m_List again, and m_Curve must not be resized
  // after curve1 was taken from it.
  void SetUp() override {
    HaldenZelibTest::SetUp();
    m_Dmm = UrdDmm(&m_DmmResult);
    m_ScopeResult.curve1 = m_Curve.data();
    m_Scope = DsoScope(&m_ScopeResult, ZEB_MODE_NORMAL, 10);
    m_List = List({{ZEB_MULTI_DMM, &m_Dmm}, {ZEB_MULTI_SCOPE, &m_Scope}});
  }
  // The multi response: status words, the multimeter's 20 words with its
  // value, the scope's nVal + 19 words with samples.
  std::vector<uint16_t> Response(float value, uint16_t sample) const {
    // Reply puts the length word in front, so positions in the finished response are one higher
    // than in r: the multimeter's part starts at 3 and the scope's at 24. The whole has 1 + 2 + 21
    // + 30 = 54 words.
    std::vector<uint16_t> r = {0x8000, 0};
    std::vector<uint16_t> dmm(21, 0);
    dmm[0] = 20;
    dmm[1] = 0x8000;
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // The float travels as its bit pattern, low word first: 4.5 is 0x40900000, so word 13 gets
    // 0x0000 and word 14 gets 0x4090.
    dmm[13] = static_cast<uint16_t>(bits);
    dmm[14] = static_cast<uint16_t>(bits >> 16);
    r.insert(r.end(), dmm.begin(), dmm.end());
    std::vector<uint16_t> scope(30, 0);
    scope[0] = 29;
    scope[1] = 0x8000;
    scope[9] = 946;
    // Words 20 to 29 are the ten samples, matching the count given to DsoScope in SetUp and the
    // size of m_Curve.
    for (size_t i = 20; i < scope.size(); ++i) scope[i] = sample;
    r.insert(r.end(), scope.begin(), scope.end());
    return Reply(r);
  }

  ZEB_DMM_RESULT m_DmmResult{};
  ZEB_DMM m_Dmm{};
  std::vector<uint16_t> m_Curve = std::vector<uint16_t>(10);
  ZEB_SCOPE_RESULT m_ScopeResult{};
  ZEB_SCOPE m_Scope{};
  std::vector<ZEB_MULTI> m_List;
};

// Follows one multi measurement from setup to reset; the steps build on each other. The read
// compares the parameters with those last sent and picks the short or the long order accordingly,
// so what is changed in m_Scope before a read decides which scripted answer is used.
TEST_F(HaldenMultiTest, SetupReadsAndReset) {
  OpenHardware();
  m_Script.Answer(ZEB_ORD_MULTI_LOAD, {Done()});
  ASSERT_EQ(m_Zelib->getMulti().ZEbSetupMULTI(m_List.data()), 0);
  EXPECT_EQ(m_Zelib->getActiveInstrument(), 3);
  // A second setup is refused while a multi is active, and the first one stays usable for the
  // reads below.
  EXPECT_EQ(m_Zelib->getMulti().ZEbSetupMULTI(m_List.data()), ZEBERR_PROTO);
  ASSERT_EQ(m_Zelib->getMulti().getResponseLength(), 21u + 30 + 6);

  // Unchanged parameters: the short update; each sub-block reaches its result.
  m_Script.Answer(ZEB_ORD_MULTI_UPDATE, {Response(4.5f, 600)});
  ASSERT_EQ(m_Zelib->getMulti().ZEbReadMULTI(m_List.data()), 0);
  EXPECT_FLOAT_EQ(static_cast<float>(m_DmmResult.value1), 4.5f);
  EXPECT_EQ(m_ScopeResult.nVal1, 10);
  EXPECT_EQ(m_Curve[9], 600);
  // The short update is a count and a code without any instrument block.
  EXPECT_EQ(OrdersOf(ZEB_ORD_MULTI_UPDATE).back().words, (std::vector<uint16_t>{1, 0x0081}));

  // New scope parameters: the long update, every block with the scope's
  // mode word, the multimeter block as 0x0039.
  m_Scope.trigger.level = 50;
  m_Scope.mode.asynchron = 1;
  m_Script.Answer(ZEB_ORD_MULTI_CHANGE, {Response(5.0f, 512)});
  ASSERT_EQ(m_Zelib->getMulti().ZEbReadMULTI(m_List.data()), 0);
  const std::vector<THaldenBlock> changes = OrdersOf(ZEB_ORD_MULTI_CHANGE);
  ASSERT_EQ(changes.size(), 1u);
  const std::vector<uint16_t>& w = changes[0].words;
  // Two blocks again behind two leading words, 2 + 2 * 52 = 106, so the scope's block starts at
  // word 54.
  ASSERT_EQ(w.size(), 106u);
  EXPECT_EQ(w[0], 105);
  EXPECT_EQ(w[2], 51);
  EXPECT_EQ(w[3], 0x0039);
  // Nothing was changed in m_Dmm; the multimeter block takes over the asynchronous mode because
  // the scope in the same list has it.
  EXPECT_EQ(w[4], 0x0041);  // asynchronous, no cyclic calibration
  EXPECT_EQ(w[54], 51);
  EXPECT_EQ(w[55], 0x0049);
  EXPECT_EQ(w[56], 0x0041);
  EXPECT_EQ(w[54 + 29], 2867);
  EXPECT_EQ(m_Zelib->getStatus().async, 1u);
  EXPECT_FLOAT_EQ(static_cast<float>(m_DmmResult.value1), 5.0f);

  // The device has nothing yet: each result says busy, the read does not
  // fail, and the next read does not order again.
  m_Scope.trigger.level = 0;
  // Going back to the first values is a change as well, so this read sends the long order and not
  // the short one.
  m_Scope.mode.asynchron = 0;
  // As long as a full answer, 54 words, but without 0x8000 in the status word: the missing bit,
  // not the length, marks the data as not ready.
  m_Script.Answer(ZEB_ORD_MULTI_CHANGE, {std::vector<uint16_t>(54, 0)});
  const size_t orders = m_Halden.Orders().size();
  ASSERT_EQ(m_Zelib->getMulti().ZEbReadMULTI(m_List.data()), 0);
  EXPECT_EQ(m_Zelib->getStatus().continuous, 1u);
  EXPECT_EQ(m_DmmResult.status0 & 0x4000, 0x4000u);
  EXPECT_EQ(m_ScopeResult.status0 & 0x4000, 0x4000u);
  EXPECT_EQ(m_Halden.Orders().size(), orders + 1);

  m_Script.AlwaysAnswer(ZEB_ORD_MULTI_RESET, {Done()});
  ASSERT_EQ(m_Zelib->getMulti().ZEbResetMULTI(), 0);
  EXPECT_EQ(m_Zelib->getActiveInstrument(), 0);
  EXPECT_EQ(m_Zelib->getMulti().getOrder(), nullptr);
  // After the reset no multi is active, so a read is refused until the next setup.
  EXPECT_EQ(m_Zelib->getMulti().ZEbReadMULTI(m_List.data()), ZEBERR_PROTO);
}

TEST_F(HaldenMultiTest, ASubBlockLongerThanItsInstrumentIsRefused) {
  OpenHardware();
  m_Script.Answer(ZEB_ORD_MULTI_LOAD, {Done()});
  ASSERT_EQ(m_Zelib->getMulti().ZEbSetupMULTI(m_List.data()), 0);
  std::vector<uint16_t> r = Response(1.0f, 512);
  // Index 3 follows the length word and the two status words. The multimeter's part has 20 words
  // after its own count, so 21 is one too many, while the response as a whole keeps its length.
  r[3] = 21;  // the multimeter's sub-block length
  m_Script.Answer(ZEB_ORD_MULTI_UPDATE, {r});
  EXPECT_EQ(m_Zelib->getMulti().ZEbReadMULTI(m_List.data()), ZEBERR_DEVREAD_LEN);
  // The failed read does not end the multi. It has to be reset before the next setup, which would
  // otherwise be refused with ZEBERR_PROTO.
  EXPECT_EQ(m_Zelib->getActiveInstrument(), 3);
  // A failed setup leaves nothing active and nothing allocated.
  m_Script.AlwaysAnswer(ZEB_ORD_MULTI_RESET, {Done()});
  ASSERT_EQ(m_Zelib->getMulti().ZEbResetMULTI(), 0);
  m_Script.Answer(ZEB_ORD_MULTI_LOAD, {Refused()});
  EXPECT_EQ(m_Zelib->getMulti().ZEbSetupMULTI(m_List.data()), -32694);
  EXPECT_EQ(m_Zelib->getActiveInstrument(), 0);
  EXPECT_EQ(m_Zelib->getMulti().getOrder(), nullptr);
  EXPECT_EQ(m_Zelib->getMulti().ZEbSetupMULTI(nullptr), ZEBERR_BUFFP);
}

// The resets are tried in the order multimeter, multi, scope, each just when the one before was
// refused. In the last case all three are refused and the open still succeeds, going on to the
// calibration order 0x0022.
TEST_F(HaldenZelibTest, OpenResetsOnlyUntilOneResetSucceeds) {
  struct TCase {
    bool dmmFails, multiFails;
    std::vector<uint16_t> codes;
  } cases[] = {
      {false, false, {0x0070, 0x0032, 0x0022}},
      {true, false, {0x0070, 0x0032, 0x0082, 0x0022}},
      {true, true, {0x0070, 0x0032, 0x0082, 0x0042, 0x0022}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dmmFails << c.multiFails);
    // Each case needs an instance that has never been opened. The old one is destroyed before the
    // device is plugged in again, so two never share it.
    m_Zelib.reset();
    m_Halden.Replug();
    m_Zelib = std::make_unique<CZelib>(&m_VD);
    m_Script.AlwaysAnswer(ZEB_ORD_REMOTE_SETUP, {Done()});
    m_Script.AlwaysAnswer(ZEB_ORD_DMM_RESET, {c.dmmFails ? Refused() : Done()});
    m_Script.AlwaysAnswer(ZEB_ORD_MULTI_RESET, {c.multiFails ? Refused() : Done()});
    m_Script.AlwaysAnswer(ZEB_ORD_SCOPE_RESET, {Refused()});
    m_Script.AlwaysAnswer(ZEB_ORD_CALIBRATE, {Done()});
    // The recorder and the simulated device keep their records across the cases, so counts are
    // taken before the open and compared as differences.
    const size_t resets = m_Recorder.Count("resetConnectorSettings(true)");
    const size_t orders = m_Halden.Orders().size();
    const size_t permits = PermitKeys();
    ASSERT_EQ(m_Zelib->ZEbOpenZECO(1), 0);
    const std::vector<uint16_t> codes = OrderCodes();
    // Skips the orders of earlier cases and compares those sent by this open.
    EXPECT_EQ(std::vector<uint16_t>(codes.begin() + static_cast<ptrdiff_t>(orders), codes.end()), c.codes);
    EXPECT_EQ(m_Halden.Orders().back().words, (std::vector<uint16_t>{7, 0x0022, 7, 0, 0x0001, 0, 0, 0}));
    EXPECT_EQ(m_Zelib->getStatus().remoteActive, 1u);
    EXPECT_EQ(PermitKeys(), permits + 1);
    EXPECT_EQ(m_Recorder.Count("resetConnectorSettings(true)"), resets + 1);
  }
}

// Close first sends the stop request, then waits for the API mutex, then sends its orders. The
// early stop lets a close interrupt a measurement whose thread holds the mutex.
TEST_F(HaldenZelibTest, CloseStopsTheDeviceBeforeTakingTheMutex) {
  OpenHardware();
  ASSERT_EQ(m_Zelib->getApiMutex().Lock(), 0);
  // Starts at 1 so that the 0 checked below must come from the close. The closer writes it and
  // this thread reads it after join, so it needs no lock.
  int16_t closed = 1;
  // From here to the join the checks must be EXPECT: an ASSERT would return with the thread still
  // joinable, which ends the whole program, and with the mutex still held.
  std::thread closer([&] { closed = m_Zelib->ZEbCloseZECO(); });
  // The stop request reaches the device while this thread holds the mutex.
  EXPECT_TRUE(m_Halden.WaitForRecords([](const std::vector<haldensim::TUsbRecord>& records) {
    return std::any_of(records.begin(), records.end(), [](const haldensim::TUsbRecord& r) {
      return r.kind == haldensim::TUsbRecord::EKind::Control && r.setup.request == HALDEN_REQ_STOP &&
             r.setup.value == HALDEN_STOP_SET;
    });
  }));
  // The remote reset is an order and has to wait for the mutex; it appears once after the unlock.
  EXPECT_TRUE(OrdersOf(ZEB_ORD_REMOTE_RESET).empty());
  m_Zelib->getApiMutex().Unlock();
  closer.join();
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(OrdersOf(ZEB_ORD_REMOTE_RESET).size(), 1u);
  EXPECT_FALSE(m_Zelib->ZeIsOpen());
  EXPECT_EQ(m_Recorder.Count("resetConnectorSettings(false)"), 1u);
}

TEST_F(HaldenZelibTest, CloseRunsToTheEndWhateverFails) {
  OpenHardware();
  m_Script.Answer(ZEB_ORD_MULTI_LOAD, {Done()});
  ZEB_DMM_RESULT result{};
  ZEB_DMM dmm = UrdDmm(&result);
  std::vector<ZEB_MULTI> list = List({{ZEB_MULTI_DMM, &dmm}});
  ASSERT_EQ(m_Zelib->getMulti().ZEbSetupMULTI(list.data()), 0);
  // The multi reset fails: the multi stays active, so the remote is not
  // reset either; the link is closed all the same.
  m_Script.Answer(ZEB_ORD_MULTI_RESET, {Refused()});
  // Close answers 0 although the reset was refused, and sends that reset a single time.
  EXPECT_EQ(m_Zelib->ZEbCloseZECO(), 0);
  EXPECT_FALSE(m_Zelib->ZeIsOpen());
  EXPECT_EQ(OrdersOf(ZEB_ORD_MULTI_RESET).size(), 1u);
  EXPECT_TRUE(OrdersOf(ZEB_ORD_REMOTE_RESET).empty());
}

TEST_F(HaldenZelibTest, Calibration) {
  OpenHardware();
  const size_t before = m_Halden.Orders().size();
  for (int32_t mode : {2, 23, 30, 44, -1}) {
    const ZEB_CALI cali{mode, 1};
    EXPECT_EQ(m_Zelib->ZEbCalibrateZECO(&cali), ZEBERR_ZECAL_FUN) << mode;
  }
  EXPECT_EQ(m_Zelib->ZEbCalibrateZECO(nullptr), ZEBERR_ZECAL_FUN);
  // The unknown modes and the null pointer are turned down before anything is sent.
  EXPECT_EQ(m_Halden.Orders().size(), before);

  // Word 3 is nonzero just in the AC rows. The second member of ZEB_CALI shapes the last two words
  // for the current modes: ZEB_CAL_CUR with 3 gives 0x0500 and 0x0300 and 1 in word 2, while the
  // same mode with 9 leaves all three at 0.
  struct TCase {
    ZEB_CALI cali;
    std::vector<uint16_t> words;
  } cases[] = {
      {{ZEB_CAL_INVALID, 0}, {7, 0x0022, 0, 0, 0, 0, 0, 0}},
      {{ZEB_CAL_CUR, 3}, {7, 0x0022, 1, 0, 0x0400, 0, 0x0500, 0x0300}},
      {{ZEB_CAL_CUR4_AC, 4}, {7, 0x0022, 2, 2, 0x2000, 0, 0x5000, 0x3000}},
      {{ZEB_CAL_CUR2_SCOPE, 2}, {7, 0x0022, 4, 0, 0x0800, 0, 0x0050, 0x0030}},
      {{ZEB_CAL_CUR3_SCOPE, 9}, {7, 0x0022, 4, 0, 0x1000, 0, 0, 0}},
      {{ZEB_CAL_CUR, 9}, {7, 0x0022, 0, 0, 0x0400, 0, 0, 0}},
      {{ZEB_CAL_URD_AC, 0}, {7, 0x0022, 1, 1, 0x0008, 0, 0, 0}},
      {{ZEB_CAL_DSO1_AC, 0}, {7, 0x0022, 2, 2, 0x0100, 0, 0, 0}},
      {{ZEB_CAL_DSO2, 0}, {7, 0x0022, 0, 0, 0x0200, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cali.calMode);
    ASSERT_EQ(m_Zelib->ZEbCalibrateZECO(&c.cali), 0);
    EXPECT_EQ(m_Halden.Orders().back().words, c.words);
  }

  // A refused calibration stops the device.
  m_Script.Answer(ZEB_ORD_CALIBRATE, {Refused()});
  const ZEB_CALI urd{ZEB_CAL_URD, 0};
  const size_t stops = Stops();
  EXPECT_EQ(m_Zelib->ZEbCalibrateZECO(&urd), -32694);
  EXPECT_EQ(Stops(), stops + 1);

  // Not while measuring.
  m_Zelib->getStatus().scopeActive = 1;
  const size_t orders = m_Halden.Orders().size();
  EXPECT_EQ(m_Zelib->ZEbCalibrateZECO(&urd), ZEBERR_PROTO);
  ZeCableInfo info{};
  EXPECT_EQ(m_Zelib->ZEbCableZECO(&info), ZEBERR_PROTO);
  EXPECT_EQ(m_Halden.Orders().size(), orders);
  // No scope was set up on the device, so the flag is taken back before the fixture closes the
  // layer.
  m_Zelib->getStatus().scopeActive = 0;
}

TEST_F(HaldenZelibTest, SelfTestAndCableInformation) {
  OpenHardware();
  std::vector<uint16_t> selfTest(18, 0);
  selfTest[0] = 0x8000;
  selfTest[2] = 0x11;
  selfTest[3] = 0x22;
  selfTest[4] = 0x33;
  m_Script.Answer(ZEB_ORD_SELFTEST, {Reply(selfTest)});
  // Filled with 9 so that each value must have been written by the call.
  uint16_t result[3] = {9, 9, 9};
  ASSERT_EQ(m_Zelib->ZEbSelfTest(result), 0);
  EXPECT_EQ(std::vector<uint16_t>(result, result + 3), (std::vector<uint16_t>{0x11, 0x22, 0x33}));
  EXPECT_EQ(m_Halden.Orders().back().words, (std::vector<uint16_t>{2, 0x0021, 0x000F}));
  // A refused self test stops the device; the result stays cleared.
  std::vector<uint16_t> refused(18, 0);
  refused[0] = 0x0001;
  // Firmware error 0x0211 in the second status word comes back as -32694.
  refused[1] = 0x0211;
  m_Script.Answer(ZEB_ORD_SELFTEST, {Reply(refused)});
  const size_t stops = Stops();
  EXPECT_EQ(m_Zelib->ZEbSelfTest(result), -32694);
  // The buffer still held 0x11, 0x22 and 0x33 from the first call, so the zeros show that it is
  // cleared even when the test is refused.
  EXPECT_EQ(std::vector<uint16_t>(result, result + 3), (std::vector<uint16_t>{0, 0, 0}));
  EXPECT_EQ(Stops(), stops + 1);

  // Word numbers count the length word as 0, as in the finished response. Field 7 follows word 11:
  // 2 gives 1 and 7 gives 6, while 1 and 8 give 255.
  struct TCase {
    std::vector<std::pair<uint32_t, uint16_t>> words;  // r[i]
    std::vector<uint32_t> fields;
  } cases[] = {
      {{{7, 0x0010}, {11, 0x0008}, {10, 0x0003}}, {0, 0, 0, 255, 2, 0, 2, 255, 1}},
      {{{3, 1}, {4, 0x0001}, {5, 0x0020}, {6, 0x0030}, {7, 0x0100}, {8, 0x0002}, {10, 0x0002}, {11, 0x0007}},
       {1, 1, 2, 2, 3, 4, 1, 6, 1}},
      {{{6, 0x0020}, {7, 0x0001}, {10, 0x0005}, {11, 0x0001}}, {0, 0, 0, 1, 1, 0, 255, 255, 1}},
      {{{11, 0x0002}}, {0, 0, 0, 255, 0, 0, 0, 1, 1}},
  };
  for (const TCase& c : cases) {
    std::vector<uint16_t> r(16, 0);
    r[0] = 0x8000;
    // The vector does not yet hold the length word that Reply adds, so word 11 is stored at index
    // 10.
    for (const auto& [index, value] : c.words) r[index - 1] = value;
    m_Script.Answer(ZEB_ORD_CABLE, {Reply(r)});
    ZeCableInfo info;
    // The pattern matches none of the expected values, so a field the call leaves unwritten is
    // noticed.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(m_Zelib->ZEbCableZECO(&info), 0);
    EXPECT_EQ(std::vector<uint32_t>(info.field, info.field + 9), c.fields);
    EXPECT_EQ(m_Halden.Orders().back().words, (std::vector<uint16_t>{1, 0x0027}));
  }
}

// A press is passed on when the key bit is set, the keyf bit is clear and no firmware error is
// reported. The permit request that arms the button again follows just a forwarded press, so the
// two counts rise together.
TEST_F(HaldenZelibTest, PushButtonEventsAreForwardedAndReArmed) {
  OpenHardware();
  struct TCase {
    int16_t errorStat;
    bool key, keyf;
    bool forwarded;
  } cases[] = {
      {0, true, false, true},
      {0, true, true, false},
      {0x0211, true, false, false},
      {0, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.errorStat << c.key << c.keyf);
    UsbDeviceState state;
    state.m_bValid = true;
    state.m_nERROR_STAT = c.errorStat;
    state.m_bKEY = c.key;
    state.m_bKEYF = c.keyf;
    const size_t events = m_Recorder.Count("onTaster");
    const size_t permits = PermitKeys();
    m_Zelib->onTaster(state);
    EXPECT_EQ(m_Recorder.Count("onTaster"), events + (c.forwarded ? 1 : 0));
    EXPECT_EQ(PermitKeys(), permits + (c.forwarded ? 1 : 0));
  }
  // A failing virtual device changes nothing for the caller.
  m_VD.SetResult(-1);
  UsbDeviceState state;
  m_Zelib->onCalib(state);
  m_Zelib->onDataLost(state);
  m_Zelib->setDeviceStatus(0);
  EXPECT_EQ(m_Recorder.Count("onCalib"), 1u);
  EXPECT_EQ(m_Recorder.Count("onDataLost"), 1u);
  EXPECT_EQ(m_Recorder.Count("setDeviceStatus(0)"), 1u);
}

// Needs no fixture, as the table is reached through static functions without a device.
TEST(HaldenConnectorTest, TheSocketsOfTheDevicePicture) {
  int32_t count = 0;
  const ZeConnector* table = CZelibConnector::getConnectorTable(count);
  ASSERT_EQ(count, 7);
  EXPECT_STREQ(table[0].name, "URDI");
  EXPECT_STREQ(table[6].name, "TZ");
  const ZeConnector* td = CZelibConnector::getConnector("T/D");
  ASSERT_NE(td, nullptr);
  EXPECT_EQ(td->x, 216);
  EXPECT_EQ(td->y, 373);
  // Names are compared with case, so the lower-case form of an existing socket finds nothing;
  // unknown names and null also give null.
  EXPECT_EQ(CZelibConnector::getConnector("t/d"), nullptr);
  EXPECT_EQ(CZelibConnector::getConnector("XY"), nullptr);
  EXPECT_EQ(CZelibConnector::getConnector(nullptr), nullptr);
}

}  // namespace
}  // namespace haldentest
