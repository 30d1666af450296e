// The end-to-end tests drive the window, so each executable needs one Qt
// application for its whole run; the program's TApplication then uses it
// rather than making its own.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
