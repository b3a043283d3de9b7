// The region editor over a real cycle on fake time, cameras on the real
// inspection engine, a real parameter store and the real result-image saver.
#include "regioneditor.h"
#include "cammerwidget.h"
#include "colorbutton.h"
#include "cycle/taught_camera.h"
#include "cycletimers.h"
#include "drawroiwidget.h"
#include "globals.h"
#include "inspect/detect/detectorset.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "inspectioncycle.h"
#include "keyboardhost.h"
#include "operatorprompt.h"
#include "platform.h"
#include "recordbrowser.h"
#include "regionchanges.h"
#include "regionpanel.h"
#include "regionreplay.h"
#include "replaybox.h"
#include "resultimages.h"
#include "slider.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>

using namespace cycle_test;

namespace {

constexpr int kMsgSaveFailed = 1900;
constexpr int kMsgSwitchToAlarm = 1158;

// Answers questions from a script (yes when it runs out); something may happen
// while a question is open.
class ScriptedPrompt final : public OperatorPrompt {
public:
    void warn(const QString& text) override { warnings << text; }
    bool ask(const QString& question) override {
        questions << question;
        if (whileAsking)
            std::exchange(whileAsking, {})();
        if (answers.empty())
            return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    QStringList warnings, questions;
    std::deque<bool> answers;
    std::function<void()> whileAsking;
};

class EditorRig;

// The cycle's screen side: forwards the editor hooks like the main window.
class EditorHost final : public CycleHost {
public:
    explicit EditorHost(EditorRig& rig) : m_rig(rig) {}
    void record(const QString& line) override { records << line; }
    void ChangeCammer(int shown) override { shownCamera = shown; }
    void prepareEditorForAlarm() override;
    void refreshEditor() override;
    void activateReCheck(const QString&) override;
    void openEditorForCheck() override;
    void deleteTemplates() override;
    int editorSource() const override;
    bool editorShown() const override;
    QStringList records;
    int shownCamera = -1;

private:
    EditorRig& m_rig;
};

class EditorRig {
public:
    static constexpr int kCameras = 2;

