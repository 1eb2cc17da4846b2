/*
 * Sends trace records of modules over a socket to a viewer and carries out the commands that come
 * back. A trace call goes through Write in one step, or through Enter, which keeps the lock, and a
 * matching Text on the same thread, which releases it. Register opens the connection when due,
 * polls for commands and announces the module; a message then goes out only if its bit is set in
 * the module's mask. Sent and received records share one buffer, so a record must be built and
 * sent before the next poll.
 */
#include "TraceClient.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Clock.h"
#include "platform/CriticalSection.h"
#include "platform/ThreadId.h"
#include "platform/TraceSocket.h"

namespace {

// These writers and readers put the low byte first whatever the host's order, so 0x1234 becomes 34
// 12, and go byte by byte because fields lie at unaligned offsets such as payload + 26.
void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void PutU64(uint8_t* at, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint16_t GetU16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t GetU32(const uint8_t* at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

uint64_t GetU64(const uint8_t* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) {
    value = (value << 8) | at[i];
  }
  return value;
}

// A module's id on the wire: the address of its record, at full width.
uint64_t ModuleId(const TraceModuleRecord* module) {
  return reinterpret_cast<uintptr_t>(module);
}

// Looks at no byte past limit: "trace" gives 5 with limit 8 and 3 with limit 3.
size_t Bounded(const char* text, size_t limit) {
  const char* end = static_cast<const char*>(::memchr(text, '\0', limit));
  return end != nullptr ? static_cast<size_t>(end - text) : limit;
}

}  // namespace

// Guarded by lock. depth also counts nested entries beyond kContextDepth, for which stack has no
// room.
struct CTraceClient::State {
  platform::CriticalSection lock;
  platform::TraceSocket socket;
  bool quietCallSeen = false;  // a call has found the socket closed before
  uint32_t lastQuietTick = 0;
  uint32_t sequence = 0;
  uint8_t mode = 0;
  uint32_t connection = 0;  // numbers the connections, starting at 1
  uint32_t attempts = 0;
  uint32_t useCounter = 0;
  Slot slots[kModuleSlots];
  Context stack[kContextDepth];
  uint32_t depth = 0;
  alignas(8) uint8_t buffer[kBufferSize];
};

CTraceClient& CTraceClient::Instance() {
  // Never destroyed: code that traces while the process exits still finds it.
  static CTraceClient* const client = new CTraceClient();
  return *client;
}

CTraceClient::CTraceClient() : m_state(new State()) {}

void CTraceClient::Lock() {
  m_state->lock.Enter();
}
void CTraceClient::Unlock() {
  m_state->lock.Leave();
}

void TraceWrite(TraceModuleRecord* module, int32_t line, const char* className, const char* functionName,
                uint16_t kind, uint32_t maskBit, const char* format, ...) {
  va_list args;
  va_start(args, format);
  CTraceClient::Instance().Write(module, line, className, functionName, kind, maskBit, format, args);
  va_end(args);
}

void CTraceClient::Write(TraceModuleRecord* module, int32_t line, const char* className,
                         const char* functionName, uint16_t kind, uint32_t maskBit, const char* format,
                         va_list args) {
  if (module == nullptr) {
    return;
  }
  State& s = *m_state;
  Lock();
  // Comes before the mask test because it polls the viewer: a mask changed by a pending command
  // already applies to this message.
  Register(module);
  if (s.depth < kContextDepth) {
    s.stack[s.depth] = Context{module, line, className, functionName, kind};
  }
  ++s.depth;

  --s.depth;
  // depth is again the index used above. A call nested too deep sends nothing here, whereas Text
  // reports the overflow.
  if (s.depth < kContextDepth && s.socket.IsOpen() &&
      (module->mask.load(std::memory_order_relaxed) & maskBit) != 0) {
    SendMessage(s.stack[s.depth], maskBit, format, args);
  }
  Unlock();
}

void TraceEnter(TraceModuleRecord* module, int32_t line, const char* className, const char* functionName,
                uint16_t kind) {
  CTraceClient::Instance().Enter(module, line, className, functionName, kind);
}

void TraceText(uint32_t maskBit, const char* format, ...) {
  va_list args;
  va_start(args, format);
  CTraceClient::Instance().Text(maskBit, format, args);
  va_end(args);
}

// args stays the caller's to end; SendMessage formats from a copy.
void TraceTextV(uint32_t maskBit, const char* format, va_list args) {
  CTraceClient::Instance().Text(maskBit, format, args);
}

// Returns with the lock held, so each Enter needs one Text on the same thread, and other threads'
// trace calls wait until then. Calls nested between the two stack their own contexts, which needs
// a lock that its owner can enter again.
void CTraceClient::Enter(TraceModuleRecord* module, int32_t line, const char* className,
                         const char* functionName, uint16_t kind) {
  State& s = *m_state;
  Lock();
  // A null module is still entered, to keep Enter and Text paired; Text then sends nothing.
  if (module != nullptr) {
    Register(module);
  }
  if (s.depth < kContextDepth) {
    s.stack[s.depth] = Context{module, line, className, functionName, kind};
  }
  // Counted even when the context was not stored, so that each Text undoes exactly one Enter.
  ++s.depth;
}

void CTraceClient::Text(uint32_t maskBit, const char* format, va_list args) {
  State& s = *m_state;
  // Only the thread that entered holds the lock and owns the top context.
  if (!s.lock.IsOwnedByCurrentThread() || s.depth == 0) {
    return;
  }
  --s.depth;
  const bool overflow = s.depth >= kContextDepth;
  // An entry past the stack has no context of its own; the last stored one lends its module and
  // mask to the overflow notice.
  const Context& context = s.stack[overflow ? kContextDepth - 1 : s.depth];
  if (context.module != nullptr && s.socket.IsOpen() &&
      (context.module->mask.load(std::memory_order_relaxed) & maskBit) != 0) {
    if (overflow) {
      SendFormatted(context, maskBit, "%s", "TRACE stack full (max. 10 entries)!");
    } else {
      SendMessage(context, maskBit, format, args);
    }
  }
  Unlock();
}

void CTraceClient::SendFormatted(const Context& context, uint32_t maskBit, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SendMessage(context, maskBit, format, args);
  va_end(args);
}

void CTraceClient::Register(TraceModuleRecord* module) {
  State& s = *m_state;
  if (!s.socket.IsOpen() && !OpenIfDue()) {
    return;
  }
  PollViewer(0);
  if (!s.socket.IsOpen()) {
    return;
  }

  // The slot may have gone to another module since, so the pointer counts only if it lies in the
  // table and the slot still names this record.
  Slot* slot = static_cast<Slot*>(module->slot);
  if (slot == nullptr || slot < s.slots || slot >= s.slots + kModuleSlots || slot->record != module) {
    // The slot used longest ago; among equals the last one.
    slot = nullptr;
    uint32_t oldest = 0;
    for (uint32_t i = kModuleSlots; i-- > 0;) {
      // The unsigned difference holds across a wrap of the counter: counter 2 and stamp 4294967295
      // give age 3.
      const uint32_t age = s.useCounter - s.slots[i].stamp;
      if (slot == nullptr || age > oldest) {
        slot = &s.slots[i];
        oldest = age;
      }
    }
    *slot = Slot{};
    slot->record = module;
    module->slot = slot;
  }
  ++s.useCounter;
  slot->stamp = s.useCounter;

  // A reopened connection has a new number, so each module announces itself again on its next use.
  const bool newRegistration = slot->connection != s.connection;
  if (newRegistration) {
    SendModuleRegistration(module);
    SendMaskRecord(module, *slot);
  } else if (module->mask.load(std::memory_order_relaxed) != slot->lastMask) {
    SendMaskRecord(module, *slot);
  }
  if (newRegistration) {
    if ((s.mode & kModeHaltAfterRegistration) != 0) {
      PollViewer(-1);
    }
    // Set even if a send failed or the viewer left during the halt: the next connection has
    // another number, so the module registers again then.
    slot->connection = s.connection;
  }
}

// Tries to connect on the first call, later only after a pause longer than kReopenQuietMs. Calls
// turned away renew the tick too, so steady tracing keeps postponing the attempt. The unsigned
// difference survives a tick wrap: from 0xFFFFFFF0 to 0x10 is 32.
bool CTraceClient::OpenIfDue() {
  State& s = *m_state;
  const uint32_t now = platform::GetTickCount();
  const bool due = !s.quietCallSeen || now - s.lastQuietTick > kReopenQuietMs;
  s.quietCallSeen = true;
  s.lastQuietTick = now;
  if (!due) {
    return false;
  }
  // Counts failed attempts too, but not the calls turned away above.
  ++s.attempts;
  if (!s.socket.Connect(platform::TraceSocketPath())) {
    return false;
  }
  s.sequence = 0;
  s.mode = 0;
  // Numbers skip 0: 4294967295 is followed by 1.
  if (++s.connection == 0) {
    s.connection = 1;
  }

  uint8_t* payload = s.buffer + kHeaderSize;
  PutU32(payload, static_cast<uint32_t>(::getpid()));
  PutU32(payload + 4, kHelloConstant);
  payload[8] = 1;
  payload[9] = 1;
  // A 4-byte field: the low half of the entry routine's address.
  PutU32(payload + 10, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&TraceWrite)));
  // The payload is 4 + 4 + 1 + 1 + 4 = 14 bytes.
  if (!SendRecord(kHello, 14)) {
    return false;
  }
  // Gives the viewer time to send a mode or a halt before the first module registers; the poll may
  // also close the socket.
  PollViewer(kHelloPollMs);
  return s.socket.IsOpen();
}

