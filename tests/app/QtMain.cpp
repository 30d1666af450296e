// The tests of the window need one Qt application for the whole executable;
// the program's TApplication then uses it rather than making its own.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
