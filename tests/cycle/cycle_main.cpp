/*
 * Runs every cycle test under a Qt core application, after loading the text table, with English
 * records.
 */
#include "globals.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!loadTextTable())
        return 1;
    language = 1;  // English records
    return RUN_ALL_TESTS();
}
