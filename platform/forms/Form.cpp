#include "platform/forms/Form.h"

#include "platform/com/Exceptions.h"
#include "platform/forms/Application.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dispatch.h"
#include "platform/forms/WindowFrame.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <array>
#include <chrono>

namespace {

// How long showing a window waits for the window manager to tell the frame it
// will give it; a manager that offers to tell answers within milliseconds.
constexpr std::chrono::milliseconds kFrameRequestWait{500};

// Families that look like the classic dialog font, tried in order when the
// layout's own family is not installed.
constexpr std::array kSimilarFamilies{"Microsoft Sans Serif", "Liberation Sans", "Arimo",
                                      "DejaVu Sans",          "Noto Sans",       "FreeSans"};

QString ResolveFamily(const QString& family) {
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
    for (const char* similar : kSimilarFamilies)
        if (installed.contains(QLatin1String(similar), Qt::CaseInsensitive)) return QLatin1String(similar);
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

QByteArray HandlerName(const QObject* object, const char* event) { return object->property(event).toString().toUtf8(); }

// The member of `form` called `name`, or an invalid method.
QMetaMethod FindHandler(const QObject* form, const QByteArray& name) {
    const QMetaObject* meta = form->metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() == name) return method;
    }
    return {};
}

// Assistive technologies see a form as a window (a frame), not as the
// anonymous filler a bare top-level widget would be.
QAccessibleInterface* FormAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("TForm")) return nullptr;
    auto* form = qobject_cast<TForm*>(object);
    return form != nullptr ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}

}  // namespace

TForm::TForm(TComponent* owner) : QWidget(nullptr), TComponent(owner) {
    static const bool installed = [] {
        QAccessible::installFactory(FormAccessible);
        return true;
    }();
    (void)installed;
}

TForm::~TForm() = default;

void TForm::AfterConstruction() {
    for (QWidget* child : findChildren<QWidget*>())
        if (auto* text = dynamic_cast<TLayoutText*>(child)) text->AdoptLayoutText();
    ApplyLayoutProperties();
    BindHandlers();
    if (!onCreate_.isEmpty()) RaiseEvent(onCreate_, this);
}

void TForm::ApplyLayoutProperties() {
    const QVariant fontName = property("FontName");
    if (fontName.isValid()) {
        QFont layoutFont = font();
        layoutFont.setFamily(ResolveFamily(fontName.toString()));
        if (const int height = property("FontHeight").toInt(); height > 0) layoutFont.setPixelSize(height);
        setFont(layoutFont);
    }
    // The classic form colour: the system's button face behind every control.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);

    if (property("Width").isValid()) resize(property("Width").toInt(), property("Height").toInt());
    if (property("Left").isValid()) move(property("Left").toInt(), property("Top").toInt());
}

QString TForm::ResolvedFontFamily() const { return QFontInfo(font()).family(); }

void TForm::BindHandlers() {
    onCreate_ = HandlerName(this, "OnCreate");
    onClose_ = HandlerName(this, "OnClose");
    for (const QByteArray& handler : {onCreate_, onClose_})
        if (!handler.isEmpty() && !FindHandler(this, handler).isValid())
            throw Exception("The layout names the handler '" + handler.toStdString() + "' of " +
                            objectName().toStdString() + ", which the form does not have");

    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        const QByteArray handler = HandlerName(button, "OnClick");
        if (handler.isEmpty()) continue;
        if (!FindHandler(this, handler).isValid())
            throw Exception("The layout names the click handler '" + handler.toStdString() + "' of " +
                            button->objectName().toStdString() + ", which the form does not have");
        connect(button, &QAbstractButton::clicked, this, [this, handler, button] { RaiseEvent(handler, button); });
    }
}

bool TForm::RaiseEvent(const QByteArray& handler, TObject* sender) {
    return DispatchHandler([&] {
        const QMetaMethod method = FindHandler(this, handler);
        if (!method.invoke(this, Qt::DirectConnection, Q_ARG(TObject*, sender)))
            throw Exception("The handler '" + handler.toStdString() + "' could not be called");
    });
}