    EditorRig() : clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC)), timers(clock) {
        p = engineParams();
        p.enable_first_detect = 0;
        p.cavity_detect = 10;
        params::deriveModeValues(p);
        const QString dbFile = dir.filePath(QStringLiteral("PARAM.db"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
            db.setDatabaseName(dbFile);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
            db.open();
            QSqlQuery q(db);
            for (int c = 0; c < kCameras; ++c)
                q.exec(QStringLiteral("create table cammer%1 (name text, value text)").arg(c));
        }
        // the folders the main window lays out at start
        for (int c = 1; c <= kCameras; ++c)
            for (int d = 1; d <= 2; ++d) {
                QDir(dir.path()).mkpath(QStringLiteral("cammer%1%2").arg(c).arg(d));
                for (const char* kind : {"OK", "NG"})
                    QDir(dir.path())
                        .mkpath(QStringLiteral("alarmimage/camera%1/detect%2/%3")
                                    .arg(c)
                                    .arg(d)
                                    .arg(kind));
            }
        for (int c = 0; c < kCameras; ++c) {
            cams.push_back(std::make_unique<TaughtCamera>(c, p, &imageSlots));
            TaughtCamera& t = *cams.back();
            t.engine.rois.camera = c;
            QSqlDatabase db = database();
            saveRois(t.engine.rois, db);
            views.push_back(std::make_unique<CammerWidget>(c));
            wireView(c);
            t.feed.publish(mouldFrame(10 + c));
        }
        cycle = std::make_unique<InspectionCycle>(&p, io, host, timers, clock);
        std::vector<CycleCamera*> raw;
        for (auto& t : cams)
            raw.push_back(t->camera.get());
        cycle->setCameras(raw);
        RegionEditor::Parts parts;
        parts.dir = dir.path();
        parts.params = &p;
        parts.cycle = cycle.get();
        for (auto& t : cams) {
            EditorCamera ec;
            ec.rois = &t->engine.rois;
            ec.masks = &t->engine.ignore;
            for (int d = 0; d < kDetections; ++d)
                ec.libs[std::size_t(d)] = t->engine.libs[std::size_t(d)].get();
            ec.detectors = t->engine.detectors.get();
            ec.cycle = t->camera.get();
            parts.cameras.push_back(ec);
        }
        parts.prompt = &prompt;
        parts.record = [this](const QString& line) { host.records << line; };
        parts.db = database();
        parts.hooks.showCamera = [this](int c) { host.shownCamera = c; };
        parts.hooks.replay = [this](RegionReplay& r) { return replay ? replay(r) : true; };
        editor = std::make_unique<RegionEditor>(std::move(parts));
        cycle->start();
        cycle->StartDetect();
    }

    ~EditorRig() {
        editor.reset();
        cycle.reset();
        QSqlDatabase::database(kConnection, false).close();
        QSqlDatabase::removeDatabase(kConnection);
    }

    static QSqlDatabase database() { return QSqlDatabase::database(kConnection, false); }

    // What the main window does with a camera's kept images: the view renders
    // and stamps them, the camera hands them to the saver.
    void wireView(int c) {
        DetectorCamera& cam = *cams[std::size_t(c)]->camera;
        CammerWidget& view = *views[std::size_t(c)];
        view.setDisplaySpace(QSize(kSceneSize.width, kSceneSize.height));
        view.setResultSink([this](int cc, int d, int kind, const QImage& img) {
            cams[std::size_t(cc)]->camera->setKeptImage(d, kind == kOkImage, img);
        });
        cam.onSaveFailImage = [this, c](int d, int ok) {
            CammerWidget& v = *views[std::size_t(c)];
            TaughtCamera& t = *cams[std::size_t(c)];
            v.state().alignedImage = t.engine.detectors->alignedImage();
            v.state().setRegionsFrom(t.engine.rois.detections[std::size_t(d)],
                                     t.engine.rois.outputNo);
            v.state().cameraOk = ok != 0;
            v.SaveFailImage(d, ok);
        };
        cam.onUpdateFailImage = [this, c](int d, int ok, int code) {
            CammerWidget& v = *views[std::size_t(c)];
            v.state().releaseCode[std::size_t(d)] = code;
            return v.UpdateFailImage(d, ok);
        };
    }

    // One machine cycle up to the cavity verdict; partLeft: the cavity a part
    // stays in on camera 1 (-1: none).
    void mouldCycle(int partLeft) {
        cams[1]->feed.publish(mouldFrame(20, partLeft));
        cams[0]->feed.publish(mouldFrame(21));
        timers.advance(100);
        io.setInput(0, true);
        timers.advance(200);
        io.setInput(0, false);
        timers.advance(3000);
    }
    // The operator opens the safety door and takes the part out.
    void clearMould() { cams[1]->feed.publish(mouldFrame(30)); }
    void openDoor() {
        io.door = true;
        io.setInput(1, false);
        timers.advance(20);
        io.setInput(1, true);
        timers.advance(20);
    }
    bool alarm() const { return cycle->alarmState() == InspectionCycle::kAlarm; }
    // Writes the kept images as the saver thread would.
    int savePictures() {
        ResultImageSaver saver(
            dir.path(), imageSlots,
            SaverSettings{&cameraCountValue, &p.detect_count, &p.ng_max_num, &p.ok_record_max_num},
            clock, 100100);
        return saver.savePass();
    }
    QStringList pictures(int camera, int d, bool ok) const {
        return QDir(RecordBrowser::folder(dir.path(), camera, d, ok))
            .entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    }

    static inline const QString kConnection = QStringLiteral("editor-test");
    QTemporaryDir dir;
    SystemParams p;
    FakeClock clock;
    FakeTimerSource timers;
    MemoryCycleIo io;
    EditorHost host{*this};
    ScriptedPrompt prompt;
    ResultImageSlots imageSlots;
    int cameraCountValue = kCameras;
    std::vector<std::unique_ptr<TaughtCamera>> cams;
    std::vector<std::unique_ptr<CammerWidget>> views;
    std::unique_ptr<InspectionCycle> cycle;
    std::unique_ptr<RegionEditor> editor;
    std::function<bool(RegionReplay&)> replay;  // the what-if replay before the save question
};

void EditorHost::prepareEditorForAlarm() {
    m_rig.editor->prepareForAlarm();
}
void EditorHost::refreshEditor() {
    m_rig.editor->alarmReleased();
}
void EditorHost::activateReCheck(const QString&) {
    m_rig.editor->SlotReCheck();
}
void EditorHost::openEditorForCheck() {
    m_rig.editor->CheckArea();
}
void EditorHost::deleteTemplates() {
    m_rig.editor->SlotTempDeleteAll();
}
int EditorHost::editorSource() const {
    return m_rig.editor ? m_rig.editor->source() : -1;
}
bool EditorHost::editorShown() const {
    return m_rig.editor && m_rig.editor->isOpen();
}

// Red pixels right of the "NG" mark, where the release text is stamped.
int stampPixels(const QString& file) {
    QImage img(file);
    int red = 0;
    for (int y = 45; y < std::min(img.height(), 82); ++y)
        for (int x = 52; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                ++red;
        }
    return red;
}

// --- saving ---------------------------------------------------------------------

class LanguageScope {
public:
    explicit LanguageScope(int l) : m_old(std::exchange(language, l)) {}
    ~LanguageScope() { language = m_old; }

private:
    int m_old;
};

RoiEntry spotCircle() {
    RoiEntry spot;
    spot.function = FuncSpot;
    spot.shape = ShapeCircle;
    spot.cx = 160;
    spot.cy = 120;
    spot.outerRadius = 20;
    spot.minWH = packLowHigh8(10, 60);
    spot.sensitivity = 3;
    spot.area = 400;
    spot.rebuild();
    return spot;
}

TEST(RegionChanges, SpotGradationChangeIsOneLine) {
    LanguageScope lang(1);
    DetectionRois before, after;
    before.count = after.count = 1;
    before.rois[0] =
        detect_test::rectRoi(FuncSpot, cv::Rect(10, 10, 40, 30), packLowHigh8(0, 50), 3, 400);
    after.rois[0] = before.rois[0];
    after.rois[0].minWH = packLowHigh8(10, 60);
    EXPECT_EQ(
        regionChangeLines(kModeStandard, 0, 0, before, after),
        QStringList{"Detection Prod of camera 1 Changed the rectangular  area 1, The function "
                    "is Spot DetSpot detection , Changing the minimum gradation from 0 to "
                    "10，Changing the maximum gradation from 50 to 60"});
    // a function change is named; nothing changed writes nothing
    after.rois[0] = before.rois[0];
    EXPECT_TRUE(regionChangeLines(kModeStandard, 0, 0, before, after).isEmpty());
    after.rois[0].function = FuncIgnoreArea;
    EXPECT_EQ(regionChangeLines(kModeTwoColor, 0, 3, before, after),
              QStringList{"Detection Right mold of camera 1 Changed the rectangular  area 1, "
                          "Changing the function from Spot Detto Ignore Area"});
}

struct SaveCase {
    int language;
    QStringList firstSave, secondSave;
};

class EditorSave : public ::testing::TestWithParam<SaveCase> {};

// Stored first, then recorded; the stored rows read back as the working set.
TEST_P(EditorSave, RoundTripRecordsEachChange) {
    const SaveCase& c = GetParam();
    LanguageScope lang(c.language);
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.openForSetUp(1));
    ASSERT_EQ(ed.editedDetection(), 1);
    DetectionRois& det = ed.edited(1).detections[1];
    ASSERT_EQ(det.count, 4);
    det.rois[0].sensitivity = 44;
    det.rois[0].x2 += 3;
    det.rois[0].rebuild();
    det.rois[4] = spotCircle();
    det.count = 5;
    ed.SlotReturn();
    EXPECT_FALSE(ed.isOpen());
    EXPECT_EQ(rig.host.records, c.firstSave);
    CameraRoiSet reloaded;
    reloaded.camera = 1;
    QSqlDatabase db = EditorRig::database();
    loadRois(reloaded, db, [](const QString&) {});
    EXPECT_TRUE(reloaded.sameAs(rig.cams[1]->engine.rois));
    EXPECT_EQ(rig.cams[1]->engine.rois.detections[1].count, 5);

