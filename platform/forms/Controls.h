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
class TMemo : public QPlainTextEdit, public TLayoutText {
public:
    explicit TMemo(QWidget* parent = nullptr);
    // Removes every line.
    void Clear();
    // Adds `line` as the new last line (an empty text gives an empty line).
    void AddLine(const AnsiString& line);
    // The lines as they stand now (what the user typed included), encoded
    // with the thread's code page; a final line break ends the last line
    // rather than starting an empty one.
    std::vector<AnsiString> Lines() const;
    void AdoptLayoutText() override;
};
