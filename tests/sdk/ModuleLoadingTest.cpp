// The service's heavy, rarely used libraries are loaded on first use only:
// recognising a JPEG maps none of them, and a HEIF or a PDF file maps nothing
// either (both are decoded in a worker process, which loads the HEIF
// decoder's module). Which shared
// objects are mapped is read from the process itself, so this runs in a
// process of its own that links none of them.

#include "tests/sdk/ServiceTesting.h"

#include <link.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace tescaro::testing {
namespace {

std::vector<std::string> MappedObjects() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// The mapped objects whose file name starts with one of `prefixes`.
std::vector<std::string> Mapped(const std::vector<std::string>& prefixes) {
    std::vector<std::string> found;
    for (const std::string& path : MappedObjects()) {
        const std::string name = std::filesystem::path(path).filename().string();
        for (const std::string& prefix : prefixes)
            if (name.rfind(prefix, 0) == 0) found.push_back(path);
    }
    return found;
}

const std::vector<std::string> kWindowLibraries = {"libQt6", "libX11", "libxcb", "libEGL"};
const std::vector<std::string> kHeifLibraries = {"libtescaro_heif", "libheif", "libde265", "libx265", "libaom"};
const std::vector<std::string> kPdfLibraries = {"libtescaro_pdf", "libpoppler", "libnss3", "liblcms2", "libfontconfig"};

class ModuleLoadingTest : public ServiceTest {};

TEST_F(ModuleLoadingTest, EachHeavyLibraryComesWithTheFirstFileThatNeedsIt) {
    InitializeService();
    RecognizeFile(TESCARO_SAMPLE_IMAGE);
    ASSERT_FALSE(Mapped({"libtescaro_sdk"}).empty());
    for (const auto* libraries : {&kWindowLibraries, &kHeifLibraries, &kPdfLibraries})
        EXPECT_EQ(Mapped(*libraries), std::vector<std::string>{}) << "loaded at start";

    HRESULT status = E_FAIL;
    Load(TESCARO_HEIF_SAMPLE, &status);
    EXPECT_TRUE(HasStatus(status, S_OK)) << TakeDescription();
    // libheif and its codecs run in the decoding worker.
    EXPECT_EQ(Mapped(kHeifLibraries), std::vector<std::string>{});
    EXPECT_EQ(Mapped(kPdfLibraries), std::vector<std::string>{});

    Load(TESCARO_PDF_SAMPLE, &status);
    EXPECT_TRUE(HasStatus(status, S_OK)) << TakeDescription();
    // Poppler runs in the decoding worker, never in the service's process.
    EXPECT_EQ(Mapped(kPdfLibraries), std::vector<std::string>{});
    EXPECT_EQ(Mapped(kWindowLibraries), std::vector<std::string>{});
}

}  // namespace
}  // namespace tescaro::testing