    rig.host.records.clear();
    ASSERT_TRUE(ed.openForSetUp(1));
    ed.edited(1).detections[1].count = 4;
    ed.SlotReturn();
    EXPECT_EQ(rig.host.records, c.secondSave);
    loadRois(reloaded, db, [](const QString&) {});
    EXPECT_EQ(reloaded.detections[1].count, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, EditorSave,
    ::testing::Values(
        SaveCase{1,
                 {"Detection Mold of camera 2 Changed the rectangular  area 1, The function is "
                  "DefectDefect detection, Changing the sensitivity  from 30 to 44,Detection "
                  "position has been modified",
                  "Detection Mold of camera 2 Added circle area 5, function is Spot Detection, the "
                  "minimum gradation is 10,the maximum gradation is 60, the minimum area is 3,the "
                  "maximum area is 400"},
                 {"Detection Mold of camera 2 Deleted circle area 5, function is Spot Det"}},
        SaveCase{0,
                 {"2号相机模腔检测 修改了矩形区域1，功能为缺陷缺陷检测，灵敏度从30改为44，"
                  "检测位置已修改",
                  "2号相机模腔检测 添加了圆形区域5，功能为斑点检测，最小灰度为10，最大灰度为60，"
                  "最小面积为3，最大面积为400"},
                 {"2号相机模腔检测 删除了圆形区域5，功能为斑点检测"}},
        SaveCase{2,
                 {"2號相機模腔檢測 修改了矩形區域1，功能為缺陷缺陷檢測，靈敏度從30改為44，"
                  "檢測位置已修改",
                  "2號相機模腔檢測 添加了圓形區域5，功能為斑點檢測，最小灰度為10，最大灰度為60，"
                  "最小面積為3，最大面積為400"},
                 {"2號相機模腔檢測 刪除了圓形區域5，功能為斑點檢測"}}),
    [](const auto& info) { return std::to_string(info.param.language); });

// A second process holds the parameter store locked: nothing is stored,
// replaced or recorded, the operator is told, and the edits stay for a retry.
TEST(EditorSaveFailure, LockedDatabaseChangesNothing) {
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.openForSetUp(1));
    ed.edited(1).detections[1].rois[0].sensitivity = 77;
    const CameraRoiSet before = rig.cams[1]->engine.rois;

    QProcess locker;
    locker.start(QStringLiteral("sqlite3"), {rig.dir.filePath(QStringLiteral("PARAM.db"))});
    ASSERT_TRUE(locker.waitForStarted());
    locker.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
    ASSERT_TRUE(locker.waitForReadyRead(10000));
    ASSERT_TRUE(locker.readAll().contains("locked"));

    ed.SlotReturn();
    EXPECT_TRUE(ed.isOpen()) << "the editor stays for another try";
    EXPECT_TRUE(rig.host.records.isEmpty());
    EXPECT_TRUE(rig.cams[1]->engine.rois.sameAs(before));
    EXPECT_TRUE(ed.hasUnsavedEdits());
    EXPECT_EQ(rig.prompt.warnings, QStringList{tx(kMsgSaveFailed)});

    locker.write("COMMIT;\n.quit\n");
    locker.closeWriteChannel();
    ASSERT_TRUE(locker.waitForFinished(10000));
    ed.SlotReturn();  // the retry goes through
    EXPECT_FALSE(ed.isOpen());
    EXPECT_EQ(rig.cams[1]->engine.rois.detections[1].rois[0].sensitivity, 77);
    EXPECT_EQ(rig.host.records.size(), 1);
}

QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// Deleting a region clears its ignore points in the edited copy only; the file
// changes when the save is confirmed, not on "No".
TEST(EditorSave, IgnorePointsAreWrittenOnlyWhenTheSaveIsConfirmed) {
    EditorRig rig;
    cv::Mat& mask = rig.cams[1]->engine.ignore[1];
    mask = cv::Mat::zeros(kSceneSize, CV_8UC1);
    const cv::Rect region0 = rig.cams[1]->engine.rois.detections[1].rois[0].imageRect;
    mask(region0).setTo(255);
    mask(cv::Rect(300, 220, 10, 10)).setTo(255);  // outside every region
    const QString file = rig.dir.filePath(QStringLiteral("cammer22/ignorepoint.bmp"));
    ASSERT_TRUE(saveIgnoreMask(rig.dir.path(), 1, 1, mask));
    const QByteArray stored = fileHash(file);

    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.openForSetUp(1));
    ed.selectRegion(1, 0);
    rig.prompt.answers = {false};  // "Be sure to delete the selected area?" No
    ed.SlotDeleteROI();
    EXPECT_EQ(ed.edited(1).detections[1].count, 4);
    ed.selectRegion(1, 0);
    rig.prompt.answers = {true, false};  // delete: yes; save: no
    ed.SlotDeleteROI();
    EXPECT_EQ(ed.edited(1).detections[1].count, 3);
    EXPECT_EQ(cv::countNonZero(ed.editedMask(1, 1)(region0)), 0);
    ed.SlotReturn();
    EXPECT_EQ(fileHash(file), stored) << "not saved: the file stays byte for byte";
    EXPECT_EQ(cv::countNonZero(mask(region0)), region0.area());

    ASSERT_TRUE(ed.openForSetUp(1));  // a fresh copy: the deletion was not saved
    EXPECT_EQ(ed.edited(1).detections[1].count, 4);
    ed.selectRegion(1, 0);
    ed.SlotDeleteROI();
    ed.SlotReturn();  // saved
    const cv::Mat written = loadGrayBitmap(file, kSceneSize.width, kSceneSize.height);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(cv::countNonZero(written(region0)), 0);
    EXPECT_EQ(cv::countNonZero(written), 100) << "the other ignore points stay";
}

// --- the operator's releases -------------------------------------------------------

struct ReleaseCase {
    const char* name;
    std::function<void(EditorRig&)> release;
    QStringList records;  // lines after the alarm's own
    bool addsTemplate = false;
};

