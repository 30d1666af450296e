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
// Every handler runs through DispatchHandler.

#include "platform/forms/Component.h"
#include "platform/forms/Types.h"

#include <QWidget>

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
    void ApplyOuterSize();

    QByteArray onCreate_;
    QByteArray onClose_;
};
