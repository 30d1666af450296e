#pragma once
// ProgramFixture: the real program's window, started and ended in the steps of
// Project1, against the scripted fake service. Errors that leave a handler go
// to `reports` instead of a dialog.
//
//   TEST_F(ProgramFixture, Something) {
//       StartProgram();                  // CreateForm: FormCreate connects to the fake
//       Click(Form1->RecognizeFromFileButton);
//       EndProgram();                    // optional: the destructor ends it too
//   }
//
// Each test runs in its own temporary current directory, so RecognizedData.json
// never lands in the tree.

#include "app/Unit1.h"
#include "platform/crashreport/ErrorReporter.h"
#include "platform/forms/Application.h"
#include "platform/locale/CodePage.h"
#include "tests/support/FakeServiceTest.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

class ProgramFixture : public FakeServiceTest {
protected:
    ProgramFixture() {
        ResetThreadLocaleForTesting();
        previousDirectory_ = std::filesystem::current_path();
        std::filesystem::current_path(workDirectory_.path().toStdString());
    }
    ~ProgramFixture() override {
        EndProgram();
        std::filesystem::current_path(previousDirectory_);
        ResetThreadLocaleForTesting();
    }

    // Start-up as the program does it, up to the message loop.
    void StartProgram() {
        static int argc = 1;
        static char name[] = "Project1";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<TApplication>(argc, argv);
        application_->OnException = [this](std::exception_ptr error) {
            reports.push_back(DescribeException(error));
            windowVisibleAtReport.push_back(Form1 != nullptr && Form1->isVisible());
        };
        Application->Initialize();
        Application->CreateForm(Form1);
    }

    // Shows the main form as Run would.
    void ShowWindow() {
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    }

    // End of the program, as after the message loop. Idempotent.
    void EndProgram() {
        if (!application_) return;
        Application->DestroyForms();
        Unit1::Finalize();
        Application->FinalizeRuntime();
        application_.reset();
    }

    // A close request on the main window; whether the application was told to end.
    bool RequestClose() {
        Form1->close();
        return Application->Terminated();
    }

    static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    std::vector<AnsiString> MemoLines() const { return Form1->ResultMemo->Lines(); }

    static std::string FileBytes(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream content;
        content << file.rdbuf();
        return content.str();
    }

    std::vector<ReportedError> reports;
    std::vector<bool> windowVisibleAtReport;

private:
    QTemporaryDir workDirectory_;
    std::filesystem::path previousDirectory_;
    std::unique_ptr<TApplication> application_;
};