class EditorRelease : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(EditorRelease, AlarmIsReleasedAndItsNgPictureKeptStamped) {
    const ReleaseCase& c = GetParam();
    LanguageScope lang(1);
    EditorRig rig;
    rig.mouldCycle(-1);
    ASSERT_FALSE(rig.alarm());
    ASSERT_FALSE(rig.io.level(0));
    rig.mouldCycle(2);  // a part stays in cavity 3 of camera 2
    ASSERT_TRUE(rig.alarm());
    ASSERT_TRUE(rig.io.level(0));
    ASSERT_TRUE(rig.io.level(2));
    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.isOpen());
    EXPECT_EQ(ed.source(), kSourceLive);
    EXPECT_EQ(rig.cycle->handling(1, 1), 3);
    const qsizetype alarmRecords = rig.host.records.size();
    const int templates = rig.cams[1]->engine.libs[1]->count();

    c.release(rig);
    EXPECT_FALSE(rig.alarm());
    EXPECT_FALSE(ed.isOpen()) << "the release closes the editor";
    EXPECT_EQ(ed.source(), -1);
    EXPECT_FALSE(rig.io.level(0)) << "clamping released";
    EXPECT_FALSE(rig.io.level(2)) << "alarm off";
    EXPECT_EQ(rig.cycle->handling(1, 1), 0);
    EXPECT_EQ(rig.host.records.mid(alarmRecords), c.records);
    EXPECT_EQ(rig.cams[1]->engine.libs[1]->count(), templates + (c.addsTemplate ? 1 : 0));

    rig.savePictures();
    const QStringList ng = rig.pictures(1, 1, false);
    ASSERT_FALSE(ng.isEmpty()) << "the NG picture of the alarm is kept";
    EXPECT_GT(stampPixels(RecordBrowser::folder(rig.dir.path(), 1, 1, false) + "/" + ng.first()),
              30)
        << "stamped with the release";
    // the next cycle runs as usual
    rig.mouldCycle(-1);
    EXPECT_FALSE(rig.alarm());
    EXPECT_FALSE(rig.io.level(0));
}

INSTANTIATE_TEST_SUITE_P(
    FromTheEditor, EditorRelease,
    ::testing::Values(ReleaseCase{"ReDetected",
                                  [](EditorRig& r) {
                                      r.clearMould();
                                      r.timers.advance(50);
                                      r.editor->SlotReCheck();
                                  },
                                  {}},
                      ReleaseCase{"SafetyDoor",
                                  [](EditorRig& r) {
                                      r.clearMould();
                                      r.openDoor();
                                  },
                                  {}},
                      ReleaseCase{"DontDetectTheFailedCamera",
                                  [](EditorRig& r) {
                                      r.editor->SlotChangeCamera(1);
                                      r.editor->SlotNoCheckCur();
                                  },
                                  {"Camera 2 do not detect the mold"}},
                      ReleaseCase{"DontDetectAllCameras",
                                  [](EditorRig& r) {
                                      r.editor->SlotChangeCamera(2);  // "All Camera"
                                      r.editor->SlotNoCheckCur();
                                  },
                                  {"All cameras do not detect this mold"}},
                      ReleaseCase{"AddAsTemplate",
                                  [](EditorRig& r) {
                                      r.editor->SlotChangeCamera(1);
                                      r.editor->SlotAddTemp();
                                  },
                                  // the test cameras' template libraries are all numbered camera 0
                                  {"Camerar 1 added a template"},
                                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// With "lift the alarm only after the door" on, the door is needed in every
// mode; with "All Camera" chosen Add As Temp asks for the failed camera.
TEST(EditorRelease, DontDetectWaitsForTheDoorAndAllCamerasNeverAddsATemplate) {
    LanguageScope lang(1);
    EditorRig rig;
    rig.p.enable_disarm_before_open = 1;
    rig.mouldCycle(2);
    ASSERT_TRUE(rig.alarm());
    RegionEditor& ed = *rig.editor;
    ed.SlotChangeCamera(2);
    ed.SlotAddTemp();
    EXPECT_EQ(rig.prompt.warnings.value(0), tx(kMsgSwitchToAlarm));
    ed.SlotChangeCamera(0);  // passed camera
    ed.SlotNoCheckCur();
    EXPECT_TRUE(rig.alarm());
    EXPECT_EQ(rig.prompt.warnings.value(1),
              QStringLiteral("Open the safety door to lift the alarm"));
    ed.SlotChangeCamera(-1);  // a combo being refilled
    EXPECT_EQ(ed.selectedCamera(), 0);
    rig.io.door = true;
    ed.SlotNoCheckCur();
    EXPECT_EQ(rig.prompt.warnings.value(2), tx(kMsgSwitchToAlarm)) << "camera 1 passed";
    ed.SlotChangeCamera(1);
    ed.SlotNoCheckCur();
    EXPECT_FALSE(rig.alarm());
}

// The door releases the alarm while the question is open: the answer no
// longer counts.
TEST(EditorRelease, AnswerAfterTheDoorReleasedTheAlarmDoesNothing) {
    LanguageScope lang(1);
    EditorRig rig;
    rig.mouldCycle(2);
    ASSERT_TRUE(rig.alarm());
    RegionEditor& ed = *rig.editor;
    ed.SlotChangeCamera(1);
    const qsizetype alarmRecords = rig.host.records.size();
    rig.prompt.whileAsking = [&] {
        rig.clearMould();
        rig.openDoor();
        ASSERT_FALSE(rig.alarm());
        rig.mouldCycle(2);  // and the next mould fails again
        ASSERT_TRUE(rig.alarm());
    };
    ed.SlotNoCheckCur();
    EXPECT_TRUE(rig.alarm()) << "the new alarm was not asked about";
    EXPECT_EQ(rig.cycle->handling(1, 1), 3);
    for (const QString& line : rig.host.records.mid(alarmRecords))
        EXPECT_NE(line, QStringLiteral("Camera 2 do not detect the mold"));
}

// An alarm while the editor is open for set-up keeps the unsaved edits.
TEST(EditorRelease, AlarmDuringSetUpKeepsTheEdits) {
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.openForSetUp(1));
    ed.edited(1).detections[1].rois[2].area = 99;
    rig.mouldCycle(2);
    ASSERT_TRUE(rig.alarm());
    EXPECT_EQ(ed.source(), kSourceLive);
    EXPECT_EQ(ed.selectedCamera(), 1) << "on the failed camera";
    EXPECT_EQ(ed.edited(1).detections[1].rois[2].area, 99);
    EXPECT_TRUE(ed.hasUnsavedEdits());
}

// Re-detect in an alarm with the live image moves to the camera still failing.
TEST(EditorRelease, ReDetectMovesToTheCameraStillFailing) {
    EditorRig rig;
    rig.mouldCycle(2);
    ASSERT_TRUE(rig.alarm());
    RegionEditor& ed = *rig.editor;
    ed.SlotChangeCamera(0);
    ed.SlotReCheck();  // the part is still there
    EXPECT_TRUE(rig.alarm());
    EXPECT_EQ(ed.selectedCamera(), 1);
    EXPECT_EQ(rig.host.shownCamera, 1);
}

// A region reaching past the image edge takes its ignore points with it and
// writes nothing outside the image; points beside its shape stay.
TEST(EditorSave, DeletingARegionAtTheEdgeClearsOnlyUnderItsShape) {
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.openForSetUp(1));
    DetectionRois& det = ed.edited(1).detections[1];
    RoiEntry circle;
    circle.shape = ShapeCircle;
    circle.cx = 310;
    circle.cy = 230;
    circle.outerRadius = 30;  // beyond the right and lower edges
    circle.rebuild();
    det.rois[std::size_t(det.count++)] = circle;
    cv::Mat& mask = ed.editableMask(1, 1);
    mask = cv::Mat::zeros(kSceneSize, CV_8UC1);
    mask(cv::Rect(300, 220, 20, 20)).setTo(255);  // under the circle
    mask.at<uchar>(212, 282) = 255;               // in its bounding box, outside the circle
    ed.deleteRegion(1, 1, det.count - 1);
    EXPECT_EQ(cv::countNonZero(ed.editedMask(1, 1)), 1);
    EXPECT_EQ(ed.editedMask(1, 1).at<uchar>(212, 282), 255);
}

// Resampling ends in the region check; "End Set" hands back to the cycle.
TEST(EditorCheck, ResamplingOpensTheEditorAndEndSetHandsBack) {
    EditorRig rig;
    rig.mouldCycle(-1);
    rig.cycle->SlotReTrain();
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kResampling);
    EXPECT_EQ(rig.cams[0]->engine.libs[1]->count(), 1) << "the editor deleted the templates";
    rig.mouldCycle(-1);  // every camera takes its sample
    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.isOpen());
    EXPECT_TRUE(rig.cycle->openedForRegionCheck());
    EXPECT_EQ(ed.source(), kSourceTemplate);
    ed.SlotReturn();
    EXPECT_FALSE(ed.isOpen());
    EXPECT_FALSE(rig.cycle->openedForRegionCheck());
    EXPECT_EQ(rig.cycle->runState(), InspectionCycle::kDetecting);
    rig.mouldCycle(-1);  // judged while the models are retrained after the check
    rig.mouldCycle(-1);
    EXPECT_FALSE(rig.alarm());
    EXPECT_FALSE(rig.io.level(0));
}

