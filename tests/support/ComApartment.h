#pragma once
// The main thread's apartment for a whole test executable: link the target
// tescaro_test_apartment (ComApartment.cpp registers one for the run).

#include "platform/com/Activation.h"

#include <gtest/gtest.h>

class ComApartment : public testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK) << "the main thread was already initialised"; }
    void TearDown() override { CoUninitialize(); }
};
