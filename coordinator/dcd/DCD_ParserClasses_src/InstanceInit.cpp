// Initialisation of instances from the DCD's text: literals, the
// identifiers "true", "false" and "NULLREF", enumeration entries and named
// constants. Every store goes through the setters with range test.
#include <cstring>

#include "DCDInternal.h"
#include "Instance.h"
#include "ParserHelpers.h"

namespace DCDParser {

// Parses numeric text by the kind of this instance's type, not by the kind of literal;
// InitializeFromLiteral has already matched the two and made sure there is memory, as this method
// has no allocation step of its own. Char and octet are absent because that caller handles them
// itself. An instance without a type has kind -1 and ends in the default branch.
bool CInstanceInternal::InitializeValue(const char* text) {
  if (text == nullptr) return false;
  switch (GetTypeKind()) {
    case idFLOAT: {
      float value = 0;
      // The && keeps the setter from running when the text could not be read, so a failed parse
      // stores nothing.
      return ReadWholeNumber(text, value) && SetFloatValue(value);
    }
    case idDOUBLE: {
      double value = 0;
      return ReadWholeNumber(text, value) && SetDoubleValue(value);
    }
    case idLONG:
      return SetLongValue(StrToLong32(text));
    case idSHORT:
      // Cut to 16 bits first: the range test sees the cut value.
      return SetShortValue(static_cast<int16_t>(StrToLong32(text)));
    case idULONG:
      return SetULongValue(StrToULong32(text));
    case idUSHORT:
      return SetUShortValue(static_cast<uint16_t>(StrToULong32(text)));
    default:
      Report(PARSE_INTERNAL_ERROR,
             "Invalid datatype id of " + GetName() + "for the function InitializeValue().");
      return false;
  }
}

// The text is joined to the message unchecked, so it must not be null; callers reach this only
// after InitializeFromLiteral has tested it.
void CInstanceInternal::ReportMismatch(const char* text) {
  std::string message = std::string("Value ") + text + " does not match to datatype ";
  if (GetDataType() != nullptr) message += GetDataType()->GetName() + " ";
  message += "of instance " + GetName() + ".";
  Report(PARSE_SEMANTIC_ERROR, message);
}

// Chooses the store from the pair of literal kind and instance kind; a pair with no conversion is
// reported as a mismatch. The value-set flag stays as it was on success, so marking the value is
// left to the caller.
bool CInstanceInternal::InitializeFromLiteral(const char* text, int32_t literalKind) {
  // Memory comes before the null test, so a null text returns false but can leave the instance
  // with allocated memory.
  if (GetData() == nullptr && !AllocMemory()) return false;
  if (text == nullptr) return false;
  const int32_t kind = GetTypeKind();
  const auto outOfRange = [&]() {
    Report(PARSE_SEMANTIC_ERROR, std::string(text) + " is out of range for instance " + GetName() + ".");
    return false;
  };
  switch (literalKind) {
    case eLiteralUnsigned:
    case eLiteralNegative:
      if (kind == idCHAR) {
        const int32_t value = StrToLong32(text);
        // The test runs on the 32-bit value, before the cast: 200 is reported as out of range,
        // where casting first would turn it into -56 and hide the error.
        if (value < -128 || value > 127) return outOfRange();
        return SetCharValue(static_cast<int8_t>(value));
      }
      // A negative literal skips this branch, so octet, unsigned long and unsigned short get a
      // mismatch report for it rather than a wrapped value.
      if (literalKind == eLiteralUnsigned) {
        if (kind == idOCTET) {
          const int32_t value = StrToLong32(text);
          if (value < 0 || value > 255) return outOfRange();
          return SetOctetValue(static_cast<uint8_t>(value));
        }
        if (kind == idFLOAT || kind == idDOUBLE || kind == idLONG || kind == idSHORT || kind == idULONG ||
            kind == idUSHORT) {
          return InitializeValue(text);
        }
      } else if (kind == idFLOAT || kind == idDOUBLE || kind == idLONG || kind == idSHORT) {
        return InitializeValue(text);
      }
      ReportMismatch(text);
      return false;
    case eLiteralFloat:
      if (kind == idFLOAT || kind == idDOUBLE) return InitializeValue(text);
      ReportMismatch(text);
      return false;
    case eLiteralChar:
      // text[0] is the opening quote, so the character is at text[1]; the length test guards that
      // read.
      if ((kind == idCHAR || kind == idOCTET) && std::strlen(text) >= 2) {
        return kind == idCHAR ? SetCharValue(static_cast<int8_t>(text[1]))
                              : SetOctetValue(static_cast<uint8_t>(text[1]));
      }
      ReportMismatch(text);
      return false;
    case eLiteralString:
      return InitializeStringLiteral(text);
    default:
      return false;
  }
}

// Expects the text with its quotes and not null. Only sequences and arrays of char or octet accept
// it: an array is filled in place, while a sequence gets a new buffer of its own.
bool CInstanceInternal::InitializeStringLiteral(const char* text) {
  const int32_t kind = GetTypeKind();
  const size_t length = std::strlen(text);
  if ((kind != idSEQUENCE && kind != idARRAY) || length < 2) {
    ReportMismatch(text);
    return false;
  }
  // Drops the first and last character, the quotes. An empty literal has length 2 and gives empty
  // content, which is valid.
  const std::string content(text + 1, length - 2);
  const CDataTypeInternal* element =
      kind == idSEQUENCE ? static_cast<const CDataTypeSequenceInternal*>(GetDataType())->GetElementType()
                         : static_cast<const CDataTypeArrayInternal*>(GetDataType())->GetElementType();
  if (element == nullptr || (element->GetTypeKind() != idCHAR && element->GetTypeKind() != idOCTET)) {
    Report(PARSE_SEMANTIC_ERROR, content + " is a invalid value for the sequence " + GetName() +
                                     ". Only sequences and arrays with the datatype char or octet can be "
                                     "initialized with a string");
    return false;
  }
  // Counts the terminating zero a sequence stores: "abc" needs 4 bytes, so a bounded sequence with
  // a buffer size of 3 refuses it, while an array of size 3 takes it. The 64-bit type lets the sum
  // be compared with the 32-bit limit before it is narrowed for the allocate function.
  const uint64_t needed = static_cast<uint64_t>(content.size()) + 1;
  if (kind == idARRAY) {
    if (GetDataType()->GetSize() < content.size()) {
      Report(PARSE_SEMANTIC_ERROR, content + " exceeded the max length of the array " + GetName() + ".");
      return false;
    }
    // No terminator: the rest of the array stays as it was.
    std::memcpy(GetData(), content.data(), content.size());
    return true;
  }
  const auto* sequence = static_cast<const CDataTypeSequenceInternal*>(GetDataType());
  if ((sequence->IsBounded() && sequence->GetBufferSize() < needed) || needed > 0xFFFFFFFFull) {
    Report(PARSE_SEMANTIC_ERROR, content + " exceeded the max length of the sequence " + GetName() + ".");
    return false;
  }
  // The new buffer is obtained before the old one is released, so a failed allocation leaves the
  // earlier value intact.
  uint8_t* buffer = static_cast<uint8_t*>(GetAllocate()(static_cast<uint32_t>(needed)));
  if (buffer == nullptr) {
    Report(PARSE_INTERNAL_ERROR, "The datapointer of " + GetName() + " is NULL.");
    return false;
  }
  // Zeroing supplies the terminator, since the copy below writes only the content.
  std::memset(buffer, 0, static_cast<size_t>(needed));
  std::memcpy(buffer, content.data(), content.size());
  // A buffer given earlier belongs to this value and goes first.
  ReleaseValue(GetDataType(), GetData());
  // Allocated and used size are equal and both include the terminator, 4 for "abc".
  const uint32_t size = static_cast<uint32_t>(needed);
  std::memcpy(GetData() + kSequenceAllocatedOffset, &size, sizeof size);
  std::memcpy(GetData() + kSequenceUsedOffset, &size, sizeof size);
  std::memcpy(GetData() + kSequencePointerOffset, &buffer, sizeof buffer);
  return true;
}

bool CInstanceInternal::InitializeFromIdentifier(const char* text) {
  if (GetData() == nullptr && !AllocMemory()) return false;
  if (text == nullptr) return false;
  const int32_t kind = GetTypeKind();
  // Word and kind must fit together: "true" for anything but a boolean falls through to the error
  // branch.
  if (kind == idBOOLEAN && (std::strcmp(text, "true") == 0 || std::strcmp(text, "false") == 0)) {
    GetData()[0] = std::strcmp(text, "true") == 0 ? 1 : 0;
  } else if (kind == idINTERFACEREF && std::strcmp(text, "NULLREF") == 0) {
    std::memset(GetData(), 0, 8);
  } else {
    Report(PARSE_INTERNAL_ERROR, "Initialization of " + GetName() + " failed.");
    return false;
  }
  // Unlike the literal and enumeration entry paths, this one marks the value itself.
  MarkValueSet();
  return true;
}

// Enumeration entries are held as short instances, so any other kind is refused. The value-set
// flag is not raised here, yet InitializeFromConstant demands it of its source, so the caller has
// to mark the entry.
bool CInstanceInternal::InitializeEnumEntryValue(int16_t value) {
  if (GetData() == nullptr && !AllocMemory()) return false;
  if (GetTypeKind() != idSHORT) {
    Report(PARSE_SEMANTIC_ERROR, "Initialization of " + GetName() + " failed.");
    return false;
  }
  std::memcpy(GetData(), &value, sizeof value);
  return true;
}

// Converts by the target's kind. The constant is checked completely before memory is allocated, so
// a refused constant leaves the target without new memory. A null constant fails without a report.
bool CInstanceInternal::InitializeFromConstant(const CInstanceInternal* constant) {
  if (constant == nullptr) return false;
  if (constant->GetInstanceKind() != eInstanceConstant) {
    Report(PARSE_INTERNAL_ERROR,
           "Instance " + constant->GetName() + " to initialize " + GetName() + "is not a constant.");
    return false;
  }
  if (!constant->IsValueSet()) {
    Report(PARSE_INTERNAL_ERROR,
           "Instance " + constant->GetName() + " to initialize " + GetName() + "is not set.");
    return false;
  }
  if (constant->GetDataType() == nullptr) {
    Report(PARSE_INTERNAL_ERROR,
           "Datatype for constant " + constant->GetName() + " to initialize " + GetName() + "is not set.");
    return false;
  }
  if (GetData() == nullptr && !AllocMemory()) return false;

  const int32_t target = GetTypeKind();
  const int32_t source = constant->GetTypeKind();
  const auto notValid = [&]() {
    Report(PARSE_SEMANTIC_ERROR, constant->GetName() + " is not valid to initialize " + GetName() + ".");
    return false;
  };
  double real = 0;
  int64_t integer = 0;
  switch (target) {
    case idFLOAT:
    case idDOUBLE:
      // GetNumericValue widens integers into `real`, so a long constant 7 initialises a double as
      // 7.0.
      if (!GetNumericValue(constant, real, integer)) return notValid();
      return target == idFLOAT ? SetFloatValue(NarrowToFloat(real)) : SetDoubleValue(real);
    case idCHAR:
    case idOCTET:
      // The extra kind test keeps float and double constants out of char and octet, although the
      // long and short kinds below accept them truncated.
      if (!IsIntegerKind(source) || !GetNumericValue(constant, real, integer)) return notValid();
      return target == idCHAR ? SetCharValue(static_cast<int8_t>(integer))
                              : SetOctetValue(static_cast<uint8_t>(integer));
    case idLONG:
      if (!GetNumericValue(constant, real, integer)) return notValid();
      // Going through `real` serves integer and floating constants alike; a double holds every
      // 32-bit integer exactly, so nothing is lost.
      return SetLongValue(TruncateToInt32(real));
    case idSHORT:
      if (!GetNumericValue(constant, real, integer)) return notValid();
      // As in InitializeValue, the cut to 16 bits comes before the range test: 65537 arrives at
      // the setter as 1.
      return SetShortValue(static_cast<int16_t>(TruncateToInt64(real)));
    case idUSHORT:
      if (!GetNumericValue(constant, real, integer)) return notValid();
      return SetUShortValue(static_cast<uint16_t>(TruncateToInt64(real)));
    case idULONG:
      if (!GetNumericValue(constant, real, integer)) return notValid();
      // The 64-bit step is needed because values above 2147483647, such as 4294967295, do not fit
      // a signed 32-bit integer.
      return SetULongValue(static_cast<uint32_t>(TruncateToInt64(real)));
    case idENUM: {
      // A constant of a matching type is copied directly. Reporting is off because a failure here
      // is not final: the constant may still be one of the enumeration's own entries, found by
      // name below.
      if (InitializeFromInstance(constant, false)) return true;
      const auto* enumType = static_cast<const CDataTypeEnumInternal*>(GetDataType());
      if (!enumType->HasEnumEntry(constant->GetName())) return notValid();
      if (source != idSHORT) {
        Report(PARSE_SEMANTIC_ERROR,
               constant->GetName() + " must be a short value to initialize " + GetName() + ".");
        return false;
      }
      // The entry's number is the constant's short value, so its two bytes become the enumeration
      // value.
      std::memcpy(GetData(), constant->GetData(), 2);
      return true;
    }
    case idBOOLEAN:
    case idSTRUCT:
    case idSEQUENCE:
    case idUNION:
    case idARRAY:
    case idINTERFACEREF:
      // These kinds have no conversion or second attempt, so the copy reports its own failure.
      return InitializeFromInstance(constant, true);
    default:
      Report(PARSE_SEMANTIC_ERROR, "Value " + constant->GetName() + " does not match to datatype " +
                                       GetDataType()->GetName() + " of instance " + GetName() + ".");
      return false;
  }
}

}  // namespace DCDParser