// The column shows what the editor's layout says and forwards presses and
// choices, not its own refills.
TEST(EditorColumn, ForwardsPressesAndTheOperatorsChoices) {
    using W = EditorWidget;
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    QWidget window;
    window.resize(1280, 800);
    DrawROIWidget column(ed, QSize(1280, 800), &window);
    window.show();
    ASSERT_TRUE(ed.openForSetUp(1));
    column.SlotChangePage();
    EXPECT_TRUE(column.isVisible());
    EXPECT_EQ(column.x(), 1280 - 230);
    EXPECT_TRUE(column.widget(W::Previous)->isVisible());
    EXPECT_FALSE(column.widget(W::DrawRect)->isVisible());
    EXPECT_EQ(column.cameraCombo()->currentIndex(), 1);
    QTest::mouseClick(qobject_cast<QPushButton*>(column.widget(W::PageButton)), Qt::LeftButton);
    EXPECT_TRUE(ed.areaPage());
    column.SlotChangePage();
    EXPECT_TRUE(column.widget(W::DrawRect)->isVisible());
    QTest::mouseClick(qobject_cast<QPushButton*>(column.widget(W::DispSwitching)), Qt::LeftButton);
    column.SlotChangePage();
    EXPECT_EQ(column.x(), 0);
    emit column.sourceCombo()->activated(kSourceOkRecords);
    EXPECT_EQ(ed.source(), kSourceOkRecords);
    column.SlotChangePage();  // refilling the combos changes nothing
    EXPECT_EQ(ed.source(), kSourceOkRecords);
    EXPECT_EQ(column.sourceCombo()->currentIndex(), kSourceOkRecords);
    EXPECT_EQ(column.detectionCombo()->count(), 2);
}

// --- browsing ---------------------------------------------------------------------

TEST(EditorRecords, NgRecordsNewestFirstWithWrapAndDamagedFiles) {
    EditorRig rig;
    const QString ng = RecordBrowser::folder(rig.dir.path(), 0, 1, false);
    QDir().mkpath(ng);
    QImage pic(64, 48, QImage::Format_RGB32);
    pic.fill(Qt::darkGray);
    for (const char* name : {"100100_2026-03-01_08.00.00.000", "100107_2026-03-01_09.00.00.000",
                             "99_2026-02-01_08.00.00.000"})
        ASSERT_TRUE(pic.save(ng + "/" + name + ".jpg", "JPG"));
    QFile half(ng + "/100103_2026-03-01_08.30.00.000.jpg");  // being written by the saver
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write("\xff\xd8\xff\xe0 not yet");
    half.close();

    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.openForSetUp(0));
    ed.SlotChangeSource(kSourceNgRecords);
    ASSERT_EQ(ed.records().count(), 4);
    EXPECT_EQ(ed.records().name(), "100107_2026-03-01_09.00.00.000");
    EXPECT_FALSE(ed.records().picture().empty());
    ed.SlotTempNext();
    EXPECT_EQ(ed.records().name(), "100103_2026-03-01_08.30.00.000");
    EXPECT_TRUE(ed.records().picture().empty()) << "half written: an empty picture";
    ed.SlotTempNext();
    ed.SlotTempNext();
    EXPECT_EQ(ed.records().name(), "99_2026-02-01_08.00.00.000");
    ed.SlotTempNext();
    EXPECT_EQ(ed.records().index(), 0) << "wraps to the newest";
    ed.SlotTempLast();
    EXPECT_EQ(ed.records().index(), 3);
    // the saver prunes the folder meanwhile
    QDir(ng).removeRecursively();
    ed.SlotTempLast();
    EXPECT_EQ(ed.records().count(), 0);
    EXPECT_TRUE(ed.records().name().isEmpty());
    EXPECT_TRUE(ed.records().picture().empty());
}

