#pragma once
// The frame an X11 window manager puts around a top-level window: its left,
// right, top and bottom widths as the manager publishes them in the window's
// _NET_FRAME_EXTENTS, converted to the window's device-independent pixels.
//
// Before the window is mapped, Request asks the manager for the frame it will
// give the window (_NET_REQUEST_FRAME_EXTENTS), so that the window can be
// sized to its outer size before anyone sees it. Once it is mapped, the
// manager publishes the real frame, and OnChanged hears of every change.
//
// Only on the xcb platform: Supported() says whether this applies at all.

#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class WindowFrame : public QAbstractNativeEventFilter {
public:
    // Whether the application runs on X11 (the xcb platform).
    static bool Supported();

    // `window` is a top-level widget; its native window is created now.
    explicit WindowFrame(QWidget* window);
    ~WindowFrame() override;
    WindowFrame(const WindowFrame&) = delete;
    WindowFrame& operator=(const WindowFrame&) = delete;

    // Asks the window manager for the frame it will give the unmapped window
    // and waits up to `wait` for its answer. Nothing when no window manager
    // runs, when it does not offer the request, or when it does not answer in
    // time.
    std::optional<QMargins> Request(std::chrono::milliseconds wait);

    // The frame the window manager publishes now; nothing when it publishes none.
    std::optional<QMargins> Published() const;

    // Called, from the event loop, when the window manager publishes a frame
    // for the window, with that frame.
    std::function<void(const QMargins&)> OnChanged;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool ManagerOffersRequest() const;

    QPointer<QWidget> window_;
    std::uint32_t nativeWindow_ = 0;
    std::uint32_t root_ = 0;
    std::uint32_t extentsAtom_ = 0;
    std::uint32_t requestAtom_ = 0;
    std::uint32_t supportedAtom_ = 0;
};
