#include "platform/forms/Controls.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <set>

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

namespace {

// The boxes with gathered lines; the client is single-threaded, so only the
// main thread touches it.
std::set<TMemo*>& PendingMemos() {
    static std::set<TMemo*> memos;
    return memos;
}

constexpr QChar kLineSeparator = QChar::LineSeparator;

// How a carriage return or a line feed that is not part of a CR LF pair is
// shown: as the character's own picture, inside its line.
constexpr QChar kCarriageReturnPicture = u'\u240D';
constexpr QChar kLineFeedPicture = u'\u240A';

// An added text as the box shows it: a CR LF pair starts a new line (a '\n'
// in the document); a lone CR or LF stays in its line, as its picture.
QString BreaksOnlyAtCrLf(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar character = text[i];
        if (character == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            shown.append(u'\n');
            ++i;
        } else if (character == u'\r') {
            shown.append(kCarriageReturnPicture);
        } else if (character == u'\n') {
            shown.append(kLineFeedPicture);
        } else {
            shown.append(character);
        }
    }
    return shown;
}

// A shown line with its lone CRs and LFs back as the characters they stand for.
QString WithBreakCharacters(QString line) {
    line.replace(kCarriageReturnPicture, u'\r');
    line.replace(kLineFeedPicture, u'\n');
    return line;
}

}  // namespace

void FlushPendingText() {
    // Flushing takes a box off the set.
    while (!PendingMemos().empty()) (*PendingMemos().begin())->Flush();
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

TMemo::~TMemo() { PendingMemos().erase(this); }

void TMemo::Clear() {
    pending_.clear();
    PendingMemos().erase(this);
    linesInLastParagraph_ = 0;
    clear();
}

void TMemo::AddLine(const AnsiString& line) {
    const QString text = BreaksOnlyAtCrLf(ToDisplay(line));
    if (pending_.isEmpty()) {
        // A line typed without a final break is ended before the new one.
        const QTextBlock last = document()->lastBlock();
        const bool endsWithBreak = last.length() <= 1 || last.text().endsWith(kLineSeparator);
        if (!endsWithBreak) {
            pending_.append(QLatin1Char('\n'));
            linesInLastParagraph_ = 0;
        }
        PendingMemos().insert(this);
        QTimer::singleShot(0, this, [this] { Flush(); });
    }
    pending_.append(text);
    if (text.contains(QLatin1Char('\n'))) linesInLastParagraph_ = 0;
    if (++linesInLastParagraph_ >= kLinesPerParagraph) {
        pending_.append(QLatin1Char('\n'));
        linesInLastParagraph_ = 0;
    } else {
        pending_.append(kLineSeparator);
    }
}

void TMemo::Flush() {
    PendingMemos().erase(this);
    if (pending_.isEmpty()) return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(pending_);
    pending_.clear();
}

bool TMemo::event(QEvent* event) {
    Flush();
    return QPlainTextEdit::event(event);
}

bool TMemo::viewportEvent(QEvent* event) {
    Flush();
    return QPlainTextEdit::viewportEvent(event);
}

QStringList TMemo::ShownLines() const {
    const_cast<TMemo*>(this)->Flush();
    QStringList lines;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const bool last = !block.next().isValid();
        if (last && block.length() <= 1) break;  // the break of the line before
        QStringList pieces = block.text().split(kLineSeparator);
        if (last && pieces.size() > 1 && pieces.back().isEmpty()) pieces.removeLast();  // likewise
        lines.append(pieces);
    }
    return lines;
}

std::vector<AnsiString> TMemo::Lines() const {
    std::vector<AnsiString> lines;
    for (const QString& line : ShownLines()) lines.push_back(FromDisplay(WithBreakCharacters(line)));
    return lines;
}

void TMemo::AdoptLayoutText() {
    const QString layoutText = toPlainText();
    Clear();
    if (!layoutText.isEmpty()) setPlainText(ToDisplay(FromDisplay(layoutText)));
}
