#pragma once
// The main thread's apartment for a whole test executable. In one source file
// of the executable:
//
//   const auto* const apartment = testing::AddGlobalTestEnvironment(new ComApartment);

#include "platform/com/Activation.h"

#include <gtest/gtest.h>

class ComApartment : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK) << "the main thread was already initialised"; }
    void TearDown() override { CoUninitialize(); }
};
