/*
 * Tests how a camera's inspection regions are stored in an SQLite parameter database and read
 * back, how a region's function is cycled, and how ignore masks are saved as bitmaps and loaded
 * again. The RoiDb fixture builds a fresh database in a temporary directory from the shipped SQL
 * script, opens it under its own connection, and has helpers that read or replace one name/value
 * row of a camera table and load a CameraRoiSet through loadRois. Round-trip tests compare the
 * exact stored text of each row. The parameterised repair table writes one damaged detect0 or
 * ROI0-0 row, then checks both what the load repairs and which RoiProblem a second load reports.
 */
#include "databases.h"
#include "globals.h"
#include "inspect/roiset.h"
#include "inspect/vision_globals.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// PARAM.db as shipped, opened under its own connection.
class RoiDb : public ::testing::Test {
protected:
    void SetUp() override {
        // The view is half the image in each direction, so stored view coordinates double when
        // masks are rebuilt: (10,20)-(110,220) becomes the image rect (20,40,200,400).
        SetViewGeometry(1600, 1200, 800, 600);
        // Each fixture instance owns its own QTemporaryDir, so every test starts from an untouched
        // copy of the shipped database.
        ASSERT_TRUE(db::runScript(QStringLiteral(MM_SOURCE_DIR "/data/param.sql"), file()));
        // A named connection leaves Qt's default connection alone.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("roi"));
        m_db.setDatabaseName(file());
        ASSERT_TRUE(m_db.open());
    }
    void TearDown() override {
        // The handle must be closed and cleared before removeDatabase, because Qt warns about a
        // connection that is still referenced.
        m_db.close();
        m_db = {};
        QSqlDatabase::removeDatabase(QStringLiteral("roi"));
    }
    QString file() const { return m_dir.filePath(QStringLiteral("PARAM.db")); }
    QString row(int camera, const QString& name) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("select value from cammer%1 where name='%2'").arg(camera).arg(name));
        return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }
    // Deleting first makes the insert replace a shipped row of the same name instead of adding a
    // second one.
    void put(int camera, const QString& name, const QString& value) {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("delete from cammer%1 where name='%2'").arg(camera).arg(name));
        ASSERT_TRUE(q.exec(QStringLiteral("insert into cammer%1 values('%2', '%3')")
                               .arg(camera)
                               .arg(name, value)));
    }
    // Warnings are collected only when the caller passes a list; otherwise the callback drops
    // them.
    CameraRoiSet load(int camera, QStringList* warnings = nullptr) {
        CameraRoiSet s;
        s.camera = camera;
        loadRois(s, m_db, [&](const QString& w) {
            if (warnings)
                *warnings << w;
        });
        return s;
    }

    QTemporaryDir m_dir;
    QSqlDatabase m_db;
};

// Corners are in view pixels; every other field keeps RoiEntry's defaults.
RoiEntry rect(int x1, int y1, int x2, int y2, int function = FuncDefect) {
    RoiEntry e;
    e.function = function;
    e.x1 = x1, e.y1 = y1, e.x2 = x2, e.y2 = y2;
    return e;
}

