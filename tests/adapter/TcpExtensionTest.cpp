// TCP streams of "ksv_paext_std_433" against a real listener on loopback:
// the adapter connects as SOCK1, the test plays the module on the accepted
// socket.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include "ChildProcess.h"
#include "ExtensionTestSupport.h"
#include "SilentListener.h"
#include "Wexfort4_4.h"

namespace {

using gditest::CBlockingCall;

// Exercises the adapter's TCP streams end to end, with the test holding the far side of the
// socket. A loopback listener picks a free port, the fixture puts that port into the open record,
// and Connect opens the device and accepts the connection, so m_connection and m_peer are two ends
// of one stream. The cases then send, close, reset or reconnect on one end and check codes and
// lengths on the other. Completions of asynchronous jobs arrive through a callback in
// g_completions, which the whole process shares.
constexpr int kPatienceMs = static_cast<int>(std::chrono::milliseconds(gditest::kPatience).count());

// The open record the Morvik driver passes.
struct TTcpBlock {
  uint8_t address[4] = {127, 0, 0, 1};
  uint16_t port = 0;
  uint8_t secondAddress[4] = {127, 0, 0, 1};
  uint16_t secondPort = 55555;
  uint32_t words[3] = {1, 1, 2};
  uint8_t flag = 0;
  uint8_t zero[3] = {0, 0, 0};
};
// The record is passed as raw bytes, so its layout matters: 4+2+4+2+12+1+3 = 28, with words at
// offset 12 and no hidden padding.
static_assert(sizeof(TTcpBlock) == 28);

class CListener {
 public:
  // A constructor cannot use ASSERT, so a failure at any step closes the socket and leaves the
  // port at 0, which SetUp checks.
  CListener() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0 here, so bind lets the kernel choose a free one and
    // getsockname reads it back. That keeps parallel runs from colliding on a fixed port.
    socklen_t size = sizeof(address);
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(m_fd, 4) != 0 || getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      Close();
      return;
    }
    m_port = ntohs(address.sin_port);
  }
  ~CListener() { Close(); }
  CListener(const CListener&) = delete;
  CListener& operator=(const CListener&) = delete;

  uint16_t Port() const { return m_port; }

  // The next connection; -1 when none came.
  int Accept() {
    // Polling first bounds the wait, so a connection that does not come fails the case instead of
    // hanging it in accept4.
    pollfd fd{m_fd, POLLIN, 0};
    if (m_fd < 0 || poll(&fd, 1, kPatienceMs) != 1) {
      return -1;
    }
    return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
  }

  // May be called repeatedly: resetting the descriptor to -1 keeps the destructor from closing a
  // number the process has since reused.
  void Close() {
    if (m_fd >= 0) {
      close(m_fd);
      m_fd = -1;
    }
  }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// Collects count bytes over as many recv calls as the stream needs. A time-out, an end of stream
