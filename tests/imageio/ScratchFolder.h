// A fixture with a private temporary folder, removed after each test, and a
// minute's alarm: a loader that blocked (on a FIFO, say) ends the run instead
// of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace tescaro::testing::images {

class ScratchFolderTest : public ::testing::Test {
protected:
    // The folder's name starts with `prefix`, in the system's temporary folder.
    explicit ScratchFolderTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix_ + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        ::alarm(60);
    }
    void TearDown() override {
        ::alarm(0);
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;

private:
    std::string prefix_;
};

}  // namespace tescaro::testing::images
