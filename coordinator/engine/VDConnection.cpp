#include "VDConnection.h"

VDCONNECTION::VDCONNECTION(const STRING& name, const STRING& instanceName, GDIDRIVER* driver)
    : GDIINSTANCE(name, instanceName, eKindVDConnection, driver) {}

VDCONNECTION::~VDCONNECTION() = default;
