// Files crafted to make a decoder spend: each is refused with a clear reason,
// or decoded, within the time limit and the memory bound (5 bytes a pixel of
// what is decoded, plus 64 MiB), with nothing on standard error. Each runs in
// a child process, so that its peak memory is its own.

#include "sdk/imageio/ImageLoader.h"
#include "sdk/common/Sanitizers.h"
#include "tests/support/CraftedInputs.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace tescaro::testing::images {
namespace {

using imageio::ImageLoadError;
using imageio::ImageLoadFailure;

// The sanitizers' shadow memory and slower pixel loops make the bounds
// meaningless there: the table then checks the answers only, at the
// default time limit.
constexpr bool kSanitized = tescaro::kUnderSanitizer;

// Short, so that the table stays cheap; the default is longer.
constexpr std::chrono::milliseconds kTimeLimit =
    kSanitized ? imageio::kDecodeTimeLimit : std::chrono::milliseconds(1000);
constexpr long kSlackMiB = 64;

struct Crafted {
    const char* name;
    std::function<Bytes()> make;
    std::optional<ImageLoadFailure> failure;  // none: decoded
    const char* reasonPart;  // in the refusal's message
    std::int64_t decodedPixels;  // of the pages kept, for the memory bound
    int pagesInFile;  // when decoded
};

// A small one-page PDF whose trailer says `size` objects and whose
// cross-reference table ends with `section` (a section header); with
// `object`, an object of that number stands beside the others, and the table
// is missing, so that the reader rebuilds it.
Bytes PdfNaming(long size, const std::string& section = "", long object = 0) {
    const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"};
    std::string pdf = "%PDF-1.4\n", table = "xref\n0 4\n0000000000 65535 f \n";
    for (int i = 0; i < 3; ++i) {
        char entry[24];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        table += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    if (object > 0) pdf += std::to_string(object) + " 0 obj\n<< >>\nendobj\n";
    const std::size_t tableAt = pdf.size();
    if (object == 0) pdf += table + section;
    pdf += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(object == 0 ? tableAt : 0) + "\n%%EOF\n";
    return Bytes(pdf.begin(), pdf.end());
}

// A one-page PDF of about a megabyte and a half (a long content stream)
// updated once: an object added, its table and trailer appended after the
// first %%EOF, as editors save. Its offsets are far over any object count.
Bytes UpdatedPdf() {
    std::string content = "0 0 0 rg\n";
    for (int i = 0; i < 40000; ++i) content += "% a line of no drawing, to make the file large\n";
    content += "10 10 20 20 re f\n";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    std::string pdf = "%PDF-1.4\n", table = "xref\n0 5\n0000000000 65535 f \n";
    char entry[24];
    for (int i = 0; i < 4; ++i) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
        table += entry;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t first = pdf.size();
    pdf += table + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(first) + "\n%%EOF\n";
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    pdf += "5 0 obj\n<< /Producer (an editor) >>\nendobj\n";
    const std::size_t second = pdf.size();
    pdf += "xref\n0 1\n0000000000 65535 f \n5 1\n" + std::string(entry) +
           "trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R /Prev " + std::to_string(first) + " >>\nstartxref\n" +
           std::to_string(second) + "\n%%EOF\n";
    return Bytes(pdf.begin(), pdf.end());
}

// A PDF whose startxref points at the "xref" inside its own keyword, so that
// the offset after it reads as a section's first object number.
Bytes SelfPointingPdf() {
    std::string pdf = "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    pdf += std::string(20000, ' ') + "\n";
    pdf += "startxref\n" + std::to_string(pdf.size() + 5) + "\n900000 %%EOF\n";
    return Bytes(pdf.begin(), pdf.end());
}

// A file the fuzzer found, as it was kept.
Bytes Found(const std::string& name) {
    std::FILE* file = std::fopen((std::string(TESCARO_FUZZ_REGRESSIONS) + "/" + name).c_str(), "rb");
    EXPECT_NE(file, nullptr) << name;
    Bytes bytes;
    if (file == nullptr) return bytes;
    std::uint8_t chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

const Crafted kCrafted[] = {
    {"heif_grid_claiming_32767_square", [] { return HeifGridClaiming(32767, 32767); }, ImageLoadFailure::TooLarge,
     "больше допустимого", 0, 0},
    // A long, narrow declared size lets libheif's side-by-side limit take a
    // grid as wide as it is long.
    {"heif_grid_40000_square_declared_64_by_40000", [] { return HeifGridClaiming(40000, 40000, 64, 40000); },
     ImageLoadFailure::TooLarge, "40000 × 40000", 0, 0},
    {"heif_grid_of_its_declared_size", [] { return HeifGridClaiming(96, 64); }, std::nullopt, "", 96 * 64, 1},
    // A damaged sequence parameter set, which libde265 reports on standard
    // error as it refuses it: its words end the reason instead.
    {"heif_with_damaged_sps", [] { return Found("heif-stderr-6094ceea4c173b71d6e44bc535445c1215d68d53"); },
     ImageLoadFailure::Truncated, "; SPS error: CB alignment)", 0, 0},
    {"pdf_forms_nested_12_deep", [] { return NestedFormsPdf(12); }, ImageLoadFailure::TooLarge, "предел времени", 0, 0},
    {"pdf_embedded_jpeg_cut_at_50", [] { return PdfWithJpegCutTo(50); }, ImageLoadFailure::Truncated,
     "JPEG внутри документа PDF обрезано", 0, 0},
    {"pdf_embedded_jpeg_cut_at_90", [] { return PdfWithJpegCutTo(90); }, ImageLoadFailure::Truncated,
     "JPEG внутри документа PDF обрезано", 0, 0},
    {"pdf_page_49996_by_2000", [] { return BlankPdfPage(49996 * 72.0 / 300, 2000 * 72.0 / 300); }, std::nullopt, "",
     49996 * 2000, 1},
    {"pdf_embedded_jpeg_whole", [] { return PdfWithJpegCutTo(100); }, std::nullopt, "", 3200 * 2134, 1},
    // Poppler sizes its cross-reference table (40 bytes an object) by the
    // largest object number or count a file names.
    {"pdf_object_numbered_11111111", [] { return PdfNaming(4, "", 11111111); }, ImageLoadFailure::TooLarge,
     "называет 11111111 при пределе 1000000", 0, 0},
    {"pdf_trailer_size_2000000", [] { return PdfNaming(2000000); }, ImageLoadFailure::TooLarge,
     "называет 2000000 при пределе", 0, 0},
    {"pdf_xref_section_to_1500000", [] { return PdfNaming(4, "4 1499996\n"); }, ImageLoadFailure::TooLarge,
     "называет 1500000 при пределе", 0, 0},
    {"pdf_trailer_size_500000_in_500_bytes", [] { return PdfNaming(500000); }, ImageLoadFailure::Truncated,
     "объектов, а в файле всего", 0, 0},
    {"pdf_trailer_size_60000", [] { return PdfNaming(60000); }, std::nullopt, "", 834 * 417, 1},
    {"pdf_startxref_pointing_into_itself", [] { return SelfPointingPdf(); }, ImageLoadFailure::Truncated,
     "объектов, а в файле всего", 0, 0},
    {"pdf_of_1_5_mb_updated_once", [] { return UpdatedPdf(); }, std::nullopt, "", 834 * 417, 1},
    {"tiff_of_12_pages", [] { return ManyPageTiff(12); }, std::nullopt, "", 1, 12},
    {"tiff_of_100000_pages", [] { return ManyPageTiff(100000); }, std::nullopt, "", 1, 100000},
};

class CraftedInput : public ::testing::TestWithParam<Crafted> {};

// What the child says: 'D' decoded (then the page count), 'R' refused (then
// the failure and the message), 'E' anything else.
std::string LoadInChild(const Bytes& bytes, long& peakKiB, double& seconds, double& processorSeconds,
                        std::string& printed) {
    int answer[2], errors[2];
    EXPECT_EQ(pipe(answer), 0);
    EXPECT_EQ(pipe(errors), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], STDERR_FILENO);
        std::string said;
        try {
            imageio::LoadOptions options;
            options.timeLimit = kTimeLimit;
            options.grayAbovePixels = imageio::kServiceColourPagePixels;
            const imageio::LoadedImage image = imageio::LoadImageMemory(bytes.data(), bytes.size(), options);
            said = "D" + std::to_string(image.pagesInFile);
        } catch (const ImageLoadError& error) {
            said = "R" + std::to_string(static_cast<int>(error.failure)) + error.what();
        } catch (const std::exception& error) {
            said = std::string("E") + error.what();
        }
        (void)!write(answer[1], said.data(), said.size());
        _exit(0);
    }
    close(answer[1]);
    close(errors[1]);
    std::string said;
    char chunk[4096];
    for (ssize_t n; (n = read(answer[0], chunk, sizeof chunk)) > 0;) said.append(chunk, static_cast<std::size_t>(n));
    for (ssize_t n; (n = read(errors[0], chunk, sizeof chunk)) > 0;) printed.append(chunk, static_cast<std::size_t>(n));
    close(answer[0]);
    close(errors[0]);
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(child, &status, 0, &usage), child);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakKiB = usage.ru_maxrss;
    // The child's and its decoding worker's (reaped by it) processor time.
    const auto secondsOf = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    processorSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    return said;
}

long OwnKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_P(CraftedInput, IsRefusedOrDecodedWithinTheBounds) {
    const Crafted& row = GetParam();
    const Bytes bytes = row.make();
    long peakKiB = 0;
    double seconds = 0, processorSeconds = 0;
    std::string printed;
    const std::string said = LoadInChild(bytes, peakKiB, seconds, processorSeconds, printed);
    ASSERT_FALSE(said.empty()) << "the child said nothing";
    if (row.failure) {
        ASSERT_EQ(said[0], 'R') << said;
        EXPECT_EQ(said[1] - '0', static_cast<int>(*row.failure)) << said;
        EXPECT_NE(said.find(row.reasonPart), std::string::npos) << said;
    } else {
        ASSERT_EQ(said[0], 'D') << said;
        EXPECT_EQ(said.substr(1), std::to_string(row.pagesInFile));
    }
    EXPECT_EQ(printed, "");
    if (kSanitized) return;
    // Processor time, not the wall clock's, which a loaded machine stretches.
    // Twice the limit: the worker's limit is counted in whole seconds.
    EXPECT_LT(processorSeconds, 2.0 * std::chrono::duration<double>(kTimeLimit).count() + 1.0);
    // The child starts with the test's own pages; a decoded page is grey
    // above the service's colour size, so 5 bytes a pixel is generous.
    const long boundKiB = OwnKiB() + (5 * row.decodedPixels) / 1024 + kSlackMiB * 1024;
    EXPECT_LT(peakKiB, boundKiB) << "peak " << peakKiB / 1024 << " MiB";
    std::printf("%s: %.2f s (%.2f s of processor), peak %ld MiB\n", row.name, seconds, processorSeconds,
                peakKiB / 1024);
}

INSTANTIATE_TEST_SUITE_P(Cases, CraftedInput, ::testing::ValuesIn(kCrafted),
                         [](const ::testing::TestParamInfo<Crafted>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace tescaro::testing::images
