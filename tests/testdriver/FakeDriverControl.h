// The test control of the fake driver libGdiFakeDriver.so: a table of
// functions the library exports beside its fourteen entry points, reached
// with dlopen(RTLD_NOLOAD) and dlsym("GdiFakeDriver_Control").
#pragma once

#include <cstddef>
#include <cstdint>

enum TFakeFault : int32_t {
  eFakeNoFault = 0,
  eFakeWriteNull = 1,    // a write through a null pointer
  eFakeDivideByZero = 2  // an integer division by zero
};

// How GDI_Identify answers.
enum TFakeIdentify : int32_t {
  eFakeIdentNone = 0,           // the record stays as it is
  eFakeIdentWriteBuffers = 1,   // the texts are copied into the buffers the record points at
  eFakeIdentOwnTexts = 2,       // the record points at texts from os_allocate
  eFakeIdentNullName = 3        // as eFakeIdentOwnTexts, but the driver name pointer is null
};

// completeInNextCall's name for the job of the call it completes in.
inline constexpr uint32_t kFakeOwnJob = 0xFFFFFFFFu;

// The numbers GDI_Identify writes.
inline constexpr uint32_t kFakeDeviceVersion = 0x01020304u;
inline constexpr uint32_t kFakeDriverVersion = 0x04030201u;

struct FAKE_DRIVER_CONTROL {
  // Back to the start: answers 0, nothing held, no fault, no calls logged.
  void (*reset)();
  // The answer of the next GDI_Attach (a negative one refuses).
  void (*setAttachAnswer)(int16_t answer);
  // What every later call answers and writes into its EXE_ERROR; a text
  // (or null) becomes a text list allocated with os_allocate.
  void (*setResult)(int16_t result, int16_t qual, int16_t grade, int16_t code, const char* text);
  // Later calls wait inside the entry point until release.
  void (*setHold)(bool hold);
  // True once a call waits inside an entry point (within timeoutMs).
  bool (*waitHeld)(uint32_t timeoutMs);
  void (*release)();
  // Later calls fault inside the entry point.
  void (*setFault)(int32_t fault);
  // Completes the job through the callback of GDI_Attach, from a thread of
  // the driver's own; returns the callback's answer.
  int16_t (*completeLater)(uint32_t jobNumber, int16_t qual);
  // How many calls an entry point received, and the job number of the last.
  uint32_t (*callCount)(const char* entryName);
  uint32_t (*lastJob)();
  // What later GDI_Identify calls write, with these texts.
  void (*setIdentify)(int32_t mode, const char* driverName, const char* factory);
  // What later GDI_Status calls write: log 0, phys 1, phase 7, the record's
  // qualifier, grade and code 4, 20, 3, and the text (null: none) from
  // os_allocate.
  void (*setStatusText)(const char* text);
  // The texts identify and status handed out: freed by the driver (those a
  // GDI 4.2 coordinator leaves with it), or forgotten (freed by the caller).
  void (*freeOwnTexts)();
  void (*forgetOwnTexts)();
  // Pushes an accept (report false) or an information report (true) for a
  // global object id from a thread of the driver's own, in the block of a
  // sequence of longs: {capacity, length, buffer}, the buffer from
  // os_allocate holding count values first, first + 1, ...; the buffer is
  // freed afterwards unless the coordinator released it (and cleared the
  // record). Returns the callback's answer; released tells whether the
  // coordinator released the buffer.
  int16_t (*push)(bool report, uint32_t globalObjectId, int32_t first, uint32_t count, bool* released);
  // The entry points called since the reset, in order, each followed by
  // ';', cut to size - 1 characters; the full length.
  size_t (*callLog)(char* buffer, size_t size);
  // What later GDI_Read calls write into the first 32 bits of their block:
  // at once for a synchronous call, when completeLater completes the job
  // for an asynchronous one.
  void (*setReadValue)(int32_t value);
  // The next call completes the job as a driver does that keeps the record
  // the job's call received: it writes qual (grade and code 0, no text
  // list) into that record, before the call writes its own record
  // (recordFirst) or after it, and then completes the job with that record
  // from a thread of the driver's own, joined before the call returns.
  // The job kFakeOwnJob is the next call's own job.
  void (*completeInNextCall)(uint32_t jobNumber, int16_t qual, bool recordFirst);
  // Later calls of one entry point (its name, "GDI_Conclude") answer result
  // in place of setResult's, with setResult's record; until the reset. A
  // null name forgets the results of every entry point.
  void (*setEntryResult)(const char* entryName, int16_t result);
  // The job number of an entry point's call number index (from 0) since
  // the reset; 0 when there was none.
  uint32_t (*jobOf)(const char* entryName, uint32_t index);
  // Called (null: nothing) on the thread of every call that begins to wait
  // in the hold of setHold, with the entry point's name; until the reset.
  void (*setHoldObserver)(void (*observer)(const char* entryName, void* context), void* context);
  // The hold of setHold takes only the calls of this entry point (null:
  // every call, as after the reset).
  void (*setHoldEntry)(const char* entryName);
  // Later GDI_Attach calls wait inside the entry point until
  // setHoldAttach(false), as the calls of setHold wait (waitHeld sees them,
  // the hold observer is told "GDI_Attach"); until the reset.
  void (*setHoldAttach)(bool hold);
};

typedef const FAKE_DRIVER_CONTROL* (*PFN_GdiFakeDriver_Control)();
