#pragma once
// The library's life: how many of its objects are alive and how many locks its
// clients hold, for DllCanUnloadNow. Every object of the service counts itself
// by deriving from ServiceObject instead of ComObject.

#include "platform/com/ComObject.h"

#include <cstdint>

namespace tescaro::server {

// Objects alive plus server locks held (IClassFactory::LockServer).
std::int64_t ModuleUseCount() noexcept;
void LockModule() noexcept;
void UnlockModule() noexcept;

// Counts one use of the module for as long as it lives.
class ModuleReference {
public:
    ModuleReference() noexcept { LockModule(); }
    ModuleReference(const ModuleReference&) noexcept { LockModule(); }
    ModuleReference& operator=(const ModuleReference&) noexcept = default;
    ~ModuleReference() { UnlockModule(); }
};

// ComObject that keeps the module in use while the object lives.
template <class... Interfaces>
class ServiceObject : public ComObject<Interfaces...> {
private:
    ModuleReference module_;
};

}  // namespace tescaro::server
