// The Morvik driver's logger: text lines and hexadecimal dumps of messages
// written to a debug channel of the platform adapter, tagged with a layer
// and a level and filtered by a threshold before any formatting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "GDIMutex.h"
#include "GDITypes.h"
#include "PA_API4.h"
#include "XmDriverPort.h"
#include "XmLogLevels.h"

// Layers: text lines name theirs, dumps are always PROTO.
enum : int32_t {
  XM_LAYER_GENERAL = 0,
  XM_LAYER_PROTOCOL = 1,
  XM_LAYER_TIMER = 2,
};

// Directions of a dump: bytes as sent, as received, or a message already in
// host order.
enum : int32_t {
  XM_DUMP_SEND = 0,
  XM_DUMP_RECEIVE = 1,
  XM_DUMP_INTERPRETED = 2,
};

inline constexpr const char* kMorvikDriverName = "Morvik";
inline constexpr const char* kMorvikDriverVersion = "1.3.4.1";

// Room for log text that grows as needed and is kept for the next lines, so
// that a stream's dumps cost no heap traffic once the largest has been made.
// Always terminated.
class CLogText {
 public:
  CLogText() = default;
  ~CLogText();
  CLogText(const CLogText&) = delete;
  CLogText& operator=(const CLogText&) = delete;

  // Room for more characters and the terminator behind what is held; null
  // without memory (what is held stays).
  char* Reserve(size_t more);
  // Takes n characters written into the reserved room.
  void Commit(size_t n);
  // Ends what is held with a line end unless it has one.
  void EndLine();
  // Appends the text as a line of its own (with its line end); false
  // without memory.
  bool AppendLine(const char* text);
  void Clear();
  void Swap(CLogText& other) noexcept;
  bool Empty() const { return m_Used == 0; }
  size_t Size() const { return m_Used; }
  const char* CStr() const { return m_pText != nullptr ? m_pText : ""; }

 private:
  char* m_pText = nullptr;
  size_t m_Used = 0;
  size_t m_Room = 0;
};

class CGdiLog : public CPA_API4_3 {
 public:
  // Room for the formatted text and for the source position, each with its
  // terminator.
  static constexpr size_t kTextSize = 4096;
  static constexpr size_t kPositionSize = 1024;

  // A named logger; the channel opens with the first line written.
  CGdiLog(const char* name, int32_t threshold);
  // An unnamed logger: nothing is written until SetName gives it a name.
  explicit CGdiLog(int32_t threshold);
  ~CGdiLog() override;

  // Closes an open channel and stores the name; a non-empty name opens the
  // channel and writes the banner. -32740 when it does not open (the
  // logger stays closed).
  int16_t SetName(const char* name);
  // Opens the channel under the stored name when closed.
  int16_t Open();
  int16_t Close();
  bool IsOpen() const { return IsDebugOpen(); }

  // " : [<layer>] : [<level>] : <file(line), 30 wide> : <text>", written when
  // the threshold is not 0 and the level at most the threshold. 0, or -32748
  // when the logger's lock is not had, -32740 when the channel fails.
  static int16_t logMessage(CGdiLog* logger, int32_t layer, int32_t level, const char* file, int32_t line,
                            const char* format, ...) __attribute__((format(printf, 6, 7)));
  // " : [PROTO] : [<level>] : <position> : <direction>(<n>) : " and one group
  // of four hexadecimal digits and a blank per 16-bit word of the buffer (an
  // odd last byte as two digits), all of them: the text room is a message's,
  // a dump is as long as its buffer asks.
  int16_t logDump(int32_t level, const char* file, int32_t line, int32_t direction, const void* buffer,
                  uint32_t count);

  // The lines a thread writes to one logger while a Batch of that logger
  // lives on the thread are collected and written together, as one text
  // that holds the same lines each with its line end (formatted straight
  // into the batch's room, which stays for the next lines): when it fills,
  // with the first error or warning line (so that none is ever held back),
  // when FlushBatch is called and when the batch ends. A busy thread (the
  // listen pass, which logs three dumps and several lines per packet) then
  // costs one write per step instead of one per line. Other threads' lines
  // are written at once, as are all lines of a thread without a batch.
  class Batch {
   public:
    explicit Batch(CGdiLog* logger);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

   private:
    friend class CGdiLog;
    int16_t Flush();

    CGdiLog* m_pLogger;
    Batch* m_pOuter;
    CLogText m_Text;
  };
  // Writes the calling thread's batch now, if it has one: before anything
  // that others can see (a report queued for the application), so that the
  // lines of what came before are in the log by then.
  static void FlushBatch();
  // While the thread calls out of the driver: its batches are written and
  // set aside (what the call logs is written at once); the result goes back
  // to ResumeBatches when the call returns.
  static Batch* SuspendBatches();
  static void ResumeBatches(Batch* batches);

