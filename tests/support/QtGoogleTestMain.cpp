// The main of every GoogleTest executable that drives widgets (the window's
// tests, the end-to-end tests): one Qt application for the whole run; the
// program's TApplication then uses it rather than making its own.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