TEST_F(RoiDb, EveryShapeAndFunctionSurvivesARoundTrip) {
    CameraRoiSet s;
    s.camera = 2;
    DetectionRois& d0 = s.detections[0];
    d0.count = 3;
    d0.rois[0] = rect(10, 20, 110, 220);
    d0.rois[1].function = FuncSpot;
    d0.rois[1].minWH = packLowHigh8(10, 60);
    d0.rois[1].shape = ShapeCircle;
    d0.rois[1].cx = 300, d0.rois[1].cy = 200, d0.rois[1].outerRadius = 35,
    d0.rois[1].innerRadius = 20;
    d0.rois[2].function = FuncSimilarity;
    d0.rois[2].shape = ShapePolygon;
    d0.rois[2].points = {{10, 10}, {20, 10}, {15, 20}};
    d0.cavityFlags[0] = 2;
    d0.cavityFlags[15] = 2;
    s.outputNo[1] = 3;
    for (int f = 0; f < 10; ++f) {  // detection 5 holds one region of every function
        s.detections[5].rois[f] = rect(5 * f, 5, 5 * f + 40, 60, f);
        s.detections[5].count = 10;
    }
    const CameraRoiSet* sets[] = {&s};
    ASSERT_TRUE(saveRoiSets(sets, m_db));

    // The count, followed by the 16 cavity flags; flags 0 and 15 hold the 2s set above.
    EXPECT_EQ(row(2, QStringLiteral("detect0")),
              QStringLiteral("3 2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 2"));
    EXPECT_EQ(row(2, QStringLiteral("ROI0-0")), QStringLiteral("3 25 100 0 1 0 0 10 20 110 220"));
    // The first field is packLowHigh8(10, 60) = 60 * 256 + 10 = 15370. The last field packs the
    // radii as 20 * 65536 + 35 = 1310755. The sixth field is outputNo of the region's function, 3
    // for FuncSpot.
    EXPECT_EQ(row(2, QStringLiteral("ROI0-1")),
              QStringLiteral("15370 25 100 1 4 3 0 300 200 1310755"));
    // For a polygon, the seventh field is the vertex count (3), followed by each vertex and a
    // trailing space.
    EXPECT_EQ(row(2, QStringLiteral("ROI0-2")),
              QStringLiteral("3 25 100 6 2 0 3 10 10 20 10 15 20 "));
    EXPECT_EQ(row(2, QStringLiteral("ROI5-1")), QStringLiteral("3 25 100 1 1 3 0 5 5 45 60"));
    // Only rows below the detection's count are written.
    EXPECT_EQ(row(2, QStringLiteral("ROI0-3")), QStringLiteral("<none>"));

    const CameraRoiSet back = load(2);
    EXPECT_TRUE(back.sameAs(s));
    EXPECT_EQ(back.outputNo[1], 3);
    // masks are rebuilt in image pixels (view 800 x 600, image 1600 x 1200)
    EXPECT_EQ(back.detections[0].rois[0].imageRect, cv::Rect(20, 40, 200, 400));
    EXPECT_EQ(back.detections[0].rois[1].roiMask.type(), CV_8UC1);
    EXPECT_GT(cv::countNonZero(back.detections[0].rois[2].roiMask), 0);
}

// The expected values describe the region after repair. problemRegion -1 marks a problem with the
// whole detection rather than one region.
struct RepairCase {
    const char* name;
    const char* detect;  // detect0 row
    const char* roi;     // ROI0-0 row, or nullptr for a missing row
    int count, function, shape, outputNo, x2;
    bool warned;
    int problem = -1;  // RoiProblem::Kind reported for the row, -1 none
    int problemRegion = 0;
};

// Gives gtest the case's name, so a failing row is reported by name and not as raw bytes.
void PrintTo(const RepairCase& c, std::ostream* os) {
    *os << c.name;
}

class RoiRepairs : public RoiDb, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(RoiRepairs, LoadRepairsWhatIsBroken) {
    const RepairCase& c = GetParam();
    put(0, QStringLiteral("detect0"), QLatin1String(c.detect));
    if (c.roi)
        put(0, QStringLiteral("ROI0-0"), QLatin1String(c.roi));
    QStringList warnings;
    const CameraRoiSet s = load(0, &warnings);
    const DetectionRois& d = s.detections[0];
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(warnings.size(), c.warned ? 1 : 0);
    if (c.warned) {
        EXPECT_EQ(warnings.value(0), QStringLiteral("Camera parameter file error!"));
    }
    if (c.count > 0) {
        EXPECT_EQ(d.rois[0].function, c.function);
        EXPECT_EQ(d.rois[0].shape, c.shape);
        EXPECT_EQ(s.outputNo[0], c.outputNo);
        EXPECT_EQ(d.rois[0].x2, c.x2);
    }
    // the same load again, now asked what could not be read as stored
    CameraRoiSet again;
    again.camera = 0;
    std::vector<RoiProblem> problems;
    // A second load with no warning callback, collecting only the list of problems.
    loadRois(again, m_db, {}, &problems);
    if (c.problem < 0) {
        // gtest evaluates the streamed message only on failure, so front() is reached only when
        // problems is not empty.
        EXPECT_TRUE(problems.empty()) << roiProblemText(0, problems.front()).toStdString();
    } else {
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(int(problems[0].kind), c.problem);
        EXPECT_EQ(problems[0].detection, 0);
        EXPECT_EQ(problems[0].region, c.problemRegion);
    }
}

