// The permission table of the requests and the transition table of the
// virtual devices' phases, as both skeleton generations keep them.
#pragma once

#include <cstdint>

#include "GDITypes.h"

namespace {

struct RequestCase {
  int32_t kind;
  const char* row;  // per phase: x allowed, d only dynamic, - refused
};

const RequestCase kRequests[] = {
    {GDI_Attach_Call, "------"},
    {GDI_Initiate_Call, "x-----"},
    {GDI_Conclude_Call, "x-----"},
    {GDI_CreateFuncObject_Call, "-x-dx-"},
    {GDI_DeleteFuncObject_Call, "---ddx"},
    {GDI_CreateCommObject_Call, "-x-dx-"},
    {GDI_DeleteCommObject_Call, "---ddx"},
    {GDI_Execute_Call, "-x-xx-"},
    {GDI_Read_Call, "-x-xx-"},
    {GDI_Write_Call, "-x-xx-"},
    {GDI_Cancel_Call, "-x-xx-"},
    {GDI_Abort_Call, "xxxxxx"},
    {GDI_Identify_Call, "xxxxxx"},
    {GDI_Status_Call, "xxxxxx"},
    {GDI_Accept_Call, "---xx-"},
    {GDI_InfoReport_Call, "---xx-"},
    {CreateOperation_Call, "------"},
};

struct TransitionCase {
  int32_t transition;
  const char* from;
  int32_t to;
};

const TransitionCase kTransitions[] = {
    {StartDefinition, "x-----", PREPARATION},
    {EndDefinition, "-x----", CHECK},
    {AddDefinition, "---x--", REVISE},
    {StartWorking, "--x-x-", WORKING},
    {EndWorking, "--xx--", EVALUATION},
    {ChangeDefinition, "-----x", PREPARATION},
    {TransitionNumber::ClearAllObject, "-----x", INITIALIZED},
};

}  // namespace