// The column's buttons by source, page and alarm.
TEST(EditorLayout, ButtonsFollowTheSourceAndTheAlarm) {
    using W = EditorWidget;
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.openForSetUp(0));
    EXPECT_EQ(ed.source(), kSourceTemplate);
    EXPECT_TRUE(ed.shown(W::Previous));
    EXPECT_FALSE(ed.shown(W::DrawRect));
    EXPECT_FALSE(ed.shown(W::LiveTemp));
    ed.SlotChangeOp();
    EXPECT_TRUE(ed.shown(W::DrawRect));
    EXPECT_FALSE(ed.shown(W::Previous));
    ed.SlotDrawPloygn();
    EXPECT_EQ(ed.text(W::DrawPolygon), tx(1143));  // "End Polygon"
    ed.SlotDrawPloygn();
    EXPECT_EQ(ed.text(W::DrawPolygon), tx(1142));
    EXPECT_EQ(ed.drawMode(), 0);
    ed.SlotChangeSource(kSourceLive);
    EXPECT_TRUE(ed.shown(W::EndSet));
    EXPECT_FALSE(ed.shown(W::ReDetect));
    ed.SlotReturn();
    EXPECT_FALSE(ed.isOpen());
    EXPECT_EQ(rig.cycle->alarmState(), InspectionCycle::kNoAlarm);

    rig.mouldCycle(2);
    ASSERT_TRUE(ed.isOpen());
    for (W w : {W::AddTemp, W::DontDetect, W::Help, W::LiveTemp, W::ReDetect})
        EXPECT_TRUE(ed.shown(w)) << int(w);
    EXPECT_FALSE(ed.shown(W::EndSet));
    ed.SlotChangeSource(kSourceRecentNg);  // leaving the live image silences the alarm
    EXPECT_FALSE(rig.io.level(2));
    EXPECT_TRUE(rig.io.level(0)) << "the machine stays stopped";
    EXPECT_TRUE(ed.shown(W::AddTemp));
    EXPECT_NE(ed.selectedCamera(), 2) << "never camera N on a picture source";
}

}  // namespace

// --- parameter panel ------------------------------------------------------------

cv::Point centreOf(const RoiEntry& e) {
    const cv::Rect b = regionBounds(e);
    return {b.x + b.width / 2, b.y + b.height / 2};
}

void touch(RegionEditor& ed, int c, cv::Point p) {
    ed.touchPressed(c, {double(p.x), double(p.y)});
    ed.touchReleased(c);
}

// A region with parameters and the working set made equal to the edited one.
void storeRegion(EditorRig& rig, int c, int d, int k, const RoiEntry& e) {
    DetectionRois& det = rig.editor->edited(c).detections[std::size_t(d)];
    det.rois[std::size_t(k)] = e;
    det.rois[std::size_t(k)].rebuild();
    det.count = std::max(det.count, k + 1);
    rig.cams[std::size_t(c)]->engine.rois = rig.editor->edited(c);
}

RoiEntry rect(int x1, int y1, int x2, int y2) {
    RoiEntry e;
    e.x1 = x1, e.y1 = y1, e.x2 = x2, e.y2 = y2;
    return e;
}

// A stored value outside a slider's range is shown but never written back, and
// leaving asks no save question.
TEST(EditorPanel, SelectingAnOutOfRangeRegionWritesNothing) {
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    rig.p.enable_display_detail = 1;
    ASSERT_TRUE(ed.openForSetUp(1));
    ASSERT_EQ(ed.source(), kSourceTemplate);
    RoiEntry e = rect(100, 100, 140, 140);
    e.minWH = 0;          // Defect's sliders: 1..10,
    e.sensitivity = 400;  // 0..255
    e.area = 5000;        // and 0..1000
    storeRegion(rig, 1, 1, 0, e);
    ASSERT_FALSE(ed.hasUnsavedEdits());
    QWidget window;
    KeyboardHost keys(&window);
    RegionPanel panel(ed, keys, QSize(320, 240), &window);
    touch(ed, 1, {120, 120});
    ASSERT_EQ(ed.selectedRegion(1), 0);
    panel.SlotRefresh();
    EXPECT_FALSE(panel.isHidden());
    EXPECT_EQ(panel.slider(1)->value(), 255);  // shown at the end of its range
    const RoiEntry& now = ed.edited(1).detections[1].rois[0];
    EXPECT_EQ(cv::Vec3i(now.minWH, now.sensitivity, now.area), cv::Vec3i(0, 400, 5000));
    EXPECT_FALSE(ed.hasUnsavedEdits());
    ed.SlotReturn();
    EXPECT_TRUE(rig.prompt.questions.isEmpty());
}

// Touching the overlap keeps the selected region; "ROI Switch" alternates.
TEST(EditorPanel, RegionSwitchAlternatesBetweenOverlappingRegions) {
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.openForSetUp(1));
    ed.edited(1).detections[1].count = 0;  // only the two overlapping ones
    const int a = 0, b = 1;
    storeRegion(rig, 1, 1, a, rect(200, 150, 260, 200));
    storeRegion(rig, 1, 1, b, rect(230, 170, 300, 230));
    QWidget window;
    KeyboardHost keys(&window);
    RegionPanel panel(ed, keys, QSize(320, 240), &window);
    touch(ed, 1, {250, 190});
    const int first = ed.selectedRegion(1);
    ASSERT_TRUE(first == a || first == b);
    panel.SlotRefresh();
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        touch(ed, 1, {250, 190});
        seen.push_back(ed.selectedRegion(1));
        panel.regionSwitch()->click();
        seen.push_back(ed.selectedRegion(1));
    }
    const int other = first == a ? b : a;
    EXPECT_EQ(seen, (std::vector<int>{first, other, other, first, first, other, other, first}));
    EXPECT_FALSE(ed.hasUnsavedEdits());
}