// The payload must already lie behind the header in the buffer. A failed send closes the
// connection, so callers that ignore the result find the socket closed at their next check.
bool CTraceClient::SendRecord(uint8_t type, uint32_t payloadLength) {
  State& s = *m_state;
  if (!s.socket.IsOpen()) {
    return false;
  }
  PutU32(s.buffer, s.sequence++);
  s.buffer[4] = kFormatMarker;
  s.buffer[5] = type;
  PutU16(s.buffer + 6, static_cast<uint16_t>(payloadLength));
  if (!s.socket.Send(s.buffer, kHeaderSize + payloadLength)) {
    CloseLocked();
    return false;
  }
  return true;
}

void CTraceClient::SendModuleRegistration(const TraceModuleRecord* module) {
  State& s = *m_state;
  uint8_t* payload = s.buffer + kHeaderSize;
  constexpr size_t kRoom = kBufferSize - kHeaderSize - 16;
  const char* name = module->moduleName != nullptr ? module->moduleName : "";
  const char* file = module->fileName != nullptr ? module->fileName : "";
  // The name gets at most half the room and the file name what is left, each with its NUL. With a
  // room of 1000, a name of 20 leaves 978 for the file name.
  const size_t nameLength = Bounded(name, kRoom / 2 - 1);
  const size_t fileLength = Bounded(file, kRoom - (nameLength + 1) - 1);
  PutU64(payload, ModuleId(module));
  PutU32(payload + 8, module->version);
  PutU16(payload + 12, static_cast<uint16_t>(nameLength + 1));
  // Two zero bytes round the fixed part up to 16; the name starts there.
  payload[14] = 0;
  payload[15] = 0;
  ::memcpy(payload + 16, name, nameLength);
  payload[16 + nameLength] = '\0';
  ::memcpy(payload + 16 + nameLength + 1, file, fileLength);
  payload[16 + nameLength + 1 + fileLength] = '\0';
  SendRecord(kRegistration, static_cast<uint32_t>(16 + nameLength + 1 + fileLength + 1));
}