using P = RoiProblem;
// Only a count outside 0..50 warns, and it empties the detection. A missing, empty, unparsable or
// vertex-broken row becomes the default rectangle with x2 100. An output number of 7 loads
// outputNo[0] as 0 and reports no problem. A corner at 900 is clamped to the view width of 800. An
// unknown function (12) or shape (3) is kept as read but still reported.
INSTANTIATE_TEST_SUITE_P(
    Table, RoiRepairs,
    ::testing::Values(
        RepairCase{"more than 50 regions", "51 0", "3 25 100 0 1 0 0 1 1 9 9", 0, 0, 0, 0, 0, true,
                   P::CountOutOfRange, -1},
        RepairCase{"negative region count", "-1", "3 25 100 0 1 0 0 1 1 9 9", 0, 0, 0, 0, 0, true,
                   P::CountOutOfRange, -1},
        RepairCase{"missing region row", "1", nullptr, 1, FuncDefect, ShapeRect, 0, 100, false,
                   P::RowMissing},
        RepairCase{"empty region row", "1", "", 1, FuncDefect, ShapeRect, 0, 100, false,
                   P::RowIncomplete},
        RepairCase{"polygon without vertices", "1", "3 25 100 6 2 1 0 ", 1, FuncDefect, ShapeRect,
                   0, 100, false, P::VertexCount},
        RepairCase{"polygon with too many vertices", "1", "3 25 100 6 2 1 8097 1 1", 1, FuncDefect,
                   ShapeRect, 0, 100, false, P::VertexCount},
        RepairCase{"polygon claiming more points than it has", "1", "3 25 100 0 2 0 5 1 1 9 9 1 9 ",
                   1, FuncDefect, ShapePolygon, 0, 100, false, P::VertexCount},
        RepairCase{"polygon with points beyond its count", "1", "3 25 100 0 2 0 3 1 1 9 9 1 9 5 5 ",
                   1, FuncDefect, ShapePolygon, 0, 100, false, P::VertexCount},
        RepairCase{"a good polygon", "1", "3 25 100 0 2 0 3 1 1 9 9 1 9 ", 1, FuncDefect,
                   ShapePolygon, 0, 100, false},
        RepairCase{"output number above 3", "1", "3 25 100 5 1 7 0 1 1 9 9", 1, FuncWhiteArea,
                   ShapeRect, 0, 9, false},
        RepairCase{"corner outside the view", "1", "3 25 100 0 1 2 0 1 1 900 9", 1, FuncDefect,
                   ShapeRect, 2, 800, false, P::OutsideImage},
        RepairCase{"rectangle far outside the view", "1", "3 25 100 0 1 0 0 5000 5000 6000 6000", 1,
                   FuncDefect, ShapeRect, 0, 800, false, P::OutsideImage},
        RepairCase{"unknown function", "1", "3 25 100 12 1 0 0 1 1 9 9", 1, 12, ShapeRect, 0, 9,
                   false, P::UnknownFunction},
        RepairCase{"unknown shape", "1", "3 25 100 0 3 0 0 1 1 9 9", 1, FuncDefect, 3, 0, 100,
                   false, P::UnknownShape},
        RepairCase{"garbage in the middle", "1", "4 30 abc 1 1 1", 1, FuncDefect, ShapeRect, 0, 100,
                   false, P::RowIncomplete},
        RepairCase{"garbage count", "x1", "3 25 100 0 1 0 0 1 1 9 9", 0, 0, 0, 0, 0, false,
                   P::RowIncomplete, -1}));

