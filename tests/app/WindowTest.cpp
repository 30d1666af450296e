// Start-up, the main window and the end of the program, against the fake service.

#include "tests/app/ProgramFixture.h"

#include <QAccessible>
#include <QFontDatabase>

namespace {

const CallList kStartUpCalls{
    "TescaroService.Initialize",      "TescaroService.Recognizer",     "TescaroService.ImageLoader",
    "TescaroService.SettingsFactory", "TescaroService.ScannerService",
};

}  // namespace

using WindowTest = ProgramFixture;

TEST_F(WindowTest, StartUpMakesExactlyTheFiveCallsAndCloseOneShutdown) {
    StartProgram();
    EXPECT_EQ(fake.Log().WithoutReleases(), kStartUpCalls) << fake.Log().Text();
    EXPECT_TRUE(reports.empty());
    const auto& connection = Unit1::Connection();
    EXPECT_TRUE(connection.Recognizer && connection.ImageLoader && connection.SettingsFactory &&
                connection.ScannerService);
    EXPECT_TRUE(connection.Service->IsConnected());

    ShowWindow();
    QApplication::processEvents();
    EXPECT_EQ(fake.Log().WithoutReleases(), kStartUpCalls) << "a call before any click";

    const auto mark = fake.Log().Mark();
    EXPECT_TRUE(RequestClose());
    EXPECT_EQ(fake.Log().Since(mark), CallList{"TescaroService.Shutdown"});
}

TEST_F(WindowTest, ClassNotAvailableIsReportedBeforeTheWindowShowsAndOnEveryClick) {
    fake.RevokeAll();
    StartProgram();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].className, "EOleSysError");
    EXPECT_EQ(reports[0].message, "Class not registered");
    EXPECT_FALSE(windowVisibleAtReport[0]);

    ShowWindow();
    EXPECT_EQ(Form1->FileNameEdit->Text(), "RussianPassport.jpg");
    EXPECT_TRUE(MemoLines().empty());
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(Form1->RecognizeFromFileButton),
                                    static_cast<QAbstractButton*>(Form1->ScanAndRecognizeButton),
                                    static_cast<QAbstractButton*>(Form1->ScannerToolButton)}) {
        const auto before = reports.size();
        Click(button);
        EXPECT_EQ(reports.size(), before + 1) << button->objectName().toStdString();
    }
    EXPECT_EQ(fake.CreateInstanceCount(), 0);
}

TEST_F(WindowTest, UnreachableServiceStillLetsTheWindowClose) {
    fake.RevokeAll();
    StartProgram();
    reports.clear();
    EXPECT_TRUE(RequestClose());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "Class not registered");
}

// The runtime answers without an error but hands out no object: every use
// of the component fails with the not-connected assertion, and a close
// request reports it and still ends the program, as when the class is not
// available at all.
TEST_F(WindowTest, ConnectionWithoutAnObjectStillLetsTheWindowClose) {
    fake.Script().ReturnNull("ClassFactory.CreateInstance");
    StartProgram();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].className, "EAssertionFailed");
    EXPECT_FALSE(Unit1::Connection().Service->IsConnected());
    ShowWindow();
    reports.clear();

    EXPECT_TRUE(RequestClose());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].className, "EAssertionFailed");
    EXPECT_EQ(reports[0].message,
              "DefaultInterface is NULL. Component is not connected to Server. You must call 'Connect' or "
              "'ConnectTo' before this operation (Imports\\Tescaro_Library_ComSdk_TLB, line 7498)");
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(fake.Log().Count("TescaroService.Shutdown"), 0);
}