void CTraceClient::SendMaskRecord(const TraceModuleRecord* module, Slot& slot) {
  State& s = *m_state;
  uint8_t* payload = s.buffer + kHeaderSize;
  // Read once, so that the value sent and the one kept in lastMask agree even if the mask changes
  // meanwhile.
  const uint32_t mask = module->mask.load(std::memory_order_relaxed);
  PutU64(payload, ModuleId(module));
  PutU32(payload + 8, mask);
  slot.lastMask = mask;
  SendRecord(kMask, 12);
}

void CTraceClient::SendMessage(const Context& context, uint32_t maskBit, const char* format, va_list args) {
  State& s = *m_state;
  uint8_t* payload = s.buffer + kHeaderSize;
  PutU32(payload, platform::CurrentThreadId());
  PutU64(payload + 4, ModuleId(context.module));
  PutU32(payload + 12, static_cast<uint32_t>(context.line));
  PutU64(payload + 16, static_cast<uint64_t>(platform::QueryPerformanceCounter()));
  PutU16(payload + 24, context.kind);
  PutU32(payload + 26, maskBit);

  // The string area: class, NUL, function, NUL, text, NUL. The names are
  // cut so that the three NULs always fit.
  char* area = reinterpret_cast<char*>(payload + kMessageFixedSize);
  const char* className = context.className != nullptr ? context.className : "";
  const char* functionName = context.functionName != nullptr ? context.functionName : "";
  // Each limit reserves the NULs still to come, so room below is at least 1. Class "CFoo" and
  // function "Run" give a function offset of 5 and a text offset of 9, both counted from the
  // area's start.
  const size_t classLength = Bounded(className, kStringAreaSize - 3);
  ::memcpy(area, className, classLength);
  area[classLength] = '\0';
  const size_t functionOffset = classLength + 1;
  const size_t functionLength = Bounded(functionName, kStringAreaSize - functionOffset - 2);
  ::memcpy(area + functionOffset, functionName, functionLength);
  area[functionOffset + functionLength] = '\0';
  const size_t textOffset = functionOffset + functionLength + 1;
  PutU16(payload + 30, static_cast<uint16_t>(functionOffset));
  PutU16(payload + 32, static_cast<uint16_t>(textOffset));

  const size_t room = kStringAreaSize - textOffset;  // the text's bytes, its NUL included
  size_t textLength = 0;
  size_t used;
  int needed = -1;
  if (format != nullptr) {
    va_list copy;
    // vsnprintf uses up the list it is given, so args itself stays untouched.
    va_copy(copy, args);
    needed = ::vsnprintf(area + textOffset, room, format, copy);
    va_end(copy);
  }
  // Without a format, or after a formatting error, the record still goes out with an empty text.
  if (needed < 0) {
    area[textOffset] = '\0';
    used = textOffset + 1;
  } else if (static_cast<size_t>(needed) >= room) {
    // Cut: the area is full and ends in "...".
    if (room >= 4) {
      ::memcpy(area + kStringAreaSize - 4, "...", 4);
    }
    area[kStringAreaSize - 1] = '\0';
    used = kStringAreaSize;
  } else {
    textLength = static_cast<size_t>(needed);
    // One trailing newline is dropped: "done\n" formats to 5 characters, 4 remain, and used counts
    // 5 with the NUL.
    if (textLength > 0 && area[textOffset + textLength - 1] == '\n') {
      area[textOffset + --textLength] = '\0';
    }
    used = textOffset + textLength + 1;
  }
  SendRecord(kMessage, static_cast<uint32_t>(kMessageFixedSize + used));
}

