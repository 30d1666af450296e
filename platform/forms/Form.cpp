#include "platform/forms/Form.h"

#include "platform/com/Exceptions.h"
#include "platform/forms/Application.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dispatch.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QMetaMethod>

#include <array>

namespace {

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

}  // namespace

TForm::TForm(TComponent* owner) : QWidget(nullptr), TComponent(owner) {}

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

void TForm::Show() {
    show();
    raise();
    activateWindow();
}

void TForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ApplyOuterSize();
}

void TForm::ApplyOuterSize() {
    // The layout stores the outer size; Qt sizes the client area. Once the
    // window system has put its frame on, take the frame off the client size.
    if (!property("Width").isValid()) return;
    const QSize outer(property("Width").toInt(), property("Height").toInt());
    const QSize frame = frameGeometry().size() - size();
    resize(outer - frame);
    if (property("Left").isValid()) move(property("Left").toInt(), property("Top").toInt());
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
