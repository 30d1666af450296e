#pragma once
// The one place where the program catches exceptions: every event handler
// runs inside DispatchHandler, which hands whatever leaves the handler to the
// application's error reporting. No exception ever crosses the Qt event loop.

#include <functional>

// Runs `handler`; returns true when it completed, false when it ended by an
// exception (which has been reported).
bool DispatchHandler(const std::function<void()>& handler) noexcept;