// waitMs 0 handles what is pending and returns, a positive value also waits about that long for
// commands, and a negative one halts until a resume or the end of the connection. The lock stays
// held, so a halt stops other tracing threads as well.
void CTraceClient::PollViewer(int32_t waitMs) {
  State& s = *m_state;
  if (!s.socket.IsOpen()) {
    return;
  }
  if (waitMs < 0 && !SendRecord(kHalted, 0)) {
    return;
  }
  const uint32_t begin = platform::GetTickCount();
  for (;;) {
    const int pending = s.socket.Peek();
    if (pending < 0) {
      // The viewer is gone. Closing here, and not only on the next failed
      // write, lets a client whose modules send nothing find a new viewer.
      CloseLocked();
      return;
    }
    if (pending == 0) {
      if (waitMs == 0) {
        return;
      }
      platform::Sleep(10);
      // Time running out sets waitMs to 0 instead of returning, so one more Peek catches a command
      // that came during the sleep.
      if (waitMs > 0 && platform::GetTickCount() - begin >= static_cast<uint32_t>(waitMs)) {
        waitMs = 0;
      }
      continue;
    }
    const int64_t length = s.socket.Receive(s.buffer, kBufferSize);
    if (length < 0) {
      return;
    }
    waitMs = HandleCommand(length, waitMs);
    if (!s.socket.IsOpen()) {
      return;
    }
  }
}

