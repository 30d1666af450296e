// The error reporter: the dialog the user sees, and what reaches standard
// error when an exception escapes every handler.

#include "platform/com/Exceptions.h"
#include "platform/crashreport/ErrorReporter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

int argc = 1;
char name[] = "reporter";
char* argv[] = {name, nullptr};

}  // namespace

TEST(ErrorReporter, DialogShowsClassAndCyrillicMessageAndLetsTheUserGoOn) {
    QApplication qt(argc, argv);
    QString shownText, shownDetails;
    bool pressed = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shownText = box->text();
        shownDetails = box->informativeText();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == QStringLiteral("Продолжить")) {
                pressed = true;
                button->click();
            }
    });
    DialogErrorReporter().Report(DescribeException(std::make_exception_ptr(EOleException("Файл не найден", E_FAIL))));
    EXPECT_EQ(shownText, QStringLiteral("Файл не найден"));
    EXPECT_TRUE(shownDetails.contains(QStringLiteral("EOleException")));
    EXPECT_TRUE(pressed);
}

TEST(ErrorReporter, CurrentReporterCanBeReplacedByARecorder) {
    auto previous = SetErrorReporter(std::make_unique<RecordingErrorReporter>());
    ReportException(std::make_exception_ptr(EIntfCastError("Interface not supported")));
    auto& recorder = dynamic_cast<RecordingErrorReporter&>(CurrentErrorReporter());
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0].className, "EIntfCastError");
    SetErrorReporter(std::move(previous));
}

TEST(ErrorReporterDeathTest, ExceptionOutsideEveryHandlerReachesStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            InstallTerminateHandler();
            try {
                throw EOleSysError("Class not registered", REGDB_E_CLASSNOTREG);
            } catch (...) {
                std::terminate();
            }
        },
        "EOleSysError: Class not registered");
}
