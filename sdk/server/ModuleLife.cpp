#include "sdk/server/ModuleLife.h"

#include <atomic>

namespace tescaro::server {

namespace {
std::atomic<std::int64_t> moduleUses{0};  // atomic: objects die on whichever thread releases them last
}

std::int64_t ModuleUseCount() noexcept { return moduleUses.load(std::memory_order_acquire); }
void LockModule() noexcept { moduleUses.fetch_add(1, std::memory_order_relaxed); }
void UnlockModule() noexcept { moduleUses.fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace tescaro::server
