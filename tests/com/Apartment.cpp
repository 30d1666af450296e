// The main thread of the runtime's tests is in an apartment for the whole run.
#include "tests/support/ComApartment.h"

const testing::Environment* const apartment = testing::AddGlobalTestEnvironment(new ComApartment);