TEST_F(WindowTest, FailingInitializeLeavesConnectionWithoutReferences) {
    fake.Script().Fail("TescaroService.Initialize", E_FAIL, u"Движок не загружен");
    StartProgram();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].className, "EOleException");
    EXPECT_EQ(reports[0].message, "Движок не загружен");
    const auto& connection = Unit1::Connection();
    EXPECT_TRUE(connection.Service->IsConnected());
    EXPECT_FALSE(connection.Recognizer || connection.ImageLoader || connection.SettingsFactory ||
                 connection.ScannerService);
    EXPECT_TRUE(RequestClose());
    EXPECT_EQ(fake.Log().Count("TescaroService.Shutdown"), 1);
}

TEST_F(WindowTest, FailingScannerServiceKeepsTheOtherThreeAndOnlyScanFlowsFail) {
    fake.Script().Fail("TescaroService.ScannerService", E_FAIL, u"Сканеры недоступны");
    StartProgram();
    ASSERT_EQ(reports.size(), 1u);
    const auto& connection = Unit1::Connection();
    EXPECT_TRUE(connection.Recognizer && connection.ImageLoader && connection.SettingsFactory);
    EXPECT_FALSE(connection.ScannerService);
    reports.clear();

    Click(Form1->RecognizeFromFileButton);
    EXPECT_TRUE(reports.empty()) << reports.front().message;
    EXPECT_FALSE(MemoLines().empty());

    Click(Form1->ScanAndRecognizeButton);
    Click(Form1->ScannerToolButton);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) EXPECT_NE(report.message.find("ScannerService"), std::string::npos);
}

TEST_F(WindowTest, FailingShutdownOfAConnectedServiceKeepsTheWindowOpen) {
    StartProgram();
    ShowWindow();
    fake.Script().Fail("TescaroService.Shutdown", E_FAIL, u"Занято", 1);
    EXPECT_FALSE(RequestClose());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, "Занято");
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_TRUE(RequestClose());
    EXPECT_EQ(fake.Log().Count("TescaroService.Shutdown"), 2);
}

// Outside the fixture's own apartment, so that the order against CoUninitialize shows.
TEST(EndOfProgram, ReleasesDefaultInterfaceThenTheFourReferencesThenTheRuntime) {
    ResetThreadLocaleForTesting();
    FakeService fake;
    fake.RegisterClassFactory();
    {
        static int argc = 1;
        static char name[] = "Project1";
        static char* argv[] = {name, nullptr};
        TApplication application(argc, argv);
        Application->Initialize();
        Application->CreateForm(Form1);
        Form1->close();
        Application->DestroyForms();
        Unit1::Finalize();
        Application->FinalizeRuntime();
    }
    fake.RevokeAll();
    const CallList releases = fake.Log().Matching("");
    CallList finalReleases;
    for (const auto& call : releases)
        if (call.find("FinalRelease") != std::string::npos) finalReleases.push_back(call);
    const CallList expected{"TescaroService.FinalRelease", "ScannerService.FinalRelease",
                            "SettingsFactory.FinalRelease", "ImageLoader.FinalRelease", "Recognizer.FinalRelease"};
    EXPECT_EQ(finalReleases, expected) << fake.Log().Text();
    EXPECT_FALSE(CoIsInitialized());
}

TEST_F(WindowTest, LayoutPropertiesAndFont) {
    StartProgram();
    ShowWindow();
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Tescaro Orvane Sample"));
    EXPECT_EQ(Form1->frameGeometry().size(), QSize(519, 442));
    EXPECT_TRUE(QFontDatabase::families().contains(Form1->ResolvedFontFamily()))
        << Form1->ResolvedFontFamily().toStdString();
    EXPECT_EQ(Form1->font().pixelSize(), 11);

    struct Expected {
        QWidget* control;
        QRect geometry;
    };
    const Expected controls[] = {
        {Form1->Label1, {16, 19, 60, 13}},
        {Form1->RecognizeFromFileButton, {16, 48, 161, 25}},
        {Form1->ResultMemo, {16, 80, 465, 313}},
        {Form1->FileNameEdit, {88, 16, 393, 21}},
        {Form1->ScanAndRecognizeButton, {184, 48, 161, 25}},
        {Form1->ScannerToolButton, {352, 48, 129, 25}},
    };
    for (const auto& [control, geometry] : controls)
        EXPECT_EQ(control->geometry(), geometry) << control->objectName().toStdString();

    // Nothing is anchored: a larger window leaves every control as it was.
    Form1->resize(Form1->size() + QSize(300, 200));
    QApplication::processEvents();
    for (const auto& [control, geometry] : controls)
        EXPECT_EQ(control->geometry(), geometry) << control->objectName().toStdString();
    EXPECT_FALSE(Form1->RecognizeFromFileButton->isDefault());
    EXPECT_FALSE(Form1->RecognizeFromFileButton->autoDefault());
}

