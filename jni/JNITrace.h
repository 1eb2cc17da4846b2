// The trace records of the binding's source modules and the binding's log
// lines. Every module registers with the trace viewer while the library
// loads ("TRACE Module JNI_ObjectMap Version 1000"); the records are
// defined here once, in one table, so that a module's record exists (and
// registers) from the first load on, whichever source file uses it.
#pragma once

#include <cstdint>

#include "Trace/TraceClient.h"

// Name and version of every module, in the order they register.
#define JNI_TRACE_MODULES(X)            \
  X(JNI_Exception, 1000)                \
  X(JNI_GDICOError, 1000)               \
  X(JNI_GDIDDError, 1000)               \
  X(JNI_GDIVersionMismatch, 1000)       \
  X(JNI_GDIDataArray, 10)               \
  X(JNI_GDIDataBoolean, 1)              \
  X(JNI_GDIDataBooleanArray, 1)         \
  X(JNI_GDIDataBooleanSequence, 1)      \
  X(JNI_GDIDataChar, 1)                 \
  X(JNI_GDIDataCharArray, 1)            \
  X(JNI_GDIDataCharSequence, 1)         \
  X(JNI_GDIDataDevFuncReference, 1)     \
  X(JNI_GDIDataDouble, 1)               \
  X(JNI_GDIDataDoubleArray, 2)          \
  X(JNI_GDIDataDoubleSequence, 2)       \
  X(JNI_GDIDataEnum, 1)                 \
  X(JNI_GDIDataFloat, 1)                \
  X(JNI_GDIDataFloatArray, 1)           \
  X(JNI_GDIDataFloatSequence, 1)        \
  X(JNI_GDIDataLong, 1)                 \
  X(JNI_GDIDataLongArray, 1)            \
  X(JNI_GDIDataLongSequence, 1)         \
  X(JNI_GDIDataSequence, 10)            \
  X(JNI_GDIDataShort, 1)                \
  X(JNI_GDIDataShortArray, 1)           \
  X(JNI_GDIDataShortSequence, 1)        \
  X(JNI_GDIDataStructure, 1)            \
  X(JNI_GDIDataTypeIterator, 1)         \
  X(JNI_GDIDataUChar, 1)                \
  X(JNI_GDIDataUCharArray, 1)           \
  X(JNI_GDIDataUCharSequence, 1)        \
  X(JNI_GDIDataULong, 1)                \
  X(JNI_GDIDataULongArray, 1)           \
  X(JNI_GDIDataULongSequence, 1)        \
  X(JNI_GDIDataUnion, 1)                \
  X(JNI_GDIDataUShort, 1)               \
  X(JNI_GDIDataUShortArray, 1)          \
  X(JNI_GDIDataUShortSequence, 1)       \
  X(JNI_DCDBaseItem, 1)                 \
  X(JNI_DCDComObject, 10)               \
  X(JNI_DCDComObjectIterator, 1)        \
  X(JNI_DCDDevFuncIterator, 1)          \
  X(JNI_DCDDeviceFunction, 1)           \
  X(JNI_DCDModule, 1)                   \
  X(JNI_DCDModuleIterator, 1)           \
  X(JNI_DCDOperation, 1)                \
  X(JNI_DCDOperationIterator, 1)        \
  X(JNI_GDIComObject, 30)               \
  X(JNI_GDIComObjectIterator, 1)        \
  X(JNI_GDIDataBaseType, 10)            \
  X(JNI_GDIDevFuncIterator, 1)          \
  X(JNI_GDIDeviceConnection, 10)        \
  X(JNI_GDIDeviceConnectionIterator, 1) \
  X(JNI_GDIDeviceFunction, 10)          \
  X(JNI_GDIIterator, 1)                 \
  X(JNI_GDIOperation, 10)               \
  X(JNI_GDIOperationIterator, 1)        \
  X(JNI_GDIWorkSpace, 1)                \
  X(JNI_GDIWorkSpaceIterator, 2)        \
  X(JNI_AcceptOccured, 10)              \
  X(JNI_ComObjectType, 10)              \
  X(JNI_DataInstanceVersion, 10)        \
  X(JNI_GDIAccRights, 10)               \
  X(JNI_GDIComType, 10)                 \
  X(JNI_GDIDataType, 10)                \
  X(JNI_GDISequenceType, 10)            \
  X(JNI_InfReportOccured, 10)           \
  X(JNI_Util, 10)                       \
  X(JNI_GDICoordinator, 2)              \
  X(JNI_GlobalObj, 1000)                \
  X(JNI_LocalObj, 1000)                 \
  X(JNI_ObjectMap, 1000)

// g_Trace_JNI_ObjectMap and its siblings.
#define JNI_TRACE_DECLARE(name, version) extern TraceModuleRecord g_Trace_##name;
JNI_TRACE_MODULES(JNI_TRACE_DECLARE)
#undef JNI_TRACE_DECLARE

// Mask bits of the binding's texts.
inline constexpr uint32_t JNI_LOG_JNI = 0x1;          // JNI environment or mapping ("JNI ...")
inline constexpr uint32_t JNI_LOG_JAVA = 0x2;         // Java class, method, field or argument ("JAVA ...")
inline constexpr uint32_t JNI_LOG_CPP = 0x4;          // native code ("CPP ...")
inline constexpr uint32_t JNI_LOG_CLASSLOADER = 0x8;  // class-loader progress
inline constexpr uint32_t JNI_LOG_UTIL = 0x10;        // the utility exports' own lines
inline constexpr uint32_t JNI_LOG_INFREPORT = 0x20;   // progress of the information-report callback
inline constexpr uint32_t JNI_LOG_EXCEPTION = 0x100;  // creation of Java exception objects

// A text of a module under a mask bit (TraceEnter and TraceText).
void JniLog(TraceModuleRecord& module, int32_t line, const char* className, const char* functionName,
            uint32_t maskBit, const char* format, ...) __attribute__((format(printf, 6, 7)));

#define JNI_LOG(module, className, functionName, maskBit, ...) \
  JniLog(module, __LINE__, className, functionName, maskBit, __VA_ARGS__)

// The number of modules in the table (72).
uint32_t JniTraceModuleCount();