  // Where a test holds a thread in the writing of the channel, to open the
  // windows between writes: no gate is set in a real run, where each point
  // costs one atomic load. The gate must not log to this logger.
  class CTestGate {
   public:
    virtual ~CTestGate() = default;
    // A text was queued for the writing thread; its caller waits next.
    virtual void Queued(const char* text) = 0;
    // The calling thread writes the text (one or several lines) now.
    virtual void Writing(const char* text) = 0;
  };
  void SetTestGate(CTestGate* gate) { m_pTestGate.store(gate); }

  int32_t GetThreshold() const { return m_Threshold; }
  // Whether a line of the level is written at all: the logger exists, its
  // threshold is not 0 and the level at most the threshold. The log macros
  // ask this before their arguments are evaluated.
  static bool Passes(const CGdiLog* logger, int32_t level) { return logger != nullptr && logger->Passes(level); }
  std::string GetName();

  // "ERROR" .. "FULL " or "LEV%02u"; "GENER", "PROTO" or "LAY%2u".
  static const char* LevelTag(int32_t level, char (&buffer)[16]);
  static const char* LayerTag(int32_t layer, char (&buffer)[16]);

 private:
  bool Passes(int32_t level) const { return m_Threshold != 0 && level <= m_Threshold; }
  // Opens the channel when closed, under the lock; 0 when it is open.
  int16_t EnsureOpen();
  // " : [layer] : [level] : position : " into line, which has room for
  // kPrefixSize characters; answers the characters written (no terminator).
  static size_t Prefix(char* line, const char* layerTag, int32_t level, const char* file, int32_t lineNumber);
  int16_t WriteLine(const char* line);
  int16_t WriteLine(uint32_t handle, const char* line);
  // Writes the text of size characters (one line, or lines each with its
  // line end) to the channel; it is in the file when this returns. While
  // another thread writes to the channel, a short text is queued and that
  // thread writes it right after its own, all that was queued in one
  // write: a thread that logs a few lines sleeps until then rather than
  // take the file after the other's long write. A writer writes its own
  // text and at most the one batch queued when that write ended, then
  // leaves: the caller of the oldest line still queued writes the rest,
  // unless a thread waits with a text of its own, which then comes first
  // (a long text, which is never queued, waits until then). Each thread's
  // lines stay in their order.
  int16_t WriteText(uint32_t handle, const char* text, size_t size);
  // One write of the text to the channel: 0, or -32740 when it fails.
  int16_t WriteChannel(uint32_t handle, const char* text);
  // Writes what is queued now in one text and wakes its callers; the lock
  // is held on entry and on return, not during the write.
  int16_t WriteQueued(uint32_t handle, std::unique_lock<std::mutex>& lock);
  // The handle of the channel, opened first when closed, under the log's
  // lock; 0 with result set when there is none to write to. The lock guards
  // the channel's opening and closing, not the writes: each text goes out
  // in one append, so lines of several threads never mix, and a thread that
  // writes a packet's dumps does not hold up the others' lines meanwhile.
  uint32_t OpenHandle(int16_t& result);
  // Writes a finished line, opening the log first.
  int16_t WriteLocked(const char* line);
  // The calling thread's innermost batch of this logger, or null.
  Batch* ThreadBatch();
  // After a line went into the batch: written at once when it is an error
  // or warning line or when the batch is full.
  int16_t Settle(Batch* batch, int32_t level);

  std::string m_Name;
  int32_t m_Threshold;
  CGDIMutex m_Mutex;
  // The room of the dumps written outside a batch, under m_Mutex.
  CLogText m_Dump;
  // Whether a thread writes to the channel now (or the channel is handed to
  // the caller of a queued line), the texts queued for it and the room the
  // writing thread writes them from.
  std::mutex m_WriteLock;
  std::condition_variable m_WriteDone;
  bool m_bWriting = false;
  // The threads that wait to write a text of their own, and the ticket of
  // the queued line whose caller takes the channel next (0: none).
  uint32_t m_OwnTextWaiters = 0;
  uint64_t m_NextWriter = 0;
  // Texts queued so far and those of them written, and the outcome of the
  // last write of queued texts.
  uint64_t m_QueuedTexts = 0;
  uint64_t m_WrittenTexts = 0;
  int16_t m_QueuedResult = 0;
  CLogText m_Queued;
  CLogText m_Taken;
  std::atomic<CTestGate*> m_pTestGate{nullptr};
};


// A text line of logger on the general layer with this source position. The
// arguments are evaluated only for a line that passes the threshold, so that
// a dropped trace line costs no label and no formatting.
#define XM_LOG(logger, level, ...)                                                         \
  do {                                                                                     \
    CGdiLog* const xmLogger_ = (logger);                                                   \
    if (CGdiLog::Passes(xmLogger_, (level)))                                               \
      CGdiLog::logMessage(xmLogger_, XM_LAYER_GENERAL, (level), __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)