// or an error gives back a shorter string, which the caller notices by comparing. The patience
// applies to each wait, not to the whole transfer.
std::string Receive(int fd, size_t count) {
  std::string bytes;
  while (bytes.size() < count) {
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    if (poll(&p, 1, kPatienceMs) != 1) {
      break;
    }
    // Capping the request at what is still missing leaves later bytes in the socket for the next
    // call.
    ssize_t n = recv(fd, buffer, std::min(sizeof(buffer), count - bytes.size()), 0);
    if (n <= 0) {
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

// Completions of asynchronous jobs.
struct TCompletions {
  std::mutex lock;
  std::condition_variable changed;
  // Not reset between cases; this works because a single case starts an asynchronous job and waits
  // for it.
  bool done = false;
  PA_IO_RESULT result{};
} g_completions;

// info[0] is the result code and info[1] the length. Both are copied under the lock, so a waiter
// that sees done also sees the result.
int32_t OnComplete(uint32_t /*jobPA*/, uint32_t* info) {
  std::lock_guard<std::mutex> guard(g_completions.lock);
  g_completions.done = true;
  g_completions.result = PA_IO_RESULT{info[0], info[1]};
  g_completions.changed.notify_all();
  return 0;
}

class TcpExtensionTest : public gditest::ExtensionTest {
 protected:
  void SetUp() override {
    ASSERT_NE(m_listener.Port(), 0);
    m_block.port = m_listener.Port();
    m_extension = io_initiate("ksv_paext_std_433", "GDI_EIP:3.0");
    ASSERT_GT(m_extension, 0);
  }

  void TearDown() override {
    // Both ends and the listener are closed first, because the check for leftovers must come last.
    CloseAll();
    ClosePeer();
    m_listener.Close();
    ExpectNothingLeft();
  }

  // Opens SOCK1 and takes the module's side of it.
  void Connect() {
    // Open can return before Accept is called: the kernel completes the handshake for a listening
    // socket and queues the connection, so one thread can do both.
    m_connection = Open("SOCK1", &m_block, OnComplete);
    ASSERT_GT(m_connection, 0);
    m_peer = m_listener.Accept();
    ASSERT_GE(m_peer, 0);
  }

  void PeerSend(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed stream into an error that the assertion reports,
    // instead of a SIGPIPE that ends the test process.
    ASSERT_EQ(send(m_peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  void ClosePeer() {
    if (m_peer >= 0) {
      close(m_peer);
      m_peer = -1;
    }
  }

  CListener m_listener;
  TTcpBlock m_block;
  int m_peer = -1;
};

TEST_F(TcpExtensionTest, ReadsWhatHasComeAndWritesEverything) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const std::string thirty = "0123456789abcdefghijklmnopqrst";
  PeerSend(thirty);
  char buffer[100] = {};
  PA_IO_RESULT result{};
  // There is room for 100 bytes and 30 were sent, so the read has to return without filling the
  // buffer.
  ASSERT_EQ(io_read(m_connection, buffer, sizeof(buffer), &result, 0, 10000), PA_OK);
  EXPECT_EQ(result.code, 0u);
  EXPECT_EQ(result.length, 30u);
  EXPECT_EQ(std::string(buffer, result.length), thirty);

  // Nothing in time is a time-out with nothing read.
  EXPECT_EQ(io_read(m_connection, buffer, sizeof(buffer), &result, 0, 20), PA_ERR_TIMEOUT);
  EXPECT_EQ(result.length, 0u);

  std::string large(1 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) {
    // The low byte of i * 7 gives a pattern in which neighbours differ (index 1 holds 7, index 37
    // holds 259 - 256 = 3), so bytes lost or swapped show up.
    large[i] = static_cast<char>(i * 7);
  }
  std::string received;
  // The peer must drain the stream while io_write runs, since a mebibyte may not fit into the
  // socket buffers and the write would then stall until its time-out.
  CBlockingCall receiver([&] {
    received = Receive(m_peer, large.size());
    return PA_OK;
  });
  ASSERT_EQ(io_write(m_connection, large.data(), static_cast<uint32_t>(large.size()), &result, 0, 20000),
            PA_OK);
  EXPECT_EQ(result.length, large.size());
  ASSERT_EQ(receiver.Result(), PA_OK);
  EXPECT_TRUE(received == large);
}

TEST_F(TcpExtensionTest, ReadWithoutLimitReturnsWhenThePeerSends) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  char buffer[16] = {};
  PA_IO_RESULT result{};
  auto read = gditest::StartBlockedRead(m_connection, buffer, sizeof(buffer), result);
  ASSERT_NE(read, nullptr);
  PeerSend("hello");
  ASSERT_EQ(read->Result(), PA_OK);
  EXPECT_EQ(std::string(buffer, result.length), "hello");
}

TEST_F(TcpExtensionTest, APeerThatClosesOrResetsEndsTheRead) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    ASSERT_NO_FATAL_FAILURE(Connect());
    char buffer[16];
    PA_IO_RESULT result{};
    auto read = gditest::StartBlockedRead(m_connection, buffer, sizeof(buffer), result);
    ASSERT_NE(read, nullptr);
    if (reset) {
      // Lingering with a time of zero makes close send a reset instead of an orderly end of
      // stream.
      linger abort{1, 0};
      ASSERT_EQ(setsockopt(m_peer, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort)), 0);
    }
    ClosePeer();
    EXPECT_EQ(read->Result(), PA_ERR_CANCELED);
    EXPECT_EQ(result.length, 0u);
    // A lost link does not release the connection: it still has to be closed, and the second pass
    // opens a new one on the same listener.
    ASSERT_EQ(io_close(m_connection), PA_OK);
    m_connection = 0;
  }
}

TEST_F(TcpExtensionTest, CloseFromAnotherThreadEndsBlockedAndQueuedReads) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  char buffer[16];
  PA_IO_RESULT result{};
  auto read = gditest::StartBlockedRead(m_connection, buffer, sizeof(buffer), result);
  ASSERT_NE(read, nullptr);
  char asyncBuffer[16];
  // With no result record and job number 7 the call answers PA_PENDING at once and reports through
  // OnComplete. asyncBuffer has to stay valid until then.
  ASSERT_EQ(io_read(m_connection, asyncBuffer, sizeof(asyncBuffer), nullptr, 7, PA_WAIT_FOREVER), PA_PENDING);
  ASSERT_EQ(io_close(m_connection), PA_OK);
  m_connection = 0;
  EXPECT_EQ(read->Result(), PA_ERR_CANCELED);
  std::unique_lock<std::mutex> lock(g_completions.lock);
  ASSERT_TRUE(g_completions.changed.wait_for(lock, gditest::kPatience, [] { return g_completions.done; }));
  // The code travels as an unsigned word and is cast back to signed before the comparison.
  EXPECT_EQ(static_cast<int32_t>(g_completions.result.code), PA_ERR_CANCELED);
  EXPECT_EQ(g_completions.result.length, 0u);
}

