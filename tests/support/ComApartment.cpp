// Linked into a test executable (target tescaro_test_apartment), this puts its
// main thread in an apartment for the whole run.
#include "tests/support/ComApartment.h"

const testing::Environment* const apartment = testing::AddGlobalTestEnvironment(new ComApartment);
