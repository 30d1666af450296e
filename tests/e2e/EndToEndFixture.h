#pragma once
// The real program's window with the real stand-in service, found the way the
// program finds it: through the registration file beside the executable.
// Each test runs in a temporary current directory holding a copy of the
// bundled specimen, as scripts/run arranges it.

#include "app/Unit1.h"
#include "platform/com/Utf.h"
#include "platform/crashreport/ErrorReporter.h"
#include "platform/forms/Application.h"
#include "platform/locale/CodePage.h"
#include "platform/locale/Win1251Literal.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

class EndToEndFixture : public testing::Test {
protected:
    EndToEndFixture() {
        previousDirectory_ = std::filesystem::current_path();
        std::filesystem::copy_file(TESCARO_SPECIMEN,
                                   std::filesystem::path(folder_.path().toStdString()) / "RussianPassport.jpg");
        std::filesystem::current_path(folder_.path().toStdString());
    }
    ~EndToEndFixture() override {
        if (application_) {
            Form1->close();
            Application->DestroyForms();
            Unit1::Finalize();
            Application->FinalizeRuntime();
            application_.reset();
        }
        std::filesystem::current_path(previousDirectory_);
    }

    void StartProgram() {
        static int argc = 1;
        static char name[] = "Project1";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<TApplication>(argc, argv);
        application_->OnException = [this](std::exception_ptr error) { reports.push_back(DescribeException(error)); };
        Application->Initialize();
        Application->CreateForm(Form1);
        Form1->Show();
    }

    std::string ReportText() const {
        std::string text;
        for (const auto& report : reports) text += report.className + ": " + report.message + "\n";
        return text;
    }

    // The memo's lines, as UTF-8 for readable comparisons.
    std::vector<std::string> MemoLines() const {
        std::vector<std::string> lines;
        for (const AnsiString& line : Form1->ResultMemo->Lines()) lines.push_back(Utf16ToUtf8(AnsiToWide(line)));
        return lines;
    }

    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // RecognizedData.json, read as the Windows-1251 text it is. When
    // TESCARO_EXPORT_COPY_DIR names a folder (tests/python validates the
    // copies against the result's schema), its bytes are copied there too.
    static nlohmann::json ExportedJson() {
        std::ifstream file("RecognizedData.json", std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        if (const char* folder = std::getenv("TESCARO_EXPORT_COPY_DIR"); folder != nullptr && *folder != '\0') {
            static int copies = 0;
            const auto copy = std::filesystem::path(folder) / ("RecognizedData-" + std::to_string(++copies) + ".json");
            std::ofstream(copy, std::ios::binary) << bytes.str();
        }
        return nlohmann::json::parse(Utf16ToUtf8(AnsiToWide(bytes.str(), 1251)));
    }

    std::vector<ReportedError> reports;

private:
    QTemporaryDir folder_;
    std::filesystem::path previousDirectory_;
    std::unique_ptr<TApplication> application_;
};

// The README's pictures: when TESCARO_SCREENSHOT_DIR names a folder (as
// scripts/screenshots does) saves a picture of `widget` there as `fileName`;
// otherwise does nothing, so that a test run never rewrites them.
inline void SaveScreenshotIfAsked(QWidget* widget, const char* fileName) {
    const char* folder = std::getenv("TESCARO_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0') return;
    const QString path = QDir(QString::fromLocal8Bit(folder)).filePath(QString::fromLatin1(fileName));
    EXPECT_TRUE(widget->grab().save(path, "PNG")) << "cannot write " << path.toStdString();
}

// What the report of the specimen must hold, whichever button produced it.
inline void ExpectSpecimenReport(const std::vector<std::string>& lines) {
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines.front(), "*** Распознанные данные ***");
    for (const char* field :
         {"Фамилия: ОБЪЕДКОВА", "Имя: ЕКАТЕРИНА", "Отчество: АЛЕКСЕЕВНА", "Дата рождения: 08.05.1967",
          "Серия и номер паспорта: 98 12 410557", "Дата выдачи: 08.05.2012", "Код подразделения: 981-023"})
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), field) != lines.end()) << "no line " << field;
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "Статус: Success") != lines.end());
    EXPECT_EQ(lines.back(), "Полные данные о распознавании в формате JSON находятся в файле: RecognizedData.json");
}

inline void ExpectSpecimenJson(const nlohmann::json& json) {
    ASSERT_TRUE(json.contains("mrz")) << json.dump(2);
    const std::vector<std::string> expected{"PNRUSOBXEDKOVA<<EKATERINA<ALEKSEEVNA<<<<<<<<",
                                            "9814105576RUS6705086F<<<<<<<2120508981023<52"};
    EXPECT_EQ(json["mrz"].get<std::vector<std::string>>(), expected);
}
