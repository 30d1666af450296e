// The form library: ownership, the memo's lines, the text file and its
// replacing rewrite, and the handler dispatch.

#include "platform/crashreport/ErrorReporter.h"
#include "platform/forms/Application.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dispatch.h"
#include "platform/forms/TextFile.h"
#include "platform/locale/CodePage.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::vector<std::string>& log, std::string name)
        : TComponent(owner), log_(log), name_(std::move(name)) {}
    ~Probe() override { log_.push_back(name_); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

int EntriesIn(const QString& folder) {
    return static_cast<int>(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size());
}

}  // namespace

class FormsTest : public QObject {
    Q_OBJECT

private slots:
    // A component's own destructor body runs before the owned ones go.
    void ownerDestroysWhatItOwnsNewestFirst() {
        std::vector<std::string> log;
        auto* owner = new Probe(nullptr, log, "owner");
        new Probe(owner, log, "first");
        auto* second = new Probe(owner, log, "second");
        new Probe(second, log, "grandchild");
        QCOMPARE(owner->ComponentCount(), 2);
        delete owner;
        const std::vector<std::string> expected{"owner", "second", "grandchild", "first"};
        QCOMPARE(log, expected);
    }

    void destroyedChildLeavesOwner() {
        std::vector<std::string> log;
        Probe owner(nullptr, log, "owner");
        delete new Probe(&owner, log, "child");
        QCOMPARE(owner.ComponentCount(), 0);
    }

    void memoLines_data() {
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing") << QStringList{} << QStringList{};
        QTest::newRow("one empty line") << QStringList{""} << QStringList{""};
        QTest::newRow("lines in order") << QStringList{"a", "", "b"} << QStringList{"a", "", "b"};
        QTest::newRow("CR LF starts a new line") << QStringList{"name: one\r\ntwo", "x"}
                                                 << QStringList{"name: one", "two", "x"};
    }
    void memoLines() {
        QFETCH(QStringList, added);
        QFETCH(QStringList, expected);
        SetThreadLocale(1049);
        TMemo memo;
        for (const QString& line : added) memo.AddLine(line.toStdString());
        QStringList lines;
        for (const AnsiString& line : memo.Lines()) lines << QString::fromStdString(line);
        QCOMPARE(lines, expected);
    }

    void memoClearAndTypedText() {
        TMemo memo;
        memo.setPlainText("typed by the user");
        memo.AddLine("added");
        QCOMPARE(memo.Lines().size(), std::size_t{2});
        memo.Clear();
        QVERIFY(memo.Lines().empty());
    }

    void memoDecodesWithTheThreadCodePage() {
        SetThreadLocale(1049);
        TMemo memo;
        memo.AddLine(WideToAnsi(u"Статус: Успех"));
        QCOMPARE(memo.ShownLines(), QStringList{QStringLiteral("Статус: Успех")});
    }

    // Lines are stored in paragraphs of several lines; reading them back,
    // and what the user sees and copies, must not show the seams.
    void memoManyLinesReadBackInOrder() {
        TMemo memo;
        QStringList expected;
        const int count = 3 * TMemo::kLinesPerParagraph + 5;
        for (int i = 0; i < count; ++i) {
            expected << QString::number(i);
            memo.AddLine(std::to_string(i));
        }
        QCOMPARE(memo.ShownLines(), expected);
        QCOMPARE(memo.toPlainText(), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        // A line the user typed without a final break is ended first.
        memo.moveCursor(QTextCursor::End);
        memo.insertPlainText(QStringLiteral("typed"));
        memo.AddLine("after");
        expected << QStringLiteral("typed") << QStringLiteral("after");
        QCOMPARE(memo.ShownLines(), expected);
    }

    void memoShowsGatheredLinesWhenTheHandlerReturns() {
        int argc = 0;
        TApplication application(argc, nullptr);
        TMemo memo;
        DispatchHandler([&] { memo.AddLine("line"); });
        QCOMPARE(memo.toPlainText(), QStringLiteral("line\n"));
    }

    void textFileWritesExactBytes() {
        QTemporaryDir folder;
        const std::string path = folder.filePath("out.json").toStdString();
        WriteFile(path, std::string(100000, 'x'));  // longer than what follows
        TTextFile file;
        file.Assign(path);
        file.Rewrite();
        file.Write("{\"a\":");
        file.Write(std::string(200000, 'b'));  // more than the buffer holds
        file.Write("}");
        file.Close();
        QCOMPARE(ReadFile(path), "{\"a\":" + std::string(200000, 'b') + "}");
    }

    void textFileFailuresCarryTheOsCode() {
        TTextFile file;
        file.Assign("/nonexistent-folder/out.json");
        try {
            file.Rewrite();
            QFAIL("Rewrite of a path in a missing folder succeeded");
        } catch (const EInOutError& error) {
            QCOMPARE(error.ErrorCode(), ENOENT);
            QVERIFY(error.Message().find("I/O error 2") == 0);
        }
        TTextFile closed;
        QVERIFY_THROWS_EXCEPTION(EInOutError, closed.Write("x"));
    }

    void replacingRewriteKeepsTheOldFileUntilClose() {
        QTemporaryDir folder;
        const std::string path = folder.filePath("RecognizedData.json").toStdString();
        WriteFile(path, "old export");
        {
            TTextFile file;
            file.Assign(path);
            file.RewriteReplacing();
            file.Write("new");
            QCOMPARE(ReadFile(path), std::string("old export"));
            QCOMPARE(EntriesIn(folder.path()), 2);
            // Destroyed without Close: the new text never happened.
        }
        QCOMPARE(ReadFile(path), std::string("old export"));
        QCOMPARE(EntriesIn(folder.path()), 1);

        TTextFile file;
        file.Assign(path);
        file.RewriteReplacing();
        file.Write("new");
        file.Close();
        QCOMPARE(ReadFile(path), std::string("new"));
        QCOMPARE(EntriesIn(folder.path()), 1);
        struct stat status {};
        QCOMPARE(::stat(path.c_str(), &status), 0);
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(status.st_mode & 0777, 0666 & ~mask);
    }

    void replacingRewriteInAnUnwritableFolderFailsAtOnce() {
        TTextFile file;
        file.Assign("/proc/RecognizedData.json");
        QVERIFY_THROWS_EXCEPTION(EInOutError, file.RewriteReplacing());
    }

    void dispatchReportsAndGoesOn() {
        int argc = 0;
        TApplication application(argc, nullptr);
        RecordingErrorReporter recorder;
        application.OnException = [&](std::exception_ptr error) { recorder.Report(DescribeException(error)); };
        QVERIFY(!DispatchHandler([] { throw EOleException("Сбой службы", E_FAIL); }));
        QVERIFY(DispatchHandler([] {}));
        QCOMPARE(recorder.reports.size(), std::size_t{1});
        QCOMPARE(recorder.reports[0].className, std::string("EOleException"));
        QCOMPARE(recorder.reports[0].message, std::string("Сбой службы"));
    }

    void describesEveryKindOfException() {
        QCOMPARE(DescribeException(std::make_exception_ptr(std::runtime_error("x"))).className,
                 std::string("std::runtime_error"));
        QCOMPARE(DescribeException(std::make_exception_ptr(42)).className, std::string("Unknown"));
    }
};

QTEST_MAIN(FormsTest)
#include "FormsTest.moc"
