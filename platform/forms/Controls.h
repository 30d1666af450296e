#pragma once
// Controls with 8-bit text interfaces, over Qt widgets. Their texts are
// AnsiString in the calling thread's code page: text set is decoded for
// display with the code page in effect at that moment, text read is encoded
// with the code page in effect when it is read. The layout's Unicode texts
// become 8-bit when the form is built (AdoptLayoutText).
//
// In a layout (.ui) these are promoted widgets: TLabel extends QLabel, TButton
// QPushButton, TEdit QLineEdit, TMemo QPlainTextEdit.

#include "platform/locale/CodePage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <vector>

// A control whose text comes from the layout as Unicode.
class TLayoutText {
public:
    // Turns the layout's text into the control's 8-bit text through the
    // thread's code page (a character the code page lacks does not survive).
    virtual void AdoptLayoutText() = 0;

protected:
    ~TLayoutText() = default;
};

class TLabel : public QLabel, public TLayoutText {
public:
    explicit TLabel(QWidget* parent = nullptr);
    AnsiString Caption() const;
    void SetCaption(const AnsiString& caption);
    void AdoptLayoutText() override;
};

class TButton : public QPushButton, public TLayoutText {
public:
    explicit TButton(QWidget* parent = nullptr);
    AnsiString Caption() const;
    void SetCaption(const AnsiString& caption);
    void AdoptLayoutText() override;
};

class TEdit : public QLineEdit, public TLayoutText {
public:
    explicit TEdit(QWidget* parent = nullptr);
    // The current text, encoded with the thread's code page now.
    AnsiString Text() const;
    void SetText(const AnsiString& text);
    void AdoptLayoutText() override;
};

// A multi-line text box. Its content is a list of lines, each ended by a line
// break, as the text box of the platform keeps it: adding a line appends the
// line and a break; a CR LF inside an added text starts a new line.
//
// Added lines are gathered and put into the Qt document in one piece when
// they are read (Lines, ShownLines), when the box handles any event (paint,
// input), when the event handler that added them returns, or on Flush: one
// insertion per line would make a long report take seconds. Within the
// document, lines are kept in paragraphs of up to kLinesPerParagraph joined
// by line separators (U+2028), which Qt shows, edits and copies as line
// breaks; a document of one paragraph per line is several times slower.
class TMemo : public QPlainTextEdit, public TLayoutText {
public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;
    // Removes every line.
    void Clear();
    // Adds `line` as the new last line (an empty text gives an empty line).
    void AddLine(const AnsiString& line);
    // The lines as they stand now (what the user typed included), encoded
    // with the thread's code page, a lone CR or LF as itself; a final line
    // break ends the last line rather than starting an empty one.
    std::vector<AnsiString> Lines() const;
    // The same lines as shown, in Unicode.
    QStringList ShownLines() const;
    // Puts the lines added so far into the document.
    void Flush();
    void AdoptLayoutText() override;

    static constexpr int kLinesPerParagraph = 64;

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QString pending_;
    int linesInLastParagraph_ = 0;
};

// Shows what every text box gathered; the form library's dispatch calls it
// when a handler returns.
void FlushPendingText();