// A table of another layout loads every detection empty, and says so once.
TEST_F(RoiDb, ATableOfAnotherLayoutIsReported) {
    // The table is replaced with one of three unrelated columns, so the region rows cannot be read
    // at all.
    QSqlQuery q(m_db);
    ASSERT_TRUE(q.exec(QStringLiteral("drop table cammer1")));
    ASSERT_TRUE(q.exec(QStringLiteral("create table cammer1 (a text, b text, c integer)")));
    CameraRoiSet s;
    s.camera = 1;
    std::vector<RoiProblem> problems;
    loadRois(s, m_db, {}, &problems);
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().kind, RoiProblem::TableUnreadable);
    for (const DetectionRois& d : s.detections)
        EXPECT_EQ(d.count, 0);
    // The text numbers cameras from 1, so index 1 is shown as Camera 2.
    EXPECT_EQ(roiProblemText(1, problems.front()),
              QStringLiteral("Camera 2: region table unreadable (table missing or of another "
                             "layout)"));
}

// Position and ignore regions never count. A region needs rebuild() to get a mask before the
// check.
TEST_F(RoiDb, OnlyAJudgingRegionWithAMaskProtects) {
    DetectionRois d;
    EXPECT_FALSE(hasUsableRegion(d));
    d.count = 2;
    d.rois[0] = rect(10, 10, 60, 60, FuncPosition);
    d.rois[1] = rect(10, 10, 60, 60, FuncIgnoreArea);
    for (int k = 0; k < 2; ++k)
        d.rois[k].rebuild();
    EXPECT_FALSE(hasUsableRegion(d));
    // With x1 = x2 = 800, the rectangle has no width, and its mask stays empty.
    d.rois[1] = rect(800, 10, 800, 60);  // no width left at the view's edge
    d.rois[1].rebuild();
    EXPECT_FALSE(hasUsableRegion(d));
    d.rois[1] = rect(10, 10, 60, 60, FuncSpot);
    d.rois[1].rebuild();
    EXPECT_TRUE(hasUsableRegion(d));
}

// The set's camera is left at its default, and its rows land in cammer0.
TEST_F(RoiDb, FewerRegionsDeleteTheRowsBeyond) {
    CameraRoiSet s;
    s.detections[2].count = 5;
    const CameraRoiSet* sets[] = {&s};
    ASSERT_TRUE(saveRoiSets(sets, m_db));
    EXPECT_NE(row(0, QStringLiteral("ROI2-4")), QStringLiteral("<none>"));
    s.detections[2].count = 3;
    ASSERT_TRUE(saveRoiSets(sets, m_db));
    EXPECT_NE(row(0, QStringLiteral("ROI2-2")), QStringLiteral("<none>"));
    EXPECT_EQ(row(0, QStringLiteral("ROI2-3")), QStringLiteral("<none>"));
    EXPECT_EQ(row(0, QStringLiteral("ROI2-4")), QStringLiteral("<none>"));
}

// The good set's rows are absent afterwards, so the failure of camera 9 undoes the writes already
// made for camera 0.
TEST_F(RoiDb, SavingSeveralCamerasIsAllOrNothing) {
    CameraRoiSet good;
    good.detections[0].count = 2;
    CameraRoiSet broken;
    broken.camera = 9;  // no such table: its save fails
    const CameraRoiSet* sets[] = {&good, &broken};
    EXPECT_FALSE(saveRoiSets(sets, m_db));
    EXPECT_EQ(row(0, QStringLiteral("ROI0-0")), QStringLiteral("<none>"));
}

