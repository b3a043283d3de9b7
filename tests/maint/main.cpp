#include <gtest/gtest.h>
#include <QCoreApplication>
#include <cstring>

int stickInside(const QString& device, const QString& root, const QString& work);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // the stick image test runs its mounting part in a child of its own
    if (argc == 5 && std::strcmp(argv[1], "--stick-inside") == 0)
        return stickInside(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