// A slider step changes the value (one half of a packed one) and shows the preview.
TEST(EditorPanel, SliderStepsChangeTheRegionAndPreviewIt) {
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    rig.p.enable_display_detail = 1;
    ASSERT_TRUE(ed.openForSetUp(1));
    RoiEntry e = rect(100, 100, 160, 160);
    e.function = FuncSpot;
    e.minWH = packLowHigh8(10, 60);
    storeRegion(rig, 1, 1, 0, e);
    QWidget window;
    KeyboardHost keys(&window);
    RegionPanel panel(ed, keys, QSize(320, 240), &window);
    touch(ed, 1, {130, 130});
    panel.SlotRefresh();
    EXPECT_EQ(panel.slider(0)->objectName(), tx(1213));  // "Min Gray"
    panel.slider(0)->Add();
    const RoiEntry& now = ed.edited(1).detections[1].rois[0];
    EXPECT_EQ(now.minWH, packLowHigh8(11, 60));
    EXPECT_TRUE(ed.previewShown());
    panel.paramSwitch()->click();
    panel.SlotRefresh();
    EXPECT_EQ(panel.slider(0)->objectName(), tx(1214));  // "Max Gray"
    EXPECT_EQ(panel.slider(0)->value(), 60);
    panel.slider(0)->Sub();
    EXPECT_EQ(now.minWH, packLowHigh8(11, 59));
    EXPECT_TRUE(ed.hasUnsavedEdits());
}

// A mould taught through the screen alone: the regions are drawn by touches on
// the view, tuned on the panel and saved, and the machine is judged with them.
TEST(EditorPanel, ANewMouldIsTaughtThroughTheScreen) {
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    // the plant checks for defects only, with the detail sliders shown
    rig.p.enable_spot_detect = rig.p.enable_black_area = rig.p.enable_white_area = 0;
    rig.p.enable_similarity = rig.p.enable_white_number = 0;
    rig.p.direction_recognition = rig.p.dist_measure = 0;
    rig.p.enable_display_detail = 1;
    CammerWidget& view = *rig.views[1];
    view.resize(kSceneSize.width, kSceneSize.height);
    QObject::connect(&view, &CammerWidget::editorPressed, [&](int c, QPointF p) {
        ed.touchPressed(c, {p.x(), p.y()});
    });
    QObject::connect(&view, &CammerWidget::editorMoved, [&](int c, QPointF p) {
        ed.touchMoved(c, {p.x(), p.y()});
    });
    QObject::connect(&view, &CammerWidget::editorReleased, [&](int c) { ed.touchReleased(c); });
    QWidget window;
    KeyboardHost keys(&window);
    RegionPanel panel(ed, keys, QSize(kSceneSize.width, kSceneSize.height), &window);

    ASSERT_TRUE(ed.openForSetUp(1));
    ed.SlotDeleteAllROI();
    ASSERT_EQ(ed.edited(1).detections[1].count, 0);
    ed.SlotChangeOp();
    bool tuned = false;
    for (const cv::Rect& cavity : sceneCavities()) {
        ed.SlotDrawRect();
        ed.fillView(1, view.state());  // what the main window does on every change
        const QPoint from(cavity.x - 6, cavity.y - 6);
        const QPoint to(cavity.br().x + 6, cavity.br().y + 6);
        QTest::mousePress(&view, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
        if (!tuned) {
            // the first region is tuned; the next ones take its parameters
            panel.SlotRefresh();
            panel.slider(1)->setValue(30);
            panel.slider(2)->setValue(3);
            tuned = true;
        }
    }
    const DetectionRois& drawn = ed.edited(1).detections[1];
    ASSERT_EQ(drawn.count, 4);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(drawn.rois[std::size_t(k)].function, FuncDefect);
        EXPECT_EQ(drawn.rois[std::size_t(k)].sensitivity, 30);
        EXPECT_EQ(drawn.rois[std::size_t(k)].area, 3);
    }
    ed.SlotReturn();  // saved on the operator's yes
    ASSERT_FALSE(ed.isOpen());
    EXPECT_EQ(rig.cams[1]->engine.rois.detections[1].count, 4);
    CameraRoiSet stored;
    stored.camera = 1;
    QSqlDatabase db = EditorRig::database();
    loadRois(stored, db, [](const QString&) {});
    EXPECT_TRUE(stored.detections[1].rois[3].sameAs(drawn.rois[3]));

    rig.mouldCycle(-1);
    EXPECT_FALSE(rig.alarm()) << "an empty mould passes";
    rig.mouldCycle(3);  // a part stays in the fourth cavity
    EXPECT_TRUE(rig.alarm()) << "a part left behind stops the machine";
}

// With the cavity numbers shown the check boxes stay without a selected region
// and set detection 1's flags of the edited set.
TEST(EditorPanel, CavityBoxesSetTheEditedFlags) {
    EditorRig rig;
    RegionEditor& ed = *rig.editor;
    rig.p.show_mold_no = 1;
    ASSERT_TRUE(ed.openForSetUp(1));
    QWidget window;
    KeyboardHost keys(&window);
    RegionPanel panel(ed, keys, QSize(kSceneSize.width, kSceneSize.height), &window);
    ASSERT_EQ(ed.selectedRegion(1), -1);
    panel.SlotRefresh();
    EXPECT_FALSE(panel.isHidden());
    EXPECT_TRUE(panel.slider(1)->isHidden());
    EXPECT_FALSE(panel.cavityBox(2)->isHidden());
    panel.cavityBox(2)->click();
    EXPECT_EQ(ed.edited(1).detections[1].cavityFlags[2], 2);
    EXPECT_TRUE(ed.hasUnsavedEdits());
    panel.cavityBox(2)->click();
    EXPECT_FALSE(ed.hasUnsavedEdits());
    rig.p.show_mold_no = 0;
    panel.SlotRefresh();
    EXPECT_TRUE(panel.isHidden());
}

// --- the what-if replay before saving -------------------------------------------

