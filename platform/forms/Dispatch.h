#pragma once
// Where exceptions that leave event handlers are caught: every event handler
// runs inside DispatchHandler, which hands whatever leaves the handler to the
// application's error reporting. No exception ever crosses the Qt event loop.
//
// Handlers themselves catch nothing, with one exception: the main window's
// close handler (TForm1::FormClose) reports a service that cannot be reached
// and returns normally, because an exception leaving it would keep the window
// from closing for good; its comment there says more.

#include <functional>

// Runs `handler`; returns true when it completed, false when it ended by an
// exception (which has been reported).
bool DispatchHandler(const std::function<void()>& handler) noexcept;
