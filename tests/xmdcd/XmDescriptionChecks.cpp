/*
 * Parses a device description and compares its sizes, names, ids and offsets with the byte layout
 * the driver works with. The small helpers at the top walk from an instance to its type and on to
 * elements, branches and offsets, and they pass null through, so a broken step ends as a size of 0
 * or a missing offset in an expectation. CheckInterface compares one interface with expected
 * tables and hands the interface back. CheckXmDescription parses first, then checks the module,
 * its interfaces, and last the inner layout of sequences, unions and records. The expected figures
 * come partly from the driver's records, partly from XmTypes.h and partly from literals.
 */
#include "XmDescriptionChecks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "DCD_APIClasses_src/DCD.h"
#include "DCD_ParserClasses_src/DataTypes.h"
#include "XmTypes.h"

namespace xmdcd {

namespace {

using namespace DCDParser;

// Stands for an element that was not found. Zero would not do, because 0 is the valid offset of a
// record's first element.
constexpr uint32_t kMissing = UINT32_MAX;

// Null for a null instance as well as for one without a data type, so lookups can be nested
// without checks in between.
CDataType* TypeOf(CInstance* instance) {
  CDataType* type = nullptr;
  return instance != nullptr && instance->GetDataType(type) ? type : nullptr;
}

// A null type counts as 0 bytes, which fails against a nonzero expected size instead of crashing
// the test.
uint32_t SizeOf(CDataType* type) {
  return type != nullptr ? type->GetSize() : 0;
}

// Attributes and operation parameters are measured through this overload, by way of their data
// type.
uint32_t SizeOf(CInstance* instance) {
  return SizeOf(TypeOf(instance));
}

// The cast is unchecked: the caller must pass a sequence type or null.
CDataType* ElementType(CDataType* sequence) {
  CDataType* element = nullptr;
  return sequence != nullptr && static_cast<CDataTypeSequence*>(sequence)->GetElementType(element) ? element
                                                                                                  : nullptr;
}

// The struct element of that name: its type and offset.
CElement* FindElement(CDataType* type, const char* name) {
  // The type must be a struct when it is not null, since the cast below does not verify it.
  if (type == nullptr) return nullptr;
  auto* record = static_cast<CDataTypeStruct*>(type);
  // The null cursor selects the first element, and from then on the same variable is both the
  // position and the result. The loop ends when the parser has no further element.
  for (CElement* element = nullptr;
       element == nullptr ? record->GetFirstElement(element) : record->GetNextElement(element, element);) {
    if (std::strcmp(element->GetName(), name) == 0) return element;
  }
  return nullptr;
}

// The offset counts from the start of the given struct, not from a record that encloses it.
uint32_t OffsetOf(CDataType* type, const char* name) {
  CElement* element = FindElement(type, name);
  return element != nullptr ? element->GetInternal()->GetOffset() : kMissing;
}

// Gives the type of a named struct element. Nested in ElementType it reaches the elements of a
// sequence held in a record, as for the sockets of a connector.
CDataType* ElementTypeOf(CDataType* type, const char* name) {
  CElement* element = FindElement(type, name);
  CDataType* elementType = nullptr;
  return element != nullptr && element->GetDataType(elementType) ? elementType : nullptr;
}

// The union branch of that name.
CDataType* BranchType(CDataType* type, const char* name) {
  // As with structs, a type that is not null must really be a union. A branch whose name matches
  // but whose type cannot be had is passed over, and the search goes on.
  if (type == nullptr) return nullptr;
  auto* branches = static_cast<CDataTypeUnion*>(type);
  for (CUnionElement* branch = nullptr; branch == nullptr ? branches->GetFirstUnionElement(branch)
                                                         : branches->GetNextUnionElement(branch, branch);) {
    CDataType* branchType = nullptr;
    if (std::strcmp(branch->GetName(), name) == 0 && branch->GetDataType(branchType)) return branchType;
  }
  return nullptr;
}

// An expected attribute. The numbers in one table must run from 1 without gaps, because
// CheckInterface takes the table's length plus one as the first number that must not exist.
struct TAttribute {
  uint32_t number;
  const char* name;
  bool readOnly;
  uint32_t size;
};

// An expected operation. The ids may have gaps, so completeness is checked by counting.
struct TOperation {
  uint32_t id;
  const char* name;
  uint32_t input;  // 0: none
  // 0 means none here too: the description must then have no output at all, not an empty one.
  uint32_t output;
};

// Returns void because the ASSERT macros leave only the function they stand in. The caller
// therefore carries on after a fatal failure here and must test `found` itself.
void CheckInterface(CModule* module, uint32_t id, const char* name, std::initializer_list<TAttribute> attributes,
                    std::initializer_list<TOperation> operations, CInterface*& found) {
  SCOPED_TRACE(name);
  // Cleared first so that a failed lookup cannot leave an older pointer with the caller.
  found = nullptr;
  ASSERT_TRUE(module->GetInterfaceByID(found, id));
  EXPECT_STREQ(found->GetName(), name);
  for (const TAttribute& expected : attributes) {
    SCOPED_TRACE(expected.name);
    CAttParam* attribute = nullptr;
    ASSERT_TRUE(found->GetAttParamByID(attribute, expected.number));
    EXPECT_STREQ(attribute->GetName(), expected.name);
    EXPECT_EQ(attribute->IsReadOnly(), expected.readOnly ? 1 : 0);
    EXPECT_EQ(attribute->IsParameter(), 0);
    EXPECT_EQ(SizeOf(attribute), expected.size);
  }
  CAttParam* beyond = nullptr;
  // Catches an attribute added at the end of the description: with the 11 attributes of "Channel",
  // number 12 must be refused.
  EXPECT_FALSE(found->GetAttParamByID(beyond, static_cast<uint32_t>(attributes.size()) + 1));
  size_t described = 0;
  for (COperation* operation = nullptr;
       operation == nullptr ? found->GetFirstOperation(operation) : found->GetNextOperation(operation, operation);) {
    ++described;
  }
  // Equal counts together with a successful lookup of each expected id leave no room for an
  // undescribed extra. "Channel" skips 5203, for example, so an operation with that id would make
  // the count 12 instead of 11.
  EXPECT_EQ(described, operations.size());
  for (const TOperation& expected : operations) {
    SCOPED_TRACE(expected.name);
    COperation* operation = nullptr;
    ASSERT_TRUE(found->GetOperationByID(operation, expected.id));
    EXPECT_STREQ(operation->GetName(), expected.name);
    CInstance* input = nullptr;
    EXPECT_EQ(operation->GetInParamInstance(input), expected.input != 0);
    // The size is read only when an input is expected. Otherwise both sides are 0 and the presence
    // check above decides alone.
    EXPECT_EQ(expected.input == 0 ? 0u : SizeOf(input), expected.input);
    CInstance* output = nullptr;
    EXPECT_EQ(operation->GetOutParamInstance(output), expected.output != 0);
    EXPECT_EQ(expected.output == 0 ? 0u : SizeOf(output), expected.output);
  }
}

// Null when the interface, the attribute or its type is missing.
CDataType* AttributeType(CInterface* interface, const char* name) {
  CAttParam* attribute = nullptr;
  return interface != nullptr && interface->GetAttParamByName(attribute, name) ? TypeOf(attribute) : nullptr;
}

// The operation has to be found before its input can be asked for, and the short-circuit keeps
// that order.
CDataType* InputType(CInterface* interface, const char* name) {
  COperation* operation = nullptr;
  CInstance* input = nullptr;
  return interface != nullptr && interface->GetOperationByName(operation, name) &&
                 operation->GetInParamInstance(input)
             ? TypeOf(input)
             : nullptr;
}

}  // namespace

// A failed ASSERT ends the whole check, an EXPECT lets it go on. ASSERT is used where later steps
// dereference the result.
void CheckXmDescription(const std::string& dcd, const TDriverRecords& driver) {
  CDCD description;
  CParseStatus* status = description.Parse(dcd.c_str(), 1);
  ASSERT_NE(status, nullptr);
  // The description itself must parse at level 0, while the DIT further down may reach level 1.
  ASSERT_EQ(status->GetStatusLevel(), 0) << status->GetStatusText();
  EXPECT_EQ(description.GetGDIVersion(), 1);
  // Only the upper 16 bits are compared, so 0x04030000 and 0x04030001 would both pass.
  EXPECT_EQ(description.GetHeaderGDIVersion() >> 16, 0x0403u);
  // The DIT file the header names reads as the coordinator reads it when it
  // loads the driver (without a standard DIT beside it, which only warns).
  CDIT* dit = nullptr;
  ASSERT_TRUE(description.GetDIT(dit));
  CParseStatus* ditStatus = dit->ParseDIT("en_US");
  ASSERT_NE(ditStatus, nullptr);
  EXPECT_LE(ditStatus->GetStatusLevel(), 1) << ditStatus->GetStatusText();

  CModule* module = nullptr;
  ASSERT_TRUE(description.GetModuleByID(module, 5000));
  EXPECT_STREQ(module->GetName(), "xm");
  CInstance* initData = nullptr;
  ASSERT_TRUE(module->GetInitiateParamInstance(initData));
  EXPECT_EQ(SizeOf(initData), driver.initData);

  // One size serves opInfReport and opAccept on all four interfaces.
  const uint32_t kSwitch = driver.callbackSwitch;
  CInterface* control = nullptr;
  CheckInterface(module, 9000, "fnCS_ControlCallBack", {},
                 {{9001, "opInfReport", kSwitch, 0}, {9002, "opAccept", kSwitch, 0}}, control);
  CInterface* inspection = nullptr;
  CheckInterface(module, 9100, "fnCS_Inspection", {{1, "InspStatus", true, driver.inspectionStatus}},
                 {{9001, "opInfReport", kSwitch, 0}, {9002, "opAccept", kSwitch, 0}}, inspection);
  CInterface* device = nullptr;
  // Sequences are expected at sizeof(tXmSequence<char>) whatever they hold, so these sizes say
  // nothing about the elements. Those are compared separately below.
  CheckInterface(module, 5100, "Device",
                 {{1, "eDeviceState", true, 2},
                  {2, "seqSocketNames", true, sizeof(tXmSequence<char>)},
                  {3, "seqLogicalConnectors", true, sizeof(tXmSequence<char>)}},
                 {{5101, "init", sizeof(tXmSequence<char>), 0},
                  {5102, "deinit", 0, 0},
                  {5103, "startWatchdog", 4, 0},
                  {5104, "stopWatchdog", 0, 0},
                  {5105, "getSocketProperties", driver.socketName, sizeof(tXmSequence<char>)},
                  {5106, "getConnectorCapability", driver.connectorQuery, 1},
                  {5107, "selfTest", 0, 0},
                  {9001, "opInfReport", kSwitch, 0},
                  {9002, "opAccept", kSwitch, 0}},
                 device);
  CInterface* channel = nullptr;
  // Only eActivationStatus and eCoupling are expected to be writable.
  CheckInterface(module, 5200, "Channel",
                 {{1, "InspStatus", true, driver.inspectionStatus},
                  {2, "name", true, driver.socketName},
                  {3, "eChannelState", true, 2},
                  {4, "sensorId", true, driver.socketName},
                  {5, "eActivationStatus", false, 2},
                  {6, "currentFilter", true, driver.filterRecord},
                  {7, "eCoupling", false, 2},
                  {8, "currentRangeAndResolution", true, driver.rangeAndResolution},
                  {9, "currentSampleRate", true, 8},
                  {10, "calibrationState", true, 2},
                  {11, "measurementCycle", true, driver.measurementCycle}},
                 {{5201, "setRange", driver.rangeRecord, 0},
                  {5202, "getValue", 0, driver.measurementValue},
                  {5204, "start", 0, 0},
                  {5205, "stop", 0, 0},
                  {5206, "calibrate", 0, 0},
                  {5207, "setFilter", driver.filterRecord, 0},
                  {5208, "prepareForDataStream", driver.measParam, 0},
                  {5209, "prepareForSingleData", driver.rangeRecord, 0},
                  {5210, "finish", 0, 0},
                  {9001, "opInfReport", kSwitch, 0},
                  {9002, "opAccept", kSwitch, 0}},
                 channel);
  // Needed because a fatal failure inside CheckInterface does not stop this function, and
  // `channel` is dereferenced next.
  ASSERT_NE(device, nullptr);
  ASSERT_NE(channel, nullptr);

  CInstance* createParam = nullptr;
  ASSERT_TRUE(channel->GetCreateParamInstance(createParam));
  EXPECT_STREQ(TypeOf(createParam)->GetName(), "ChannelCreateParam");
  EXPECT_EQ(SizeOf(createParam), driver.createParam);
  // The quantity takes the last two bytes. In the 33 + 33 + 2 = 68 bytes that ChannelParameter
  // builds, it lies at 66.
  EXPECT_EQ(OffsetOf(TypeOf(createParam), "quantity"), driver.createParam - 2);

  // The sequences' elements: init's connectors as this driver reads them,
  // the connectors and sockets the device hands out.
  CDataType* connector = ElementType(InputType(device, "init"));
  ASSERT_NE(connector, nullptr);
  EXPECT_STREQ(connector->GetName(), driver.initConnector);
  EXPECT_EQ(SizeOf(connector), driver.initConnectorSize);
  // The sockets follow directly after the first 33 bytes of the connector.
  EXPECT_EQ(OffsetOf(connector, driver.initSockets), 33u);
  EXPECT_EQ(SizeOf(ElementType(ElementTypeOf(connector, driver.initSockets))), driver.initSocketSize);
  // The connectors the device hands out have their own record sizes, apart from those init takes.
  CDataType* held = ElementType(AttributeType(device, "seqLogicalConnectors"));
  EXPECT_EQ(SizeOf(held), driver.logicalConnector);
  EXPECT_EQ(SizeOf(ElementType(ElementTypeOf(held, "sockets"))), driver.connectedSocket);
  EXPECT_EQ(SizeOf(ElementType(AttributeType(device, "seqSocketNames"))), driver.socketName);

  // The data stream's parameters, read by offset: the stream kind selects
  // the block size, the transmission rate or the trigger, whose time-out is
  // the union's last byte before the hooked channels.
  CDataType* measParam = InputType(channel, "prepareForDataStream");
  EXPECT_EQ(OffsetOf(measParam, "sampleRate"), offsetof(tMeasParam, sampleRate));
  EXPECT_EQ(OffsetOf(measParam, "sampleMode"), offsetof(tMeasParam, sampleMode));
  // The union begins with its selector, so its offset is that of streamKind; the branch data
  // starts at streamData.
  EXPECT_EQ(OffsetOf(measParam, "stream"), offsetof(tMeasParam, streamKind));
  EXPECT_EQ(OffsetOf(measParam, "hookedChannels"), offsetof(tMeasParam, hookedChannels));
  EXPECT_EQ(SizeOf(ElementType(ElementTypeOf(measParam, "hookedChannels"))), sizeof(tXmChannelName43));
  CDataType* stream = ElementTypeOf(measParam, "stream");
  EXPECT_EQ(SizeOf(BranchType(stream, "blockSize")), 2u);
  EXPECT_EQ(SizeOf(BranchType(stream, "transmissionRate")), 8u);
  CDataType* trigger = BranchType(stream, "trigger");
  ASSERT_NE(trigger, nullptr);
  // The trigger fills all the room between the selector and the hooked channels. A change in its
  // size would move hookedChannels.
  EXPECT_EQ(SizeOf(trigger), offsetof(tMeasParam, hookedChannels) - offsetof(tMeasParam, streamData));
  // The offsets leave no room for padding: delay at 67 is followed by recordInterval at 75, eight
  // bytes on an odd offset.
  const struct {
    const char* field;
    uint32_t offset;  // in the whole record
  } kTriggerFields[] = {{"triggerChannel", 22}, {"fixedTrigger", 55},   {"triggerLevel", 56},
                        {"slope", 64},          {"levelInPercent", 66}, {"delay", 67},
                        {"recordInterval", 75}, {"triggerTimeout", 83}};
  for (const auto& field : kTriggerFields) {
    SCOPED_TRACE(field.field);
    // OffsetOf counts from the start of the trigger, so the start of the branch data is added to
    // get the place in the whole record.
    EXPECT_EQ(offsetof(tMeasParam, streamData) + OffsetOf(trigger, field.field), field.offset);
  }

  CDataType* cycle = AttributeType(channel, "measurementCycle");
  // The total size was compared with the attribute; the offsets also reveal two fields of equal
  // size that changed places.
  const struct {
    const char* field;
    size_t offset;
  } kCycleFields[] = {{"values1", offsetof(tMeasurementCycle, values1)},
                      {"kind1", offsetof(tMeasurementCycle, kind1)},
                      {"values2", offsetof(tMeasurementCycle, values2)},
                      {"kind2", offsetof(tMeasurementCycle, kind2)},
                      {"values3", offsetof(tMeasurementCycle, values3)},
                      {"timeOfFirstValue", offsetof(tMeasurementCycle, timeOfFirstValue)},
                      {"timeOfLastValue", offsetof(tMeasurementCycle, timeOfLastValue)},
                      {"triggered", offsetof(tMeasurementCycle, triggered)},
                      {"triggerLevel", offsetof(tMeasurementCycle, triggerLevel)},
                      {"sequenceNumber", offsetof(tMeasurementCycle, sequenceNumber)}};
  for (const auto& field : kCycleFields) {
    SCOPED_TRACE(field.field);
    EXPECT_EQ(OffsetOf(cycle, field.field), field.offset);
  }

  // The range record inside the range attribute, and the single value's
  // quantity before its value.
  CDataType* range = AttributeType(channel, "currentRangeAndResolution");
  EXPECT_EQ(SizeOf(ElementTypeOf(range, "range")), driver.rangeRecord);
  // The resolution starts where the range record ends, with no gap.
  EXPECT_EQ(OffsetOf(range, "resolution"), driver.rangeRecord);
  CDataType* value = nullptr;
  {
    // InputType covers inputs only, so the output of getValue is looked up step by step.
    COperation* getValue = nullptr;
    CInstance* output = nullptr;
    ASSERT_TRUE(channel->GetOperationByName(getValue, "getValue"));
    ASSERT_TRUE(getValue->GetOutParamInstance(output));
    value = TypeOf(output);
  }
  EXPECT_EQ(SizeOf(BranchType(value, "value")), 8u);
  EXPECT_EQ(SizeOf(BranchType(value, "diodeState")), 2u);
}

}  // namespace xmdcd
