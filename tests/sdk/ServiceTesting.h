#pragma once
// Support for the service's tests: the real library, activated through its
// registration as the program activates it, and helpers that read the error
// info a failing member leaves.

#include "contract/ObjectModel.h"
#include "platform/com/ComPtr.h"
#include "contract/ServiceExtensions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace tescaro::testing {

// "0x80070057": statuses in failure messages.
std::string Hex(HRESULT status);

// Passes when `actual` is `expected`; the message shows both in hex.
::testing::AssertionResult HasStatus(HRESULT actual, HRESULT expected);

// The calling thread's error description (UTF-8), taken and cleared; empty
// when there is none.
std::string TakeDescription();

// Whether a text holds Cyrillic letters: the service describes in Russian.
bool IsRussian(const std::string& utf8);

// Passes when `actual` is the failure `expected` and the thread's error info
// holds a Russian description; `description` (optional) receives it.
::testing::AssertionResult FailsWithDescription(HRESULT actual, HRESULT expected, std::string* description = nullptr);

// The bytes of a file; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

// UTF-8 <-> BSTR for arguments and results.
std::string Text(BSTR text);

// The library's DllCanUnloadNow, from the library the runtime loaded: S_OK
// once none of its objects is alive.
HRESULT ServiceCanUnloadNow();

// A private temporary folder, removed at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder();
    const std::filesystem::path& Path() const { return path_; }
    // Writes `bytes` to a file of this folder and returns its path.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const;

private:
    std::filesystem::path path_;
};

// The apartment and a new service object, not yet initialised.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Initialize, expected to succeed.
    void InitializeService();

    ComPtr<IComImageLoader> Loader();
    ComPtr<IComRecognizer> Recognizer();
    ComPtr<IComJsonSerializer> Serializer();
    ComPtr<IComScannerService> Scanners();
    // Recognition settings from the catalogue's preset.
    ComPtr<IComRecognitionSettings> Settings();

    // LoadFromFile of a UTF-8 path; the status comes back through `status`.
    ComPtr<IComImage> Load(const std::string& utf8Path, HRESULT* status = nullptr);
    // Load and Recognize with the preset's settings, both expected to succeed.
    ComPtr<IComRecognitionResult> RecognizeFile(const std::string& utf8Path);
    // What Serialize takes for `result`: its full data, the indented or
    // compact format, and everything or only the fields; each fetch is
    // expected to succeed.
    struct SerializeArguments {
        ComPtr<IComFullData> fullData;
        ComPtr<IComJsonFormat> format;
        ComPtr<IComJsonOption> option;
    };
    SerializeArguments ArgumentsFor(IComRecognitionResult* result, bool compact = false, bool fieldsOnly = false);
    // Serialize of a result's full data with those arguments.
    std::string Json(IComRecognitionResult* result, bool compact = false, bool fieldsOnly = false);

    ComPtr<IComTescaroService> service_;
    std::int64_t stringsAtStart_ = 0;
};

}  // namespace tescaro::testing
