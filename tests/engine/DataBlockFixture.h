// What the tests of flat data blocks share: a driver object without
// library whose factories make the trees, and the words and pointers of a
// block. Buffers are counted through the platform adapter's live-block
// count: a test ends with every block it made given back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "GDIData.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "PaTestControl.h"
#include "SimpleNodes.h"

namespace {

enum : int32_t { kGdi42 = 0, kGdi43 = 1, kGdi44 = 2 };

inline uint32_t Word(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

inline uint8_t* Pointer(const uint8_t* at) {
  uint8_t* pointer = nullptr;
  std::memcpy(&pointer, at, sizeof pointer);
  return pointer;
}

class DataBlockFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_driver = m_engine.CreateGDIDriver(STRING(""), true);
    ASSERT_NE(m_driver, nullptr);
    ASSERT_TRUE(m_driver->SetGDIVersion(kGdi43));
    m_liveAtStart = pa_testLiveBlocks();
  }
  void TearDown() override {
    m_engine.DeleteGDIDriver(m_driver);
    EXPECT_EQ(pa_testLiveBlocks(), m_liveAtStart) << "a block or buffer was not given back";
  }

  // A free-standing node of a simple type, out of the member map so that a
  // container can adopt it.
  GDIDATA* Simple(int32_t type, const char* instanceName) {
    GDIDATA* node = MakeSimpleNode(*m_driver, type, instanceName);
    EXPECT_NE(node, nullptr);
    m_driver->RemoveMember(node);
    return node;
  }

  GDIDATA* Struct(const char* instanceName, const std::vector<GDIDATA*>& members) {
    GDIDATA* node = nullptr;
    EXPECT_EQ(m_driver->CreateDataTypeStruct(STRING("S"), STRING(instanceName), node), 0);
    for (GDIDATA* member : members) {
      EXPECT_EQ(node->AddStructMember(member), 0);
    }
    return node;
  }

  GDIDATA* Sequence(const char* instanceName, uint32_t maximum, GDIDATA* elementType) {
    GDIDATA* node = nullptr;
    EXPECT_EQ(m_driver->CreateDataTypeSequence(STRING("Q"), STRING(instanceName), maximum, elementType, node),
              0);
    return node;
  }

  // A union with a short switch and the members (label, node).
  GDIDATA* Union(const std::vector<std::pair<int32_t, GDIDATA*>>& members) {
    GDIDATA* node = nullptr;
    EXPECT_EQ(m_driver->CreateDataTypeUnion(STRING("U"), STRING("u"), Simple(dt_Short, "sw"), nullptr, node),
              0);
    for (auto [label, member] : members) {
      m_driver->RemoveMember(member);
      EXPECT_EQ(node->AddUnionMember(member, label), 0);
    }
    return node;
  }

  GDIDATA* UnionMember(GDIDATA* node, uint32_t index) {
    GDIDATA* member = nullptr;
    int32_t label = 0;
    uint8_t isDefault = 0;
    EXPECT_EQ(node->GetUnionMember(index, member, label, isDefault), 0);
    return member;
  }

  GDIDATA* Member(GDIDATA* node, uint32_t index) {
    GDIDATA* member = nullptr;
    EXPECT_EQ(node->GetStructMember(index, member), 0);
    return member;
  }

  GDIENGINE m_engine;
  GDIDRIVER* m_driver = nullptr;
  uint32_t m_liveAtStart = 0;
};

}  // namespace
