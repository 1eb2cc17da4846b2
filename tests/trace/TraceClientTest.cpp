/*
 * Tests the trace client against a simulated viewer in the same process, over a real Unix socket
 * in a temporary directory. The fixture points the client at that socket through GDI_TRACE_SOCKET;
 * the tests then trace through static module records, send commands from the viewer and compare
 * the records that arrive. The client is one shared instance that connects, registers modules and
 * takes commands inside trace calls, so a command shows its effect only once a further call is
 * made. Two tests do without the fixture: one has nobody listening, the other starts a viewer
 * process under another user id.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "EnvVarScope.h"
#include "TestFiles.h"
#include "Trace/TraceClient.h"
#include "TraceViewerSim.h"
#include "platform/Clock.h"
#include "platform/ThreadId.h"

namespace {

using Record = TraceViewerSim::Record;

// The tests share these records, slot and mask included, so a test that raises a mask sets it back
// to 0 at its end.
TRACE_MODULE(s_objModule, "TOLV22OBJ_I", 1);
TRACE_MODULE(s_orderModule, "GDIORDERTHREAD", 3);
TRACE_MODULE(s_secondModule, "GDIDRIVER", 2);
// Serves only as the target of a mask command. Tracing through it anywhere would give it a slot
// and spoil that check.
TRACE_MODULE(s_neverRegistered, "NEVER", 1);

// The client names a module on the wire by the address of its record, so the tests derive the same
// 64-bit id from it.
uint64_t IdOf(const TraceModuleRecord& module) {
  return reinterpret_cast<uintptr_t>(&module);
}

// While the module's mask is 0 this call still connects and registers but sends no message, so
// tests can use it to drive the client without adding message records. The text goes through "%s",
// so a percent sign in it is not read as a format.
void TraceVersion(TraceModuleRecord* module, const char* line) {
  TraceWrite(module, 46, "", "", TRACE_KIND_VERSION, TRACE_MASK_ALL, "%s", line);
}

class TraceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir.emplace("gdi-trace-");
    ASSERT_FALSE(m_dir->Path().empty());
    m_path = m_dir->File("ksvTrace");
    m_socketSetting.emplace("GDI_TRACE_SOCKET", m_path.c_str());
    // The shared client may still hold the connection of an earlier test. It is closed after the
    // new path is set, so the next connection can only go to this test's socket.
    CTraceClient::Instance().Close();
  }

  // The order matters: the client lets go first, then the viewer stops and unlinks its socket
  // while the directory is still there, and the directory goes last.
  void TearDown() override {
    CTraceClient::Instance().Close();
    m_viewer.reset();
    m_socketSetting.reset();
    m_dir.reset();
  }

  // An earlier viewer must be reset before this is called again. The assignment builds the new
  // viewer before it destroys the old one, and the old one's destructor would unlink the path the
  // new one has just bound.
  TraceViewerSim& StartViewer(bool resumeAfterHello = true) {
    m_viewer = std::make_unique<TraceViewerSim>(m_path, resumeAfterHello);
    EXPECT_TRUE(m_viewer->IsListening());
    return *m_viewer;
  }

  // Traces the module until the client has connected. The client tries
  // again only after a quiet second without trace calls, so the calls here
  // leave more than that between them.
  bool ConnectWith(TraceModuleRecord* module, size_t connections = 1) {
    // 20 calls 1.1 seconds apart: a client that cannot connect fails the test after about 22
    // seconds instead of hanging it.
    for (int i = 0; i < 20; ++i) {
      TraceVersion(module, "connect");
      // Both sides are asked because connect can succeed for the client before the viewer's thread
      // has accepted, and the viewer's count is then still short.
      if (m_viewer->Connections() >= connections && CTraceClient::Instance().IsConnected()) {
        return true;
      }
      platform::Sleep(1100);
    }
    return false;
  }

  // Records of the current connection only.
  std::vector<Record> CurrentRecords() {
    std::vector<Record> all = m_viewer->Records();
    std::vector<Record> current;
    // The viewer numbers connections from 1 and stamps the number on its records, so the count is
    // also the number of the latest connection.
    const size_t connection = m_viewer->Connections();
    for (const Record& record : all) {
      if (record.connection == connection) {
        current.push_back(record);
      }
    }
    return current;
  }

  std::optional<gditest::CTempDir> m_dir;
  std::optional<gditest::CEnvVarScope> m_socketSetting;
  std::string m_path;
  std::unique_ptr<TraceViewerSim> m_viewer;
};

// Five records are expected: hello, registration, the initial mask 0, the answer with mask 0x11,
// and the message. The calls made under mask 0 leave no message behind.
TEST_F(TraceClientTest, HelloRegistrationAndMaskArriveInOrder) {
  TraceViewerSim& viewer = StartViewer();
  ASSERT_TRUE(ConnectWith(&s_objModule));
  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kMask));
  TraceVersion(&s_objModule, "TRACE Module TOLV22OBJ_I Version 01");  // same connection: nothing new

  // The viewer sets a mask; the next call answers it before tracing.
  ASSERT_TRUE(viewer.SetMask(IdOf(s_objModule), 0x11));
  TraceVersion(&s_objModule, "TRACE Module TOLV22OBJ_I Version 01");
  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kMessage));

  const std::vector<Record> records = CurrentRecords();
  ASSERT_EQ(records.size(), 5u);
  // Sequence numbers start at 0 and rise by one per record, whatever its type.
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].sequence, i);
    EXPECT_EQ(records[i].marker, 1);
    EXPECT_EQ(records[i].payloadLength, records[i].payload.size());
  }

  ASSERT_EQ(records[0].type, CTraceClient::kHello);
  const auto hello = TraceViewerSim::DecodeHello(records[0]);
  // 4 + 4 + 1 + 1 + 4 bytes, without padding between the fields.
  EXPECT_EQ(records[0].payloadLength, 14);
  EXPECT_EQ(hello.processId, static_cast<uint32_t>(getpid()));
  EXPECT_EQ(hello.constant, 0x2000002u);
  EXPECT_EQ(hello.first, 1);
  EXPECT_EQ(hello.second, 1);
  // The hello has room for only the low 32 bits of the function's address, so the expected value
  // is cut the same way.
  EXPECT_EQ(hello.entry, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&TraceWrite)));

  ASSERT_EQ(records[1].type, CTraceClient::kRegistration);
  const auto registration = TraceViewerSim::DecodeRegistration(records[1]);
  EXPECT_EQ(registration.moduleId, IdOf(s_objModule));
  EXPECT_EQ(registration.version, 1u);
  EXPECT_EQ(registration.name, "TOLV22OBJ_I");
  // 11 characters and the NUL, which the length includes.
  EXPECT_EQ(registration.nameLength, 12);
  EXPECT_EQ(registration.file, __FILE__);
  EXPECT_EQ(records[1].payloadLength, 16 + 12 + std::strlen(__FILE__) + 1);

  ASSERT_EQ(records[2].type, CTraceClient::kMask);
  EXPECT_EQ(TraceViewerSim::DecodeMask(records[2]).moduleId, IdOf(s_objModule));
  EXPECT_EQ(TraceViewerSim::DecodeMask(records[2]).mask, 0u);

  ASSERT_EQ(records[3].type, CTraceClient::kMask);
  EXPECT_EQ(TraceViewerSim::DecodeMask(records[3]).mask, 0x11u);
  EXPECT_EQ(s_objModule.mask.load(), 0x11u);

  ASSERT_EQ(records[4].type, CTraceClient::kMessage);
  const auto message = TraceViewerSim::DecodeMessage(records[4]);
  EXPECT_EQ(message.kind, TRACE_KIND_VERSION);
  EXPECT_EQ(message.text, "TRACE Module TOLV22OBJ_I Version 01");
  s_objModule.mask = 0;
}

TEST_F(TraceClientTest, CallRecordAfterTheViewerSetsTheCallBit) {
  TraceViewerSim& viewer = StartViewer();
  ASSERT_TRUE(ConnectWith(&s_orderModule));
  // The command is queued in the client's socket once the send has returned. The next trace call,
  // here the return below, therefore already runs under the new mask.
  ASSERT_TRUE(viewer.SetMask(IdOf(s_orderModule), TRACE_MASK_CALLS));
  ASSERT_TRUE(viewer.WaitUntil([](const std::vector<Record>& r) { return !r.empty(); }));

  // A return traced under 0x4000000 alone registers but sends nothing.
  TraceWrite(&s_orderModule, 200, "CGDIORDERTHREAD", "GDI_Read", TRACE_KIND_RETURN, TRACE_MASK_RETURNS,
             "%s...", "<- Return");
  ASSERT_TRUE(TraceCallsOn(s_orderModule));
  TraceWrite(&s_orderModule, 123, "CGDIORDERTHREAD", "GDI_Read", TRACE_KIND_CALL, TRACE_MASK_CALLS,
             "-> Function Call");
  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kMessage));

  const std::vector<Record> records = CurrentRecords();
  ASSERT_GE(records.size(), 5u);
  // Records 0 to 2 are the hello, the registration and its mask 0, so the answer to the command is
  // the fourth record.
  EXPECT_EQ(records[3].type, CTraceClient::kMask);
  EXPECT_EQ(TraceViewerSim::DecodeMask(records[3]).mask, TRACE_MASK_CALLS);
  ASSERT_EQ(records.back().type, CTraceClient::kMessage);
  EXPECT_EQ(TraceViewerSim::Count(records, CTraceClient::kMessage), 1u) << "the return was not sent";

  const Record& call = records.back();
  const auto message = TraceViewerSim::DecodeMessage(call);
  EXPECT_EQ(message.threadId, platform::CurrentThreadId());
  EXPECT_EQ(message.moduleId, IdOf(s_orderModule));
  EXPECT_EQ(message.line, 123u);
  EXPECT_GT(message.counter, 0u);
  EXPECT_EQ(message.kind, 0x21);
  EXPECT_EQ(message.maskBit, 0x8000000u);
  EXPECT_EQ(message.functionOffset, 16);  // "CGDIORDERTHREAD" and its NUL
  EXPECT_EQ(message.textOffset, 25);      // then "GDI_Read" and its NUL
  EXPECT_EQ(message.className, "CGDIORDERTHREAD");
  EXPECT_EQ(message.functionName, "GDI_Read");
  EXPECT_EQ(message.text, "-> Function Call");
  // 34 fixed bytes, then 15, 8 and 16 characters, each string with its NUL: 76 bytes.
  EXPECT_EQ(call.payloadLength, 34 + 16 + 9 + 17);
  s_orderModule.mask = 0;
}

// TraceEnter pushes a context, and the next TraceText uses it and pops it. The stack holds ten, so
// of f0 to f10 the last finds no room: the first text becomes the stack message under f9 and pops
// nothing, "text 9" then goes under f9, and so on down to "text 0" under f0.
TEST_F(TraceClientTest, EnteredTextsGoUnderTheirContextAndAFullStackSaysSo) {
  TraceViewerSim& viewer = StartViewer();
  ASSERT_TRUE(ConnectWith(&s_secondModule));
  ASSERT_TRUE(viewer.SetMask(IdOf(s_secondModule), 0x2));

  // A text under a bit the mask has, one under a bit it lacks.
  TraceEnter(&s_secondModule, 77, "CJNILocalObj", "GetCObj", TRACE_KIND_TEXT);
  TraceText(0x2, "JNI : %s", "Missing environment");
  TraceEnter(&s_secondModule, 78, "CJNILocalObj", "GetCObj", TRACE_KIND_TEXT);
  // This text is not sent but must still pop its entry. One left behind would leave room for only
  // nine of the entries below, and texts and names would no longer match.
  TraceText(0x4, "%s", "not sent");

  // Eleven entries on one thread: the eleventh finds the stack full, and
  // its text says so under the context on top of the stack.
  const char* const functions[] = {"f0", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9", "f10"};
  for (int i = 0; i < 11; ++i) {
    TraceEnter(&s_secondModule, 100 + i, "Nested", functions[i], TRACE_KIND_TEXT);
  }
  for (int i = 10; i >= 0; --i) {
    TraceText(0x2, "text %d", i);
  }
  // The lock was left as often as it was entered: another thread traces.
  std::thread other([] {
    TraceEnter(&s_secondModule, 200, "Other", "thread", TRACE_KIND_TEXT);
    TraceText(0x2, "%s", "from another thread");
  });
  other.join();
  // One JNI text, one stack message, ten nested texts and one from the other thread.
  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kMessage, 13));

  std::vector<TraceViewerSim::Message> messages;
  for (const Record& record : CurrentRecords()) {
    if (record.type == CTraceClient::kMessage) {
      messages.push_back(TraceViewerSim::DecodeMessage(record));
    }
  }
  ASSERT_EQ(messages.size(), 13u);
  EXPECT_EQ(messages[0].kind, TRACE_KIND_TEXT);
  EXPECT_EQ(messages[0].maskBit, 0x2u);
  EXPECT_EQ(messages[0].line, 77u);
  EXPECT_EQ(messages[0].className, "CJNILocalObj");
  EXPECT_EQ(messages[0].functionName, "GetCObj");
  EXPECT_EQ(messages[0].text, "JNI : Missing environment");
  EXPECT_EQ(messages[1].functionName, "f9");
  EXPECT_EQ(messages[1].text, "TRACE stack full (max. 10 entries)!");
  for (int i = 9; i >= 0; --i) {
    // Indexes 0 and 1 are checked above, so f9 is at index 2 and f0 at index 11.
    const TraceViewerSim::Message& message = messages[10 - i + 1];
    EXPECT_EQ(message.functionName, functions[i]);
    EXPECT_EQ(message.line, static_cast<uint32_t>(100 + i));
    EXPECT_EQ(message.text, "text " + std::to_string(i));
  }
  EXPECT_EQ(messages[12].text, "from another thread");
  s_secondModule.mask = 0;
}

// Both names and the text share 4096 bytes behind the 34 fixed ones. The three calls cover a text
// that is too long, one that ends in a line feed, and an empty one, which is still sent as a
// single NUL.
TEST_F(TraceClientTest, LongTextIsCutAndLineFeedDropped) {
  TraceViewerSim& viewer = StartViewer();
  ASSERT_TRUE(ConnectWith(&s_secondModule));
  ASSERT_TRUE(viewer.SetMask(IdOf(s_secondModule), TRACE_MASK_ALL));
  ASSERT_TRUE(viewer.WaitUntil([](const std::vector<Record>& r) { return !r.empty(); }));

  std::string text;
  for (int i = 0; i < 5000; ++i) {
    // The letters change from one position to the next, so a shifted or missing piece in the kept
    // part would show up in the comparison.
    text.push_back(static_cast<char>('A' + i % 26));
  }
  TraceWrite(&s_secondModule, 1, "", "", TRACE_KIND_CALL, TRACE_MASK_CALLS, "%s", text.c_str());
  TraceWrite(&s_secondModule, 2, "C", "F", TRACE_KIND_CALL, TRACE_MASK_CALLS, "ends in a line feed\n");
  TraceWrite(&s_secondModule, 3, "C", "F", TRACE_KIND_CALL, TRACE_MASK_CALLS, "%s", "");
  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kMessage, 3));

  std::vector<Record> messages;
  for (const Record& record : CurrentRecords()) {
    if (record.type == CTraceClient::kMessage) {
      messages.push_back(record);
    }
  }
  ASSERT_EQ(messages.size(), 3u);
  // 34 + 4096, the largest message payload.
  EXPECT_EQ(messages[0].payloadLength, 4130);
  const auto cut = TraceViewerSim::DecodeMessage(messages[0]);
  ASSERT_EQ(cut.text.size(), 4093u);  // 4096 bytes: two empty names, the text, its NUL
  // Of the 5000 characters 4090 stay, and three dots fill the remaining room up to 4093.
  EXPECT_EQ(cut.text.substr(0, 4090), text.substr(0, 4090));
  EXPECT_EQ(cut.text.substr(4090), "...");

  const auto feed = TraceViewerSim::DecodeMessage(messages[1]);
  EXPECT_EQ(feed.text, "ends in a line feed");
  // Two one-letter names with their NULs, then 19 characters and a NUL. The line feed is missing
  // from the length too, not just from the text.
  EXPECT_EQ(messages[1].payloadLength, 34 + 2 + 2 + 20);

  const auto empty = TraceViewerSim::DecodeMessage(messages[2]);
  EXPECT_EQ(empty.text, "");
  EXPECT_EQ(messages[2].payloadLength, 34 + 2 + 2 + 1);
  s_secondModule.mask = 0;
}

TEST_F(TraceClientTest, HaltStopsEveryTracingThreadUntilResume) {
  TraceViewerSim& viewer = StartViewer();
  ASSERT_TRUE(ConnectWith(&s_objModule));
  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kMask));

  std::atomic<bool> stop{false};
  // entered is raised before the trace call and left after it, so entered == left + 1 means that
  // the thread is inside the call, and equal counts that it is outside.
  std::atomic<uint64_t> entered[2] = {0, 0};
  std::atomic<uint64_t> left[2] = {0, 0};
  auto tracer = [&](int index) {
    while (!stop) {
      ++entered[index];
      TraceVersion(index == 0 ? &s_objModule : &s_orderModule, "busy");
      ++left[index];
      platform::Sleep(1);
    }
  };
  std::thread first(tracer, 0);
  std::thread second(tracer, 1);
  // Each thread must have finished a call before the halt, or a standstill later on would prove
  // nothing.
  while (left[0] == 0 || left[1] == 0) {
    platform::Sleep(1);
  }

  ASSERT_TRUE(viewer.Halt());
  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kHalted));
  // Whichever thread took the halt holds the trace lock; both end up inside
  // a trace call and stay there.
  for (int i = 0; i < 20000 && (entered[0] != left[0] + 1 || entered[1] != left[1] + 1); ++i) {
    platform::Sleep(1);
  }
  // Both threads sit in a call now. The counts must be unchanged 200 ms later, although a running
  // loop pauses for only about a millisecond between calls.
  const uint64_t halted[2] = {left[0].load(), left[1].load()};
  ASSERT_EQ(entered[0].load(), halted[0] + 1);
  ASSERT_EQ(entered[1].load(), halted[1] + 1);
  platform::Sleep(200);
  EXPECT_EQ(left[0].load(), halted[0]);
  EXPECT_EQ(left[1].load(), halted[1]);

  ASSERT_TRUE(viewer.Resume());
  // The first step of left is just the held call returning. Waiting for three shows that new calls
  // go through as well.
  while (left[0] <= halted[0] + 2 || left[1] <= halted[1] + 2) {
    platform::Sleep(1);
  }
  stop = true;
  first.join();
  second.join();
}

// With flag 0x10 the client sends registration, mask and halted for a new module, and the call
// that registered it does not return before the viewer resumes.
TEST_F(TraceClientTest, ModeFlagHaltsAfterEachNewRegistration) {
  TraceViewerSim& viewer = StartViewer();
  ASSERT_TRUE(ConnectWith(&s_objModule));
  ASSERT_TRUE(viewer.SetMode(0x10));
  // A trace call has to read the mode command before it counts. This module is already registered,
  // so the call itself does not halt.
  TraceVersion(&s_objModule, "takes the mode");
  EXPECT_EQ(CTraceClient::Instance().ModeFlags(), 0x10);

  std::atomic<bool> done{false};
  // The registering call blocks until the resume. Made on the test's own thread, it would keep the
  // test from ever reaching Resume().
  std::thread registering([&] {
    TraceVersion(&s_secondModule, "new module");
    done = true;
  });
  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kHalted));
  const std::vector<Record> records = CurrentRecords();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[records.size() - 3].type, CTraceClient::kRegistration);
  EXPECT_EQ(records[records.size() - 2].type, CTraceClient::kMask);
  EXPECT_EQ(records.back().type, CTraceClient::kHalted);
  EXPECT_FALSE(done);
  ASSERT_TRUE(viewer.Resume());
  registering.join();
  EXPECT_TRUE(done);
}

// The bad commands queue up in the socket ahead of one good one, and a single trace call reads
// them all. Had the client taken a bad mask command, its answer would come before the one with
// 0x44.
TEST_F(TraceClientTest, MalformedAndUnknownCommandsAreIgnored) {
  TraceViewerSim& viewer = StartViewer();
  ASSERT_TRUE(ConnectWith(&s_objModule));
  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kMask));
  // Hello, registration and mask have arrived, so records beyond this count come from the commands
  // below.
  const size_t before = CurrentRecords().size();

  std::vector<uint8_t> setMask(12, 0);
  const uint64_t id = IdOf(s_objModule);
  // A mask command carries the module id in 8 bytes, lowest first, and then the mask in 4.
  for (int i = 0; i < 8; ++i) {
    setMask[i] = static_cast<uint8_t>(id >> (8 * i));
  }
  setMask[8] = 0x22;
  ASSERT_TRUE(viewer.SendCommand(129, setMask, 2));  // wrong format marker
  ASSERT_TRUE(
      viewer.SendCommand(129, std::vector<uint8_t>(setMask.begin(), setMask.begin() + 4)));  // too short
  ASSERT_TRUE(viewer.SendCommand(77, {}));                                                   // unknown
  ASSERT_TRUE(viewer.SetMask(IdOf(s_neverRegistered), 0x33));  // never registered
  std::vector<uint8_t> huge(5000, 0);
  // The oversized payload begins like a valid mask command, so a client that read just the part
  // that fits could set 0x22 and be noticed.
  std::copy(setMask.begin(), setMask.end(), huge.begin());
  ASSERT_TRUE(viewer.SendCommand(129, huge));  // longer than the buffer: dropped whole
  // Built by hand because SendCommand writes the true length: sequence 0 in four bytes, marker 1,
  // type 129, length 12 in two bytes, then only two payload bytes.
  std::vector<uint8_t> truncated = {0, 0, 0, 0, 1, 129, 12, 0, 1, 2};  // says 12, carries 2
  ASSERT_TRUE(viewer.SendRaw(truncated));
  setMask[8] = 0x44;
  ASSERT_TRUE(viewer.SetMask(id, 0x44));
  TraceVersion(&s_objModule, "after the commands");
  ASSERT_TRUE(viewer.WaitUntil(
      [&](const std::vector<Record>& r) { return TraceViewerSim::Count(r, CTraceClient::kMask) >= 2; }));

  std::vector<Record> after = CurrentRecords();
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(before));
  ASSERT_GE(after.size(), 1u);
  EXPECT_EQ(after[0].type, CTraceClient::kMask);
  EXPECT_EQ(TraceViewerSim::DecodeMask(after[0]).moduleId, id);
  EXPECT_EQ(TraceViewerSim::DecodeMask(after[0]).mask, 0x44u);
  // The id is an address, so a client that wrote through it without looking the module up would
  // have changed this mask.
  EXPECT_EQ(s_neverRegistered.mask.load(), 0u);
  EXPECT_EQ(s_neverRegistered.slot, nullptr);
  s_objModule.mask = 0;
}

// The second viewer starts with no records and a count of 0. The client must open the new
// connection with a hello and register the module again, although its static record was registered
// before.
TEST_F(TraceClientTest, ReconnectsAfterTheViewerWentAwayAndRegistersAgain) {
  StartViewer();
  ASSERT_TRUE(ConnectWith(&s_objModule));
  ASSERT_TRUE(m_viewer->WaitForType(CTraceClient::kMask));
  m_viewer.reset();  // the viewer goes away

  TraceViewerSim& second = StartViewer();
  // A call may do no more than find the old connection gone, so ConnectWith goes on tracing until
  // the new viewer has accepted one.
  ASSERT_TRUE(ConnectWith(&s_objModule));
  ASSERT_TRUE(second.WaitForType(CTraceClient::kMask));
  const std::vector<Record> records = CurrentRecords();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[0].type, CTraceClient::kHello);
  EXPECT_EQ(records[0].sequence, 0u);
  EXPECT_EQ(records[1].type, CTraceClient::kRegistration);
  EXPECT_EQ(TraceViewerSim::DecodeRegistration(records[1]).moduleId, IdOf(s_objModule));
  EXPECT_EQ(records[2].type, CTraceClient::kMask);
}

// The client has 100 slots. s_objModule holds one, modules 0 to 98 take the rest, and module 99
// replaces s_objModule. Module 100 then replaces module 0. Module 1 is used once more, so when
// module 0 returns, module 2 is the one unused for longest and loses its slot.
TEST_F(TraceClientTest, HundredAndFirstModuleTakesTheSlotUsedLongestAgo) {
  TraceViewerSim& viewer = StartViewer();
  ASSERT_TRUE(ConnectWith(&s_objModule));
  // Module records are static: the client keeps pointing at them.
  constexpr int kModules = 101;
  static TraceModuleRecord modules[kModules];
  // moduleName points into these strings, so they have to live as long as the records do.
  static std::string names[kModules];
  for (int i = 0; i < kModules; ++i) {
    names[i] = "M" + std::to_string(i);
    modules[i].header = TRACE_MODULE_HEADER;
    modules[i].slot = nullptr;
    modules[i].moduleName = names[i].c_str();
    modules[i].fileName = "Modules.cpp";
    modules[i].version = 1;
  }
  for (int i = 0; i < kModules - 1; ++i) {
    TraceVersion(&modules[i], "first use");
  }
  // Both slots are noted while modules 0 and 2 still own them.
  void* const slotOf0 = modules[0].slot;
  void* const slotOf2 = modules[2].slot;
  TraceVersion(&modules[100], "first use");
  EXPECT_EQ(modules[100].slot, slotOf0);
  TraceVersion(&modules[1], "still in its slot");
  TraceVersion(&modules[0], "lost its slot");
  EXPECT_EQ(modules[0].slot, slotOf2);
  TraceVersion(&modules[2], "lost its slot to module 0");

  auto registrationsOf = [&](int index) {
    size_t n = 0;
    for (const Record& record : CurrentRecords()) {
      if (record.type == CTraceClient::kRegistration &&
          TraceViewerSim::DecodeRegistration(record).moduleId == IdOf(modules[index])) {
        ++n;
      }
    }
    return n;
  };
  // One registration for s_objModule, 101 first ones, and a second one each for modules 0 and 2:
  // 104.
  ASSERT_TRUE(viewer.WaitUntil([&](const std::vector<Record>& r) {
    return TraceViewerSim::Count(r, CTraceClient::kRegistration) >= 1 + kModules + 2;
  }));
  EXPECT_EQ(registrationsOf(0), 2u);
  EXPECT_EQ(registrationsOf(1), 1u);
  EXPECT_EQ(registrationsOf(2), 2u);
  EXPECT_EQ(registrationsOf(100), 1u);
}

TEST(TraceClientNoViewerTest, ConnectionAttemptsNeedAQuietSecond) {
  gditest::CTempDir dir("gdi-trace-");
  ASSERT_FALSE(dir.Path().empty());
  gditest::CEnvVarScope socketSetting("GDI_TRACE_SOCKET", dir.File("nobody-listens").c_str());
  CTraceClient& client = CTraceClient::Instance();
  client.Close();

  const uint32_t before = client.ConnectAttempts();
  uint32_t previous = platform::GetTickCount();
  uint32_t longGaps = 0;  // a call after more than a quiet second may try once more
  const uint32_t begin = previous;
  // The difference is unsigned, so it stays right when the tick count wraps around.
  while (platform::GetTickCount() - begin < 1500) {
    TraceVersion(&s_objModule, "no viewer");
    const uint32_t now = platform::GetTickCount();
    if (now - previous > 1000) {
      ++longGaps;
    }
    previous = now;
    platform::Sleep(5);
  }
  // This is an upper bound only: the first call may come too soon after the trace calls of an
  // earlier test and then makes no attempt at all.
  EXPECT_LE(client.ConnectAttempts() - before, 1u + longGaps);
  EXPECT_FALSE(client.IsConnected());

  const uint32_t afterBurst = client.ConnectAttempts();
  platform::Sleep(1100);
  TraceVersion(&s_objModule, "after a pause");
  EXPECT_EQ(client.ConnectAttempts(), afterBurst + 1);
  TraceVersion(&s_objModule, "right after");
  EXPECT_EQ(client.ConnectAttempts(), afterBurst + 1);
}

// The viewer must see a connection but not one byte. Its line "received 0" shows both, as it
// prints "no connection" when nobody connects.
TEST(TraceClientPeerTest, ViewerUnderAnotherUserIsRefused) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run a viewer under another user id";
  }
  gditest::CTempDir dir("gdi-trace-");
  ASSERT_FALSE(dir.Path().empty());
  // The viewer runs as user 65534 and must be able to create and unlink its socket in this
  // directory.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
  const std::string path = dir.File("ksvTrace");
  gditest::CEnvVarScope socketSetting("GDI_TRACE_SOCKET", path.c_str());
  CTraceClient& client = CTraceClient::Instance();
  client.Close();

  gditest::CChildProcess viewer;
  ASSERT_TRUE(viewer.Start({FOREIGN_VIEWER, path, "65534"}));
  // The stream takes over the released descriptor, and fclose below closes it.
  FILE* output = fdopen(viewer.ReleaseOutput(), "r");
  char line[128] = {};
  // Blocks until the viewer listens. A trace call made earlier could spend its attempt on a socket
  // that does not exist yet.
  ASSERT_NE(fgets(line, sizeof line, output), nullptr);
  ASSERT_STREQ(line, "listening\n");

  const uint32_t before = client.ConnectAttempts();
  for (int i = 0; i < 20 && client.ConnectAttempts() == before; ++i) {
    if (i > 0) {
      platform::Sleep(1100);  // the client tries only after a quiet second
    }
    TraceVersion(&s_objModule, "to a stranger");
  }
  EXPECT_GT(client.ConnectAttempts(), before);
  EXPECT_FALSE(client.IsConnected());
  // The viewer prints this line once its connection has ended, so the read also waits for the
  // client to hang up.
  ASSERT_NE(fgets(line, sizeof line, output), nullptr);
  EXPECT_STREQ(line, "received 0\n") << "nothing reaches a viewer of another user";
  fclose(output);
  int status = 0;
  viewer.Wait(status);
  // The viewer exits with 3 if it could not change its user or listen.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
