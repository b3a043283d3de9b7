#include "resultimages.h"
#include "platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdlib>

namespace {

const QDateTime kNoon(QDate(2026, 5, 1), QTime(12, 0, 0, 250));

QImage picture(int gray) {
    QImage img(32, 24, QImage::Format_RGB32);
    img.fill(qRgb(gray, gray, gray));
    return img;
}

QStringList jpgs(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
}

class Saver : public ::testing::Test {
protected:
    void SetUp() override {
        for (int d = 0; d < 2; ++d)
            for (ResultKind k : {kNgImage, kOkImage})
                QDir().mkpath(resultFolder(dir(), 0, d, k));
    }
    QString dir() const { return m_dir.path(); }
    ResultImageSaver saver(qint64 first = 100000) {
        return ResultImageSaver(dir(), m_slots, {&m_cameras, &m_detections, &m_ngLimit, &m_okLimit},
                                m_clock, first);
    }
    QTemporaryDir m_dir;
    ResultImageSlots m_slots;
    FakeClock m_clock{kNoon};
    int m_cameras = 1, m_detections = 2, m_ngLimit = 3, m_okLimit = 5;
};

TEST_F(Saver, NamesCarryTheSequenceAndTheTime) {
    EXPECT_EQ(resultFileName(100123, QDateTime(QDate(2020, 5, 1), QTime(8, 15, 30, 250))),
              QStringLiteral("100123_2020-05-01_08.15.30.250.jpg"));
    auto s = saver(100123);
    m_slots.request(0, 1, kOkImage, picture(100));
    EXPECT_EQ(s.savePass(), 1);
    EXPECT_EQ(jpgs(resultFolder(dir(), 0, 1, kOkImage)),
              QStringList{QStringLiteral("100123_2026-05-01_12.00.00.250.jpg")});
    EXPECT_EQ(s.nextSequence(), 100124);
    EXPECT_EQ(m_clock.now(), kNoon.addMSecs(200));
    EXPECT_EQ(s.savePass(), 0);  // the request was taken
}

TEST_F(Saver, FullFolderLosesItsLowestNumberFirst) {
    const QString ng = resultFolder(dir(), 0, 0, kNgImage);
    for (const char* name : {"100007_a_xyz.jpg", "100002_b_xyz.jpg", "100011_c_xyz.jpg"})
        picture(1).save(ng + u'/' + QLatin1String(name), "JPG");
    auto s = saver(100020);
    m_slots.request(0, 0, kNgImage, picture(50));
    s.savePass();
    const QStringList left = jpgs(ng);
    EXPECT_EQ(left.size(), 3);
    EXPECT_FALSE(left.contains(QStringLiteral("100002_b_xyz.jpg")));
    EXPECT_TRUE(left.contains(QStringLiteral("100007_a_xyz.jpg")));
}

TEST_F(Saver, OkAfterNgOfTheSamePairGoesBesideIt) {
    auto s = saver();
    m_slots.request(0, 0, kNgImage, picture(10));
    m_slots.request(0, 0, kOkImage, picture(200));
    EXPECT_EQ(s.savePass(), 2);
    EXPECT_EQ(jpgs(resultFolder(dir(), 0, 0, kNgImage)).size(), 2);
    EXPECT_TRUE(jpgs(resultFolder(dir(), 0, 0, kOkImage)).isEmpty());
    EXPECT_EQ(m_clock.now(), kNoon.addMSecs(1000 + 200));  // a second between the two
}

QImage frame(int gray) {
    QImage img(32, 24, QImage::Format_Grayscale8);
    img.fill(gray);
    return img;
}

// The camera frame of each picture is kept beside it, losslessly, with the
// verdict it was judged with; the frames follow the pictures' pruning, and a
// picture without a frame (an older one) stays without.
TEST_F(Saver, FramesAreKeptWithTheirPicturesAndPrunedWithThem) {
    auto s = saver();
    const QString ng = resultFolder(dir(), 0, 0, kNgImage);
    const QString frames = frameFolder(dir(), 0, 0, kNgImage);
    for (int i = 0; i < 3; ++i) {
        m_slots.request(0, 0, kNgImage, picture(10), frame(60 + i));
        EXPECT_EQ(s.savePass(), 1);
    }
    m_slots.request(0, 0, kNgImage, picture(10));               // no frame: nothing beside it
    m_slots.request(0, 0, kOkImage, picture(200), frame(201));  // kept beside the NG
    EXPECT_EQ(s.savePass(), 2);
    const QStringList pictures = jpgs(ng);
    ASSERT_EQ(pictures.size(), 3);  // NG-Rec 3
    QStringList kept;
    for (const QString& p : pictures) {
        bool ok = true;
        const QImage f = readFrame(frameFileOf(frames, p), &ok);
        kept << (f.isNull()
                     ? QStringLiteral("-")
                     : QStringLiteral("%1%2").arg(ok ? "OK" : "NG").arg(f.pixelColor(3, 3).red()));
    }
    EXPECT_EQ(kept, QStringList({"NG62", "-", "OK201"}));
    EXPECT_EQ(QDir(frames).entryList({QStringLiteral("*.png")}, QDir::Files).size(), 2)
        << "the frames of pruned pictures are gone";
    EXPECT_TRUE(QDir(frameFolder(dir(), 0, 0, kOkImage)).isEmpty());
}

TEST_F(Saver, OnlyCamerasAndDetectionsInUseArePassed) {
    auto s = saver();
    m_slots.request(1, 0, kNgImage, picture(10));  // camera 2 of a one-camera system
    EXPECT_EQ(s.savePass(), 0);
    EXPECT_TRUE(m_slots.pending(1, 0, kNgImage));
}

// An image that cannot be stored (here its folder is a file, as on a full or
// broken disk) is dropped without stopping the pass: the next pair is stored
// and the failed request does not come back.
TEST_F(Saver, UnwritableFolderLosesTheImageAndTheOthersGoOn) {
    const QString ng = resultFolder(dir(), 0, 0, kNgImage);
    ASSERT_TRUE(QDir(ng).removeRecursively());
    QFile blocker(ng);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto s = saver();
    m_slots.request(0, 0, kNgImage, picture(10));
    m_slots.request(0, 1, kNgImage, picture(20));
    EXPECT_EQ(s.savePass(), 1);
    EXPECT_FALSE(m_slots.pending(0, 0, kNgImage));
    EXPECT_EQ(jpgs(resultFolder(dir(), 0, 1, kNgImage)).size(), 1);
    EXPECT_EQ(s.savePass(), 0);
}

TEST(ResultFolders, StartScanRenamesLegacyFilesAndContinuesNumbers) {
    QTemporaryDir tmp;
    const QString a = resultFolder(tmp.path(), 0, 0, kNgImage);
    const QString b = resultFolder(tmp.path(), 1, 7, kOkImage);
    QDir().mkpath(a);
    QDir().mkpath(b);
    for (const QString& f : {a + QStringLiteral("/100500_2021-01-01_10.00.00.000.jpg"),
                             a + QStringLiteral("/old.jpg"), b + QStringLiteral("/older_one.jpg"),
                             b + QStringLiteral("/100200_2021-01-01_10.00.00.000.jpg"),
                             a + QStringLiteral("/notes.txt")}) {
        QFile file(f);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    // not ours either: a number far beyond any the saver writes (the next
    // numbers would overflow) and a folder that looks like an image
    const QString huge = QStringLiteral("9223372036854775807_2021-01-01_10.00.00.000.jpg");
    {
        QFile file(b + u'/' + huge);
        file.open(QIODevice::WriteOnly);
        file.write("x");
    }
    // what a write cut short left: an empty picture and a temporary file
    const QString empty0 = a + QStringLiteral("/100700_2021-01-01_10.00.00.000.jpg");
    const QString temp = a + QStringLiteral("/100701_2021-01-01_10.00.00.000.jpg.Ab12Cd");
    QFile(empty0).open(QIODevice::WriteOnly);
    QFile(temp).open(QIODevice::WriteOnly);
    QDir().mkpath(a + QStringLiteral("/100900_2021-01-01_10.00.00.000.jpg"));
    EXPECT_EQ(scanResultFolders(tmp.path(), 2), 100600);
    EXPECT_TRUE(QFile::exists(a + QStringLiteral("/99999_old.jpg")));
    EXPECT_TRUE(QFile::exists(b + QStringLiteral("/99998_") + huge));  // in name order
    EXPECT_TRUE(QFile::exists(b + QStringLiteral("/99997_older_one.jpg")));
    EXPECT_TRUE(QFile::exists(a + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFileInfo(a + QStringLiteral("/100900_2021-01-01_10.00.00.000.jpg")).isDir());
    EXPECT_FALSE(QFile::exists(empty0));
    EXPECT_FALSE(QFile::exists(temp));

    QTemporaryDir empty;
    EXPECT_EQ(scanResultFolders(empty.path(), 8), 100100);
}

TEST(Counters, ReadRepairsAndWriteKeepsTheFormat) {
    QTemporaryDir tmp;
    QFile f(tmp.filePath(QStringLiteral("count.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("10 2 200000000 5 7");  // short file, one value out of range
    f.close();
    ProductionCounters c;
    c.CountRead(tmp.path());
    EXPECT_EQ(c.total[0], 10);
    EXPECT_EQ(c.ng[0], 2);
    EXPECT_EQ(c.total[1], 0);
    EXPECT_EQ(c.ng[1], 5);
    EXPECT_EQ(c.total[2], 7);
    EXPECT_EQ(c.ng[2], 0);
    ASSERT_TRUE(c.CountWrite(tmp.path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("10 2 0 5 7 0 0 0 0 0 0 0 0 0 0 0 "));

    ProductionCounters none;
    none.CountRead(tmp.path() + QStringLiteral("/missing"));
    EXPECT_EQ(none.total[0], 0);
}

// A damaged counters file gives what parses before the damage; every value
// stays within 0..100000000 and nothing is thrown or crashes.
struct DamagedCount {
    const char* name;
    QByteArray content;
    std::array<int, 4> first;  // total and NG of cameras 1 and 2
};

class CountersDamaged : public ::testing::TestWithParam<DamagedCount> {};

TEST_P(CountersDamaged, ReadKeepsWhatParsesAndStaysInRange) {
    QTemporaryDir tmp;
    QFile f(tmp.filePath(QStringLiteral("count.txt")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(GetParam().content);
    f.close();
    ProductionCounters c;
    c.CountRead(tmp.path());
    EXPECT_EQ((std::array<int, 4>{c.total[0], c.ng[0], c.total[1], c.ng[1]}), GetParam().first);
    for (int k = 0; k < 8; ++k) {
        EXPECT_TRUE(c.total[k] >= 0 && c.total[k] <= 100000000);
        EXPECT_TRUE(c.ng[k] >= 0 && c.ng[k] <= 100000000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountersDamaged,
    ::testing::Values(DamagedCount{"Empty", "", {0, 0, 0, 0}},
                      DamagedCount{"GarbageFirst", "abc 5 6 7", {0, 0, 0, 0}},
                      DamagedCount{"GarbageAfterFour", "1 2 3 4 x 9", {1, 2, 3, 4}},
                      DamagedCount{"Negative", "3 -4 5 6", {3, 0, 5, 6}},
                      DamagedCount{
                          "BeyondSixtyFourBits", "3 99999999999999999999999 5 6", {3, 0, 5, 6}},
                      DamagedCount{"Binary", QByteArray("\x00\xff\x01 7", 5), {0, 0, 0, 0}},
                      DamagedCount{"NewlinesAndTabs", "8\n9\t10\r\n11", {8, 9, 10, 11}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Counters, WriteToAMissingFolderFailsAndLeavesNoFile) {
    QTemporaryDir tmp;
    ProductionCounters c;
    c.total[0] = 5;
    EXPECT_FALSE(c.CountWrite(tmp.path() + QStringLiteral("/missing")));
    EXPECT_FALSE(QFile::exists(tmp.path() + QStringLiteral("/missing/count.txt")));
}

}  // namespace

// --- a full disk --------------------------------------------------------------

namespace fulldisk {

// Runs in a child of its own: a private mount namespace with a small tmpfs as
// the working directory, filled up, then a saver pass and a counters write.
// Exits 0 when everything held, otherwise with the number of the check that
// failed.
int run() {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 90;
    char tmpl[] = "/tmp/fulldisk-XXXXXX";
    const char* root = ::mkdtemp(tmpl);
    if (!root || ::mount("tmpfs", root, "tmpfs", 0, "size=256k") != 0)
        return 91;
    const QString dir = QString::fromLocal8Bit(root);
    for (ResultKind k : {kNgImage, kOkImage})
        QDir().mkpath(resultFolder(dir, 0, 0, k));
    ProductionCounters before;
    before.total[0] = 1234;
    before.ng[0] = 56;
    if (!before.CountWrite(dir))
        return 1;
    QByteArray stored;
    {
        QFile f(dir + QStringLiteral("/count.txt"));
        f.open(QIODevice::ReadOnly);
        stored = f.readAll();
    }
    // fill the disk to the last block
    {
        const int fd = ::open((dir + QStringLiteral("/filler")).toLocal8Bit().constData(),
                              O_WRONLY | O_CREAT, 0600);
        const std::array<char, 4096> block{};
        for (std::size_t n : {block.size(), std::size_t(1)})
            while (::write(fd, block.data(), n) == ssize_t(n)) {
            }
        ::close(fd);
        struct statvfs fs {};
        if (::statvfs(root, &fs) != 0 || fs.f_bavail != 0)
            return 80;
    }
    ResultImageSlots pending;
    int cameras = 1, detections = 1, ngLimit = 50, okLimit = 50;
    FakeClock clock(kNoon);
    ResultImageSaver saver(dir, pending, {&cameras, &detections, &ngLimit, &okLimit}, clock,
                           100000);
    QStringList lost;
    saver.setLostHandler([&](const QString& p) { lost << p; });
    QImage big(640, 480, QImage::Format_RGB32);
    big.fill(Qt::gray);
    for (int i = 0; i < 3; ++i) {
        pending.request(0, 0, kNgImage, big);
        if (saver.savePass() != 0)
            return 2;
    }
    if (lost.size() != 1)
        return 3;  // told once, not for every picture
    for (ResultKind k : {kNgImage, kOkImage})
        if (!QDir(resultFolder(dir, 0, 0, k)).entryList(QDir::Files).isEmpty())
            return 4;  // no empty, truncated or temporary file left behind
    ProductionCounters after = before;
    after.total[0] = 99999;
    // the new counters may not fit: then the old ones stay whole
    if (!after.CountWrite(dir)) {
        QFile f(dir + QStringLiteral("/count.txt"));
        f.open(QIODevice::ReadOnly);
        if (f.readAll() != stored)
            return 5;
    }
    ProductionCounters read;
    read.CountRead(dir);
    if (read.ng[0] != 56)
        return 6;
    // room again: pictures are written and a later loss is told again
    QFile::remove(dir + QStringLiteral("/filler"));
    pending.request(0, 0, kNgImage, big);
    if (saver.savePass() != 1)
        return 7;
    return 0;
}

}  // namespace fulldisk

TEST(FullDisk, PicturesAreLostWholeAndToldOnceAndTheCountersKept) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root for a private mount namespace";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(fulldisk::run()), ::testing::ExitedWithCode(0), "");
}