TEST(RoiFunctions, CyclingTakesOnlyEnabledFunctions) {
    SystemParams p;
    p.enable_spot_detect = p.enable_similarity = 1;
    RoiEntry e;
    std::vector<int> seen;
    // With spot (1) and similarity (6) enabled, starting from the default function, each call
    // steps to the next enabled function and wraps around: 1, 6, 1, 6.
    for (int i = 0; i < 4; ++i) {
        nextFunction(e, p);
        seen.push_back(e.function);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 6, 1, 6}));

    p = SystemParams{};
    p.enable_defect_detect = p.enable_white_number = 1;
    p.minimum_size = 4;
    p.minimum_area = 250;
    // The step also loads minWH, area and sensitivity from the parameters for the new function.
    e.function = 12;  // out of range: starts again at 0
    nextFunction(e, p);
    EXPECT_EQ(e.function, FuncDefect);
    EXPECT_EQ(e.minWH, 4);
    EXPECT_EQ(e.sensitivity, 45);
    EXPECT_EQ(e.area, 250);
    nextFunction(e, p);
    EXPECT_EQ(e.function, FuncWhiteNumber);
    EXPECT_EQ(e.area, 131073);

    p = SystemParams{};
    nextFunction(e, p);  // nothing enabled: unchanged
    EXPECT_EQ(e.function, FuncWhiteNumber);
}

// The expected path is cammer13/ignorepoint.bmp for camera 0, detection 2. Its directory is
// created before any save.
class IgnoreMasks : public ::testing::Test {
protected:
    void SetUp() override {
        SetViewGeometry(64, 48, 32, 24);
        QDir(m_dir.path()).mkpath(QStringLiteral("cammer13"));
    }
    QString file() const { return m_dir.filePath(QStringLiteral("cammer13/ignorepoint.bmp")); }
    QTemporaryDir m_dir;
};

TEST_F(IgnoreMasks, SavedMaskLoadsBackAsItWas) {
    cv::Mat m = cv::Mat::zeros(48, 64, CV_8UC1);
    m(cv::Rect(5, 6, 7, 8)).setTo(255);
    // A value of 17 must come back as 17, so the mask is stored without thresholding.
    m.at<uchar>(0, 63) = 17;
    ASSERT_TRUE(saveIgnoreMask(m_dir.path(), 0, 2, m));
    QImage img(file());
    EXPECT_EQ(img.format(), QImage::Format_Indexed8);
    const auto masks = loadIgnoreMasks(m_dir.path(), 0);
    // The file is written as an 8-bit indexed bitmap, and the mask loads back pixel for pixel.
    EXPECT_EQ(cv::countNonZero(masks[2] != m), 0);
    EXPECT_EQ(cv::countNonZero(masks[0]), 0);  // missing file
}

TEST_F(IgnoreMasks, UnfitFilesGiveAnEmptyMask) {
    cv::Mat m(48, 64, CV_8UC1, cv::Scalar(255));
    ASSERT_TRUE(saveIgnoreMask(m_dir.path(), 0, 2, m));
    QFile f(file());
    const qint64 full = f.size();

    // Four kinds of damage: truncation, text in place of a bitmap, a 32-bit colour bitmap, and a
    // gray bitmap of the wrong size.
    const std::function<void()> damages[] = {
        [&] { f.resize(full / 2); },
        [&] {
            QFile g(file());
            g.open(QIODevice::WriteOnly | QIODevice::Truncate);
            g.write("not a bitmap at all");
        },
        [&] { QImage(64, 48, QImage::Format_RGB32).save(file(), "BMP"); },
        [&] {
            cv::Mat small(10, 10, CV_8UC1, cv::Scalar(255));
            saveGrayBitmap(file(), small);
        },
    };
    for (const auto& damage : damages) {
        // The mask is saved again before each damage, so every case starts from a good file.
        ASSERT_TRUE(saveIgnoreMask(m_dir.path(), 0, 2, m));
        damage();
        EXPECT_EQ(cv::countNonZero(loadIgnoreMasks(m_dir.path(), 0)[2]), 0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // QSqlDatabase needs a QCoreApplication instance to load its driver plugins. The text table
    // and language are set before any test compares a warning or a problem text.
    QCoreApplication app(argc, argv);
    loadTextTable();
    language = 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
