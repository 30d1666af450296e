#include "platform/forms/Dispatch.h"

#include "platform/forms/Application.h"
#include "platform/forms/Controls.h"

#include <cstdio>

bool DispatchHandler(const std::function<void()>& handler) noexcept {
    try {
        handler();
        FlushPendingText();
        return true;
    } catch (...) {
        FlushPendingText();
        if (Application != nullptr) {
            Application->HandleException(std::current_exception());
        } else {
            std::fputs("An event handler failed before the application existed\n", stderr);
        }
        return false;
    }
}
