#include "XmDevice.h"

#include <string>

namespace {

// One logical connector of init's input on one socket. The drivers name
// the connectors' members differently: the Morvik module takes socket
// names (logicalName, socketNames), the Halden instrument the connector
// as it holds it (name, sockets of socket and position).
bool SetConnector(GDIDataBaseType* connector, const char* name, const char* socket) {
  if (GDIDataBaseType* socketNames = Member(connector, {"socketNames"}); socketNames != nullptr) {
    return SetText(Member(connector, {"logicalName"}), name) && Resize(socketNames, 1) &&
           SetText(Element(socketNames, 0), socket);
  }
  GDIDataBaseType* sockets = Member(connector, {"sockets"});
  return SetText(Member(connector, {"name"}), name) && Resize(sockets, 1) &&
         SetText(Member(Element(sockets, 0), {"socket"}), socket);
}

}  // namespace

bool CXmDevice::Init(std::initializer_list<const char*> sockets) {
  GDIDeviceFunction* device = m_WorkSpace.CreateFunction(m_Connection, "Device", "Device");
  if (device == nullptr || !m_WorkSpace.StartWorking(m_Connection)) {
    return false;
  }
  const bool initialized = m_WorkSpace.Execute(device, "init", [&](GDIDataBaseType* connectors) {
    if (!Resize(connectors, static_cast<uint32_t>(sockets.size()))) {
      return false;
    }
    uint32_t index = 0;
    for (const char* socket : sockets) {
      if (!SetConnector(Element(connectors, index++), socket, socket)) {
        return false;
      }
    }
    return true;
  });
  if (!initialized) {
    return false;
  }
  std::string names;
  for (const char* socket : sockets) {
    names += (names.empty() ? "" : ", ") + std::string(socket);
  }
  m_Run.Print("device ready with the logical connectors %s", names.c_str());
  return true;
}

int16_t CXmDevice::TryCreateChannel(const char* name, const char* connector, EXmQuantity quantity,
                                    GDIDeviceFunction*& channel, GDIERROR& error) {
  channel = nullptr;
  error = GDIERROR{};
  GDIDataBaseType* parameters = nullptr;
  if (const int16_t result = m_Connection->GDICOGetCreateParameterData("Channel", parameters); result != 0) {
    return result;
  }
  if (!SetText(Member(parameters, {"channelName"}), name) ||
      !SetText(Member(parameters, {"logicalConnector"}), connector) ||
      !SetNumber(Member(parameters, {"quantity"}), quantity)) {
    return -1;
  }
  return m_WorkSpace.TryCreateFunction(m_Connection, "Channel", name, parameters, channel, error);
}

GDIDeviceFunction* CXmDevice::CreateChannel(const char* name, const char* connector, EXmQuantity quantity) {
  GDIDeviceFunction* channel = nullptr;
  GDIERROR error{};
  const std::string step = std::string("create the channel ") + name;
  return m_Run.Step(step.c_str(), TryCreateChannel(name, connector, quantity, channel, error), &error) ? channel
                                                                                                       : nullptr;
}

bool CXmDevice::PrepareForSingleData(GDIDeviceFunction* channel) {
  return m_WorkSpace.Execute(channel, "prepareForSingleData",
                             [](GDIDataBaseType* range) { return SetNumber(Member(range, {"rangeMode"}), 0); });
}

bool CXmDevice::SingleValue(GDIDeviceFunction* channel, EXmQuantity quantity, double& value) {
  if (!PrepareForSingleData(channel)) {
    return false;
  }
  GDIDataBaseType* measured = nullptr;
  if (!m_WorkSpace.Execute(channel, "getValue", &measured)) {
    return false;
  }
  int32_t reported = -1;
  if (!Number(Selector(measured), reported)) {
    m_Run.Fail("getValue", "its value carries no quantity");
    return false;
  }
  if (reported != quantity) {
    m_Run.Fail("getValue", "its value is of another quantity");
    return false;
  }
  GDIDataBaseType* number = Member(measured, {"value"});
  if (number == nullptr || number->GDIDATAGetType() != gdidt_Double) {
    m_Run.Fail("getValue", "its value is no number");
    return false;
  }
  value = static_cast<GDIDataDouble*>(number)->GDIDATAGetDoubleValue();
  return true;
}