TEST_F(WindowTest, TabVisitsTheControlsInLayoutOrder) {
    StartProgram();
    ShowWindow();
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->RecognizeFromFileButton->setFocus();
    const std::vector<QWidget*> expected{Form1->ResultMemo, Form1->FileNameEdit, Form1->ScanAndRecognizeButton,
                                         Form1->ScannerToolButton, Form1->RecognizeFromFileButton};
    for (QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next)
            << "expected " << next->objectName().toStdString() << ", focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
    }
}

// What assistive technologies are told; the window shows the same as before.
TEST_F(WindowTest, AccessibleNamesAndRoles) {
    StartProgram();
    ShowWindow();
    struct Expected {
        QWidget* control;
        QAccessible::Role role;
        QString name;
    };
    const Expected controls[] = {
        {Form1, QAccessible::Window, QStringLiteral("Tescaro Orvane Sample")},
        {Form1->FileNameEdit, QAccessible::EditableText, QStringLiteral("Имя файла:")},
        {Form1->ResultMemo, QAccessible::EditableText, QStringLiteral("Результаты распознавания")},
        {Form1->RecognizeFromFileButton, QAccessible::Button, QStringLiteral("Открыть и распознать")},
    };
    for (const auto& [control, role, name] : controls) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << control->objectName().toStdString();
        EXPECT_EQ(accessible->role(), role) << control->objectName().toStdString();
        EXPECT_EQ(accessible->text(QAccessible::Name), name) << control->objectName().toStdString();
    }
    // The label names the edit without showing anything more.
    EXPECT_EQ(Form1->Label1->text(), QStringLiteral("Имя файла:"));
    EXPECT_EQ(Form1->Label1->buddy(), Form1->FileNameEdit);
}

TEST_F(WindowTest, ScreenshotForPeopleToLookAt) {
    StartProgram();
    ShowWindow();
    Click(Form1->RecognizeFromFileButton);
    EXPECT_TRUE(Form1->grab().save(QStringLiteral(TESCARO_SCREENSHOT_PATH)));
}

// The layout's Unicode texts become 8-bit through the code page in effect
// when the window is built.
struct CaptionCase {
    const char* name;
    LCID locale;  // 0: none set, the user's default
    std::u16string expectedButton;
};

class WindowTextTest : public ProgramFixture, public testing::WithParamInterface<CaptionCase> {};

TEST_P(WindowTextTest, CaptionsThroughTheThreadCodePage) {
    if (GetParam().locale != 0) SetThreadLocale(GetParam().locale);
    StartProgram();
    EXPECT_EQ(Form1->RecognizeFromFileButton->text().toStdU16String(), GetParam().expectedButton);
    EXPECT_EQ(Form1->FileNameEdit->text(), QStringLiteral("RussianPassport.jpg"));
}

INSTANTIATE_TEST_SUITE_P(CodePages, WindowTextTest,
                         testing::Values(CaptionCase{"Utf8Default", 0, u"Открыть и распознать"},
                                         CaptionCase{"Russian1251", 1049, u"Открыть и распознать"},
                                         CaptionCase{"Western1252", 1033, u"??????? ? ??????????"}),
                         [](const auto& row) { return std::string(row.param.name); });
