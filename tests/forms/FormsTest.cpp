// The form library: ownership, the memo's lines, the text file written in
// place, and the handler dispatch.

#include "platform/crashreport/ErrorReporter.h"
#include "platform/forms/Application.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dispatch.h"
#include "platform/forms/Form.h"
#include "platform/forms/ProgramIcon.h"
#include "platform/forms/TextFile.h"
#include "platform/locale/CodePage.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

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
        QTest::newRow("CR LF starts a new line")
            << QStringList{"name: one\r\ntwo", "x"} << QStringList{"name: one", "two", "x"};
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

    // Only a CR LF pair starts a new line; a lone CR or LF is shown in its
    // line as its picture and read back as itself.
    void memoBreaksOnlyAtCrLf_data() {
        QTest::addColumn<QString>("added");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("lone LF") << "ул. Ленина\nд. 5" << QStringList{"ул. Ленина\u240Aд. 5"}
                                 << QStringList{"ул. Ленина\nд. 5"};
        QTest::newRow("lone CR") << "a\rb" << QStringList{"a\u240Db"} << QStringList{"a\rb"};
        QTest::newRow("LF CR is no pair") << "a\n\rb" << QStringList{"a\u240A\u240Db"} << QStringList{"a\n\rb"};
        QTest::newRow("CR before a pair") << "a\r\r\nb" << QStringList{"a\u240D", "b"} << QStringList{"a\r", "b"};
        QTest::newRow("breaks at both ends") << "\nmid\r" << QStringList{"\u240Amid\u240D"} << QStringList{"\nmid\r"};
    }
    void memoBreaksOnlyAtCrLf() {
        QFETCH(QString, added);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, lines);
        SetThreadLocale(1049);
        TMemo memo;
        memo.AddLine(WideToAnsi(added.toStdU16String()));
        memo.AddLine("next");
        QCOMPARE(memo.ShownLines(), shown + QStringList{"next"});
        QStringList read;
        for (const AnsiString& line : memo.Lines()) read << QString::fromStdU16String(AnsiToWide(line));
        QCOMPARE(read, lines + QStringList{"next"});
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

    // The window's frame stays where the layout puts it if it fits the
    // available area, else moves the least distance, shrinking only where
    // the area is smaller than the frame.
    void frameFitsTheAvailableArea_data() {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");
        const QRect layout(624, 99, 519, 442);
        QTest::newRow("fits: stays exactly") << QRect(0, 0, 1920, 1080) << layout;
        QTest::newRow("fits to the last pixel") << QRect(0, 0, 1143, 541) << layout;
        QTest::newRow("800 x 600: moves left only") << QRect(0, 0, 800, 600) << QRect(281, 99, 519, 442);
        QTest::newRow("scale 2 on 1920 x 1080: both ways") << QRect(0, 0, 960, 540) << QRect(441, 98, 519, 442);
        QTest::newRow("panel at the top") << QRect(0, 120, 1920, 960) << QRect(624, 120, 519, 442);
        QTest::newRow("second screen on the left") << QRect(-1280, 0, 1280, 1024) << QRect(-519, 99, 519, 442);
        QTest::newRow("area smaller than the frame") << QRect(0, 0, 400, 300) << QRect(0, 0, 400, 300);
        QTest::newRow("narrower only") << QRect(10, 0, 500, 1000) << QRect(10, 99, 500, 442);
        QTest::newRow("a screen that reports no area: left as laid out") << QRect() << layout;
    }
    void frameFitsTheAvailableArea() {
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        QCOMPARE(FitIntoArea(QRect(624, 99, 519, 442), area), expected);
    }

    // Where the theme lacks the icon, every size of it in the named folders,
    // laid out as an installed hicolor tree or as the build renders them;
    // the first folder that has it wins.
    void programIconFromItsFolders() {
        QTemporaryDir tree;
        const auto put = [&](const QString& file, int size) {
            QVERIFY(QDir(tree.path()).mkpath(QFileInfo(tree.filePath(file)).path()));
            QImage image(size, size, QImage::Format_ARGB32);
            image.fill(Qt::red);
            QVERIFY(image.save(tree.filePath(file)));
        };
        put("installed/16x16/apps/com.example.test-icon.png", 16);
        put("installed/48x48/apps/com.example.test-icon.png", 48);
        put("installed/48x48/apps/some.other.png", 48);
        put("built/24/com.example.test-icon.png", 24);
        const QString name = QStringLiteral("com.example.test-icon");

        const QIcon installed =
            FindProgramIcon(name, {tree.filePath("missing"), tree.filePath("installed"), tree.filePath("built")});
        QCOMPARE(installed.availableSizes(), (QList<QSize>{{16, 16}, {48, 48}}));
        QCOMPARE(FindProgramIcon(name, {tree.filePath("built")}).availableSizes(), QList<QSize>{QSize(24, 24)});
        QVERIFY(FindProgramIcon(name, {tree.filePath("missing")}).isNull());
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

    void rewriteWritesTheFileItselfInPlace() {
        QTemporaryDir folder;
        const std::string path = folder.filePath("RecognizedData.json").toStdString();
        const std::string target = folder.filePath("target.json").toStdString();
        WriteFile(target, "old export, longer than the new one");
        QCOMPARE(::chmod(target.c_str(), 0600), 0);
        std::filesystem::create_symlink(target, path);
        struct stat before {};
        QCOMPARE(::stat(target.c_str(), &before), 0);

        TTextFile file;
        file.Assign(path);
        file.Rewrite();
        QCOMPARE(ReadFile(target), std::string());  // cut to length 0 at the opening
        file.Write("new");
        file.Close();

        QVERIFY(std::filesystem::is_symlink(path));
        QCOMPARE(ReadFile(target), std::string("new"));
        struct stat after {};
        QCOMPARE(::stat(target.c_str(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode & 07777, mode_t{0600});
        QCOMPARE(EntriesIn(folder.path()), 2);
    }

    void rewriteOfAFolderFailsAtTheOpening() {
        QTemporaryDir folder;
        TTextFile file;
        file.Assign(folder.path().toStdString());
        try {
            file.Rewrite();
            QFAIL("Rewrite of a folder succeeded");
        } catch (const EInOutError& error) {
            QCOMPARE(error.ErrorCode(), EISDIR);
        }
    }

    // The application makes a write beyond the process's file size limit a
    // failed write (EFBIG) instead of the end of the process.
    void writeBeyondTheFileSizeLimitFailsWithEfbig() {
        int argc = 0;
        TApplication application(argc, nullptr);
        struct sigaction action {};
        QCOMPARE(sigaction(SIGXFSZ, nullptr, &action), 0);
        // Checked before the limit is set: otherwise the signal would end the test run.
        QVERIFY(action.sa_handler == SIG_IGN);

        QTemporaryDir folder;
        TTextFile file;
        file.Assign(folder.filePath("capped.json").toStdString());
        file.Rewrite();
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        rlimit capped = previous;
        capped.rlim_cur = 1000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &capped), 0);
        int error = 0;
        try {
            file.Write(std::string(2000, 'z'));
            file.Close();
        } catch (const EInOutError& e) {
            error = e.ErrorCode();
        }
        setrlimit(RLIMIT_FSIZE, &previous);
        QCOMPARE(error, EFBIG);
        QCOMPARE(ReadFile(folder.filePath("capped.json").toStdString()), std::string(1000, 'z'));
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
