#pragma once
// TForm: a window built from a Qt Designer layout (.ui). The layout, not code,
// wires the events: dynamic properties name the handlers —
//     on the form:    OnCreate = "FormCreate", OnClose = "FormClose"
//     on a button:    OnClick  = "RecognizeFromFileButtonClick"
// — which are Q_INVOKABLE members of the derived form taking (TObject* Sender)
// or, for OnClose, (TObject* Sender, TCloseAction& Action). A name that the
// form does not have is an error naming the control and the handler.
//
// The layout also stores the window's outer geometry and font as dynamic
// properties of the form: Left, Top, Width, Height (pixels, frame included),
// FontName and FontHeight (character height in pixels); PixelsPerInch is the
// density it was designed at.
//
// The outer geometry is the frame's: the window system's decoration is taken
// off the client area once it is known (on X11 the window manager is asked
// for it before the window is mapped, and heard when it publishes it), so the
// frame has the layout's size; without a window manager there is no frame.
// The frame stands where the layout puts it if it fits the screen's available
// area there, and otherwise is moved the least distance that makes it fit
// (shrunk to the area if it is larger): a window whose caption and buttons
// lie off the screen could not be used at all.
//
// Every handler runs through DispatchHandler.

#include "platform/forms/Component.h"
#include "platform/forms/Types.h"

#include <QWidget>

#include <memory>
#include <optional>

class WindowFrame;

// The place of a window's frame `frame` inside the available area `area`:
// `frame` itself where it fits, else moved the least distance that brings it
// inside, after shrinking it to the area's size where it is larger.
QRect FitIntoArea(const QRect& frame, const QRect& area);

class TForm : public QWidget, public TComponent {
    Q_OBJECT

public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // Called once the derived constructor has built the layout: turns the
    // layout's texts into 8-bit texts, applies the stored geometry and font,
    // binds the handlers, and raises OnCreate (a failure there is reported and
    // the form is still usable).
    void AfterConstruction();

    // Shows the window where the layout puts it, at its outer size.
    void Show();

    // The family the layout's font resolved to on this machine.
    QString ResolvedFontFamily() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ApplyLayoutProperties();
    void BindHandlers();
    // Runs the handler the layout named, inside the dispatch; false when it failed.
    bool RaiseEvent(const QByteArray& handler, TObject* sender);
    // The layout's outer geometry (frame included), when the layout stores it.
    std::optional<QRect> LayoutFrame() const;
    // Sets outer_: the layout's outer geometry fitted to its screen's available area.
    void FitLayoutToScreen();
    // Sizes the client area so that, with `frame` around it, the window has
    // the outer geometry fitted to the screen.
    void ApplyOuterGeometry(const QMargins& frame);
    void FrameChanged(const QMargins& frame);

    QByteArray onCreate_;
    QByteArray onClose_;
    QRect outer_;  // the frame's geometry the window was given
    std::optional<QSize> appliedClientSize_;
    QMargins appliedFrame_;
    std::unique_ptr<WindowFrame> windowFrame_;
};