QRect FitIntoArea(const QRect& frame, const QRect& area) {
    // A screen that reports no area says nothing about where the window fits.
    if (area.isEmpty()) return frame;
    const QSize size = frame.size().boundedTo(area.size());
    const int left = std::clamp(frame.left(), area.left(), area.left() + area.width() - size.width());
    const int top = std::clamp(frame.top(), area.top(), area.top() + area.height() - size.height());
    return {QPoint(left, top), size};
}

std::optional<QRect> TForm::LayoutFrame() const {
    if (!property("Width").isValid()) return {};
    // A layout that stores no place leaves the window where it is.
    const QPoint place = property("Left").isValid() ? QPoint(property("Left").toInt(), property("Top").toInt()) : pos();
    return QRect(place, QSize(property("Width").toInt(), property("Height").toInt()));
}

void TForm::FitLayoutToScreen() {
    const auto layout = LayoutFrame();
    if (!layout) return;
    // The screen the layout's place is on, or the main one when it lies off
    // every screen.
    const QScreen* screen = QGuiApplication::screenAt(layout->topLeft());
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    outer_ = screen != nullptr ? FitIntoArea(*layout, screen->availableGeometry()) : *layout;
}

void TForm::Show() {
    if (!appliedClientSize_) FitLayoutToScreen();
    if (!outer_.isNull()) {
        if (WindowFrame::Supported() && !windowFrame_) {
            windowFrame_ = std::make_unique<WindowFrame>(this);
            windowFrame_->OnChanged = [this](const QMargins& frame) { FrameChanged(frame); };
        }
        // Sized before it is mapped where the window manager tells its frame
        // in advance; otherwise when it is shown, and again once the manager
        // publishes the frame it gave.
        if (windowFrame_ && !appliedClientSize_)
            if (const auto frame = windowFrame_->Request(kFrameRequestWait)) ApplyOuterGeometry(*frame);
    }
    show();
    raise();
    activateWindow();
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appliedClientSize_) return;
    if (outer_.isNull()) FitLayoutToScreen();
    if (outer_.isNull()) return;
    // The frame as the window system knows it when the window is first shown
    // (none yet on X11 when the manager has not told it).
    const std::optional<QMargins> published = windowFrame_ ? windowFrame_->Published() : std::nullopt;
    ApplyOuterGeometry(published ? *published : windowHandle()->frameMargins());
}

void TForm::ApplyOuterGeometry(const QMargins& frame) {
    // The client area's own geometry: inside the frame, whose top-left is
    // the place the window was given.
    const QRect client(outer_.topLeft() + QPoint(frame.left(), frame.top()), outer_.size().shrunkBy(frame));
    setGeometry(client);
    appliedClientSize_ = client.size();
    appliedFrame_ = frame;
}

void TForm::FrameChanged(const QMargins& frame) {
    // Only while the window still has the size it was given: once the user
    // resized it, maximised it or put it full screen, the frame's changes
    // are the window manager's business.
    if (!appliedClientSize_ || frame == appliedFrame_ || size() != *appliedClientSize_) return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
    ApplyOuterGeometry(frame);
}

void TForm::closeEvent(QCloseEvent* event) {
    TCloseAction action = TCloseAction::caHide;
    if (!onClose_.isEmpty()) {
        const bool closed = DispatchHandler([&] {
            const QMetaMethod method = FindHandler(this, onClose_);
            if (!method.invoke(this, Qt::DirectConnection, Q_ARG(TObject*, this), Q_ARG(TCloseAction&, action)))
                throw Exception("The close handler '" + onClose_.toStdString() + "' could not be called");
        });
        if (!closed) {
            // The handler failed and was reported: the window stays open.
            event->ignore();
            return;
        }
    }
    if (action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    event->accept();
    if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}
