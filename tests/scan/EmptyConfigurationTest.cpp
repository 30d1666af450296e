// With a SANE configuration that enables no backend, nothing is found and a
// scan fails cleanly. SANE reads its configuration once, so this runs in its
// own process with its own folder.

#include "sdk/scan/ScannerSession.h"
#include "sdk/scan/ScannerToolDialog.h"
#include "tests/scan/TestDevice.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tescaro::scan {
namespace {

namespace fs = std::filesystem;

TEST(EmptyConfiguration, NothingIsFoundAndTheUtilitySaysSo) {
    std::string pattern = (fs::temp_directory_path() / "tescaro-sane-empty-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    std::ofstream(folder / "dll.conf").close();
    setenv("SANE_CONFIG_DIR", folder.c_str(), 1);

    EXPECT_TRUE(ScannerSession::Instance().FindDevices(~0u).empty());
    // The utility: refused without an application, and says there is no scanner.
    EXPECT_THROW(RunScannerTool(ToolSettings{}), std::runtime_error);
    int argc = 1;
    char name[] = "EmptyConfigurationTest";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    ScannerToolDialog dialog(ToolSettings{}, SessionScanning());
    auto* status = dialog.findChild<QLabel*>(QStringLiteral("statusLabel"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Сканеры не найдены"));
    EXPECT_EQ(dialog.findChild<QListWidget*>(QStringLiteral("deviceList"))->count(), 0);
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("scanButton"))->isEnabled());

    // SANE would still load a configured-out backend that is asked for by
    // name; a name no backend has is simply not found.
    ScanRequest request;
    request.deviceName = "nosuchbackend:0";
    const ScanOutcome outcome = ScannerSession::Instance().Scan(request);
    EXPECT_EQ(outcome.code, ScanStatusCode::DeviceNotFound) << outcome.message;
    EXPECT_EQ(outcome.image, nullptr);

    fs::remove_all(folder);
}

}  // namespace
}  // namespace tescaro::scan