TEST_F(TcpExtensionTest, ConfigConnectsAfreshAfterTheLinkWasLost) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ClosePeer();
  char buffer[16];
  PA_IO_RESULT result{};
  // This read also makes sure that the adapter has noticed the closed peer before the reconnect
  // begins.
  ASSERT_EQ(io_read(m_connection, buffer, sizeof(buffer), &result, 0, 10000), PA_ERR_CANCELED);

  PA_OPEN_PARAMS params = Params("SOCK1", &m_block, OnComplete);
  ASSERT_EQ(io_config(m_connection, &params), PA_OK);
  m_peer = m_listener.Accept();
  ASSERT_GE(m_peer, 0);
  PeerSend("again");
  ASSERT_EQ(io_read(m_connection, buffer, sizeof(buffer), &result, 0, 10000), PA_OK);
  EXPECT_EQ(std::string(buffer, result.length), "again");
  ASSERT_EQ(io_write(m_connection, "back", 4, &result, 0, 10000), PA_OK);
  EXPECT_EQ(Receive(m_peer, 4), "back");

  // A reconnect that finds no listener leaves the connection without a
  // stream until the next one succeeds.
  m_listener.Close();
  // The peer's end is still open here, so it is the failed reconnect that takes the stream away,
  // not a closed peer.
  ASSERT_EQ(io_config(m_connection, &params), PA_ERR_DEVICE_OPEN);
  EXPECT_EQ(io_read(m_connection, buffer, sizeof(buffer), &result, 0, 10), PA_ERR_UNKNOWN_DEVICE);
}

TEST_F(TcpExtensionTest, RefusesMalformedNamesAndEndpointsAndAnAbsentListener) {
  TTcpBlock noPort = m_block;
  noPort.port = 0;
  TTcpBlock noAddress = m_block;
  std::memset(noAddress.address, 0, sizeof(noAddress.address));
  // Binding and then closing a listener yields a port that was free a moment ago, where a connect
  // should be refused.
  CListener gone;
  TTcpBlock nobody = m_block;
  nobody.port = gone.Port();
  gone.Close();

  struct TCase {
    const char* device;
    const TTcpBlock* block;
    int16_t expected;
  } cases[] = {
      {"SOCK", &m_block, PA_ERR_UNKNOWN_DEVICE},
      {"SOCK1x", &m_block, PA_ERR_UNKNOWN_DEVICE},
      {"SOCKET1", &m_block, PA_ERR_UNKNOWN_DEVICE},
      {"COM1", &m_block, PA_ERR_UNKNOWN_DEVICE},
      {"SOCK1", nullptr, PA_ERR_PARAMETER},
      {"SOCK1", &noPort, -16},
      {"SOCK1", &noAddress, -15},
      {"SOCK1", &nobody, PA_ERR_DEVICE_OPEN},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(Open(c.device, c.block), c.expected);
  }
}

// A listener that takes no connection: the connect runs out of its 5 s (of
// the adapter's clock, fifty times faster here) and answers -40, which
// tells silence from a refusal (-11).
TEST_F(TcpExtensionTest, AConnectWithoutAnswerTimesOut) {
  // The parent merely reruns this case in a child with the faster clock and checks its exit code;
  // the rest runs in the child, where 5 s shrink to 100 ms.
  if (!gditest::IsChild()) {
    ASSERT_EQ(gditest::RunThisTestInChild({"GDI_TIME_SCALE=50"}), 0);
    return;
  }
  gditest::CSilentListener silent;
  ASSERT_NE(silent.Port(), 0);
  TTcpBlock block = m_block;
  block.port = silent.Port();
  EXPECT_EQ(Open("SOCK1", &block), PA_ERR_TIMEOUT);
}

}  // namespace
