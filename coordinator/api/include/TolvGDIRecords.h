// The records and enumerations that the coordinator's public classes
// exchange with applications and with the Java binding. Both are built
// against this one declaration, so field order, field widths and enumerator
// values are part of the exported interface.
//
// Records use natural alignment without gaps. Texts are 8-bit and
// zero-terminated; every writer bounds its copy to the field's width minus
// one and terminates it. Enumerations are 32-bit integers.
#ifndef TOLV_GDI_RECORDS_H
#define TOLV_GDI_RECORDS_H

#include <cstdint>

// The result record of every coordinator call that reaches a driver. A
// cleared record (all numbers 0, empty text) means no error; a record
// describes an error when Returncode is negative or iQual positive.
struct GDIERROR {
  int16_t Returncode;  // the driver's return code behind the call
  int16_t iQual;       // qualifier of the driver result; positive marks an error
  int16_t iGrade;
  int16_t iCode;
  char szText[1024];  // DIT or engine text, at most 1023 characters
};

// Identification of a driver or of a virtual device.
struct GDIIDENT {
  int32_t DeviceVersion;
  char DriverName[256];
  int32_t DriverVersion;  // one byte per part, most significant first
  char Factory[256];
};

// Status of a virtual device: the driver's log, phys and phase words, one
// word the coordinator leaves as the caller set it, the qualifier, grade
// and code of the device's last error, and the status text.
struct GDISTAT {
  int16_t iLog;
  int16_t iPhys;
  int16_t iPhase;
  int16_t iReserved;
  int16_t iQual;
  int16_t iGrade;
  int16_t iCode;
  char szText[1024];
};

// A driver result to describe with its DIT text. The insertion texts are
// zero-terminated strings one after another, ended by an empty string.
struct GDIDITERRORPARAMETER {
  int16_t iQual;
  int16_t iGrade;
  int16_t iCode;
  char szParameter[1024];
};

// One member of an enumeration value.
struct GDIENUMERATIONMEMBER {
  int16_t iValue;
  char szName[50];  // as the DCD file spells it, at most 49 characters
};

// The value type of a GDIDataBaseType.
enum GDIDATATYPE : int32_t {
  noDefinition = 0,
  gdidt_Char = 1,
  gdidt_Boolean = 2,
  gdidt_Short = 3,
  gdidt_UShort = 4,
  gdidt_Enum = 5,
  gdidt_Long = 6,
  gdidt_ULong = 7,
  gdidt_Float = 8,
  gdidt_Double = 9,
  gdidt_Array = 20,
  gdidt_Sequence = 21,
  gdidt_Struct = 23,
  gdidt_Union = 24,
  gdidt_Octet = 25,  // served by GDIDataUChar
  gdidt_DevFuncRef = 30
};

// The type code of an engine data node.
enum DATATYPE : int32_t {
  dt_Float = 0,
  dt_Double = 1,
  dt_Char = 2,
  dt_Boolean = 3,
  dt_Long = 4,
  dt_Short = 5,
  dt_ULong = 6,
  dt_UShort = 7,
  dt_Octet = 8,
  dt_Struct = 9,
  dt_Enum = 10,
  dt_Sequence = 11,
  dt_Union = 12,
  dt_Array = 13,
  dt_DevFuncRef = 14,
  dt_DevFuncRef44 = 15  // of a GDI 4.4 or 4.5 driver; no value class serves it
};

// What a value stands for.
enum DATAINSTANCEVERSION : int32_t {
  div_InitData = 0,         // connecting data of a module
  div_CreateParameter = 1,  // create parameters of a device function
  div_Parameter = 2,        // data of a communication object declared as parameter
  div_Attribute = 3,        // data of a communication object declared as attribute
  div_InValue = 4,          // input parameters of an operation
  div_OutValue = 5          // output parameters of an operation
};

enum GDISEQUENCETYPE : int32_t {
  st_Limited = 0,   // the DCD type gives a maximum length
  st_Unlimited = 1  // maximum length 0 in the DCD type
};

enum GDIACCRIGHTS : int32_t { gdiarReadWrite = 0, gdiarReadOnly = 1 };

enum COMOBJECTTYPE : int32_t { gdicot_Attribute = 0, gdicot_Parameter = 1 };

enum GDICOMMTYPE : int32_t {
  gdictSYNC = 0,  // the call returns when the driver has finished
  gdictASYNC = 1  // the call may answer 1 and complete through the completion callback
};

enum ACCEPTOCCURED : int32_t { gdiac_noAccept = 0, gdiac_Accept = 1 };

enum INFREPORTOCCURED : int32_t { gdiir_noInfReport = 0, gdiir_InfReport = 1 };

// Who set the data alignment of a loaded driver (the type name is spelled so).
enum TeAligmentSetting : int32_t {
  eAlignmentDefault = 0,  // the engine's default, after construction of the driver object
  eAlignmentDriver = 1,   // the driver's answer to GDI_Attach
  eAlignmentCaller = 2    // the load call or the macro
};

#endif  // TOLV_GDI_RECORDS_H
