#include "platform/forms/Controls.h"

#include <QTextBlock>
#include <QTextCursor>

namespace {

QString ToDisplay(const AnsiString& text) { return QString::fromStdU16String(AnsiToWide(text)); }

AnsiString FromDisplay(const QString& text) { return WideToAnsi(text.toStdU16String()); }

}  // namespace

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}
AnsiString TLabel::Caption() const { return FromDisplay(text()); }
void TLabel::SetCaption(const AnsiString& caption) { setText(ToDisplay(caption)); }
void TLabel::AdoptLayoutText() { SetCaption(FromDisplay(text())); }

TButton::TButton(QWidget* parent) : QPushButton(parent) {
    // No button of a form is its default or cancel button.
    setAutoDefault(false);
    setDefault(false);
}
AnsiString TButton::Caption() const { return FromDisplay(text()); }
void TButton::SetCaption(const AnsiString& caption) { setText(ToDisplay(caption)); }
void TButton::AdoptLayoutText() { SetCaption(FromDisplay(text())); }

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}
AnsiString TEdit::Text() const { return FromDisplay(text()); }
void TEdit::SetText(const AnsiString& text) { setText(ToDisplay(text)); }
void TEdit::AdoptLayoutText() { SetText(FromDisplay(text())); }

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

void TMemo::Clear() { clear(); }

void TMemo::AddLine(const AnsiString& line) {
    QString text = ToDisplay(line);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Appending at the end through a cursor keeps a long report linear: the
    // document is never copied out to find where it ends.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const bool endsWithBreak = document()->lastBlock().length() <= 1;
    if (!endsWithBreak) text.prepend(QLatin1Char('\n'));
    text.append(QLatin1Char('\n'));
    cursor.insertText(text);
}

std::vector<AnsiString> TMemo::Lines() const {
    std::vector<AnsiString> lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const bool last = !block.next().isValid();
        if (last && block.length() <= 1) break;  // the break of the line before
        lines.push_back(FromDisplay(block.text()));
    }
    return lines;
}

void TMemo::AdoptLayoutText() {
    const QString layoutText = toPlainText();
    clear();
    if (!layoutText.isEmpty()) setPlainText(ToDisplay(FromDisplay(layoutText)));
}