// Returns the wait that PollViewer goes on with: -1 after a halt, 0 after a resume, otherwise the
// one passed in. Records too short for their command are ignored.
int32_t CTraceClient::HandleCommand(int64_t length, int32_t waitMs) {
  State& s = *m_state;
  // A message longer than the buffer has been dropped whole.
  if (length < kHeaderSize || length > kBufferSize) {
    return waitMs;
  }
  const uint8_t* header = s.buffer;
  const uint32_t payloadLength = GetU16(header + 6);
  if (static_cast<uint64_t>(length) < payloadLength + kHeaderSize || header[4] != kFormatMarker) {
    return waitMs;
  }
  const uint8_t* payload = s.buffer + kHeaderSize;
  switch (header[5]) {
    case kSetMask: {
      if (payloadLength < 12) {
        return waitMs;
      }
      Slot* slot = FindSlot(GetU64(payload));
      if (slot != nullptr) {
        // The new mask is read out before SendMaskRecord builds its answer in the same buffer.
        slot->record->mask.store(GetU32(payload + 8), std::memory_order_relaxed);
        SendMaskRecord(slot->record, *slot);
      }
      return waitMs;
    }
    case kSetMode:
      if (payloadLength >= 1) {
        s.mode = payload[0];
        s.socket.SetNonBlocking((s.mode & kModeNonBlocking) != 0);
      }
      return waitMs;
    case kHalt:
      // PollViewer announces a halt only when entered with a negative wait, so one that starts by
      // command is announced here.
      SendRecord(kHalted, 0);
      return -1;
    case kResume:
      return 0;
    default:
      return waitMs;
  }
}

// Matches the id against the modules that hold a slot; one that has lost its slot is not found
// until it registers again.
CTraceClient::Slot* CTraceClient::FindSlot(uint64_t moduleId) {
  for (Slot& slot : m_state->slots) {
    if (slot.record != nullptr && ModuleId(slot.record) == moduleId) {
      return &slot;
    }
  }
  return nullptr;
}

// Needs the lock. Slots stay as they are, because the next connection's number makes them
// outdated.
void CTraceClient::CloseLocked() {
  m_state->socket.Close();
}

// Waits for the lock, so it blocks while another thread is halted or between Enter and Text.
bool CTraceClient::IsConnected() {
  Lock();
  const bool open = m_state->socket.IsOpen();
  Unlock();
  return open;
}

uint32_t CTraceClient::ConnectAttempts() {
  Lock();
  const uint32_t attempts = m_state->attempts;
  Unlock();
  return attempts;
}

// After a close this still gives the last connection's mode; only the next successful connect
// resets it.
uint8_t CTraceClient::ModeFlags() {
  Lock();
  const uint8_t mode = m_state->mode;
  Unlock();
  return mode;
}

// Does not turn tracing off: a later trace call may connect again through OpenIfDue.
void CTraceClient::Close() {
  Lock();
  CloseLocked();
  Unlock();
}