// Camera 2's stored cavity checks, written by the real saver with their frames:
// two empty moulds (OK), a part left in cavity 3 (NG) and, once the door let the
// cleared mould be judged again, its OK picture kept beside the NG one; and one
// older OK picture kept before frames were.
void storeReplaySet(EditorRig& rig) {
    ResultImageSaver saver(rig.dir.path(), rig.imageSlots,
                           SaverSettings{&rig.cameraCountValue, &rig.p.detect_count,
                                         &rig.p.ng_max_num, &rig.p.ok_record_max_num},
                           rig.clock, 100100);
    for (int i = 0; i < 2; ++i) {
        rig.mouldCycle(-1);
        ASSERT_FALSE(rig.alarm());
        saver.savePass();
    }
    rig.mouldCycle(2);
    ASSERT_TRUE(rig.alarm());
    rig.clearMould();
    rig.openDoor();
    ASSERT_FALSE(rig.alarm());
    saver.savePass();
    ASSERT_EQ(rig.pictures(1, 1, false).size(), 2) << "the NG picture and the OK one beside it";
    const QString ok = RecordBrowser::folder(rig.dir.path(), 1, 1, true);
    const QStringList stored = rig.pictures(1, 1, true);
    ASSERT_FALSE(stored.isEmpty());
    ASSERT_TRUE(QFile::copy(ok + "/" + stored.first(), ok + "/100001_2026-03-01_08.00.00.000.jpg"));
}

ReplayTally replayAll(RegionReplay& r) {
    for (int i = 0; i < r.count(); ++i)
        r.setEntry(i, r.judge(i));
    return r.tally();
}

struct ReplayCase {
    const char* name;
    std::function<void(RegionEditor&)> edit;
    ReplayTally expected;
};

class EditorReplay : public ::testing::TestWithParam<ReplayCase> {};

// The stored frames are judged with the full detection of the edited regions
// and compared with the verdict they were stored under; the annotated pictures
// themselves are never judged.
TEST_P(EditorReplay, KnownFlipsOnAStoredSet) {
    EditorRig rig;
    storeReplaySet(rig);
    RegionEditor& ed = *rig.editor;
    ASSERT_TRUE(ed.openForSetUp(1));
    EXPECT_TRUE(ed.replaySubjects().empty()) << "nothing edited, nothing to replay";
    GetParam().edit(ed);
    std::vector<ReplaySubject> subjects = ed.replaySubjects();
    ASSERT_EQ(subjects.size(), 1u);
    EXPECT_EQ(subjects[0].camera, 1);
    EXPECT_EQ(subjects[0].detection, 1);
    RegionReplay replay(rig.dir.path(), std::move(subjects));
    EXPECT_EQ(replayAll(replay), GetParam().expected);
    // the working regions judge the same frames as they were stored
    RegionReplay unchanged(
        rig.dir.path(),
        {ReplaySubject::copyOf(1, 1, rig.p, rig.cams[1]->engine.rois, rig.cams[1]->engine.ignore,
                               *rig.cams[1]->engine.libs[1], kSceneSize)});
    EXPECT_EQ(replayAll(unchanged), (ReplayTally{3, 0, 1, 0, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(StoredSet, EditorReplay,
                         ::testing::Values(
                             // without the region over cavity 3 the part left there passes
                             ReplayCase{"RegionOfTheFailedCavityDeleted",
                                        [](RegionEditor& ed) { ed.deleteRegion(1, 1, 2); },
                                        {3, 0, 1, 1, 1, 0}},
                             // a black-area limit inside cavity 1 fails every mould, empty or not
                             ReplayCase{"BlackAreaInsideACavity",
                                        [](RegionEditor& ed) {
                                            DetectionRois& det = ed.edited(1).detections[1];
                                            det.rois[std::size_t(det.count++)] =
                                                detect_test::rectRoi(FuncBlackArea,
                                                                     cv::Rect(45, 45, 70, 50), 3,
                                                                     50, 100);
                                        },
                                        {3, 3, 1, 0, 1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Before the save question the replay box judges on its worker, lists the flip
// and opens it in the view; "Back to Edit" keeps the edits without asking,
// "Continue" goes on to the question.
TEST(EditorReplay, BoxRunsBeforeTheSaveQuestionAndOpensTheFlip) {
    LanguageScope lang(1);
    EditorRig rig;
    storeReplaySet(rig);
    RegionEditor& ed = *rig.editor;
    QStringList summaries, lines;
    bool goBack = true;
    rig.replay = [&](RegionReplay& r) {
        ReplayBox box(r, rig.p.system_mode, [&](int i) {
            ed.showReplayEntry(r, i);
            CameraViewState s;
            ed.fillView(1, s);
            EXPECT_FALSE(s.replayImage.empty());
            lines << s.replayLine;
        });
        QSignalSpy done(&box, &ReplayBox::judgingDone);
        box.start();
        EXPECT_TRUE(done.wait(60000));
        summaries << box.summaryLine()->text();
        EXPECT_EQ(box.list()->count(), 1);
        if (box.list()->count() > 0)
            emit box.list()->itemClicked(box.list()->item(0));
        (goBack ? box.backButton() : box.continueButton())->click();
        return box.result() == QDialog::Accepted;
    };
    ASSERT_TRUE(ed.openForSetUp(1));
    ed.deleteRegion(1, 1, 2);
    ed.SlotReturn();
    EXPECT_TRUE(rig.prompt.questions.isEmpty()) << "back to editing asks nothing";
    EXPECT_TRUE(ed.isOpen());
    EXPECT_TRUE(ed.hasUnsavedEdits());
    EXPECT_FALSE(ed.replayEntryShown()) << "the view shows the editor again";
    goBack = false;
    ed.SlotReturn();
    EXPECT_EQ(rig.prompt.questions.size(), 1);
    EXPECT_FALSE(ed.isOpen());
    EXPECT_EQ(rig.cams[1]->engine.rois.detections[1].count, 3) << "saved on the yes";
    const QString summary =
        "0 of 3 OK images would now alarm; 1 of 1 NG images would now pass; "
        "1 not replayable (no camera frame kept)";
    EXPECT_EQ(summaries, QStringList({summary, summary}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("stored NG, now OK")) << lines[0].toStdString();
}
