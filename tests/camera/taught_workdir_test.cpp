// A working directory laid out for the machine simulation ("mkworkdir
// simulate") is taught from the first cycle: loaded with the inspection engine
// as the monitor loads it, a good frame of every camera passes both
// detections, and each planted fault fails the right detection of the camera
// that shows it.
#include "camerabackends.h"
#include "camerainspection.h"
#include "camerasizes.h"
#include "inspect/detect/detectorset.h"
#include "inspect/roiset.h"
#include "inspect/templatelibrary.h"
#include "inspect/vision_globals.h"
#include "simulatedmould.h"
#include "systemparams.h"

#include <gtest/gtest.h>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr int kProduct = 0, kCavity = 1;

// One camera of the working directory as the monitor loads it.
struct LoadedCamera {
    LoadedCamera(const QString& dir, int camera, const SystemParams& p, cv::Size size) : params(p) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
            db.setDatabaseName(dir + QStringLiteral("/PARAM.db"));
            db.open();
            inspection =
                std::make_unique<CameraInspection>(dir, camera, params, size, db, nullptr, nullptr);
            db.close();
        }
        QSqlDatabase::removeDatabase(kConnection);
    }
    // Judges a frame as detection d; the failing regions.
    std::vector<int> judge(int d, const cv::Mat& frame) {
        DetectorSet& det = *inspection->detectors;
        frame.copyTo(det.currentImage());
        det.alignImage(d);
        det.runDetection(d);
        std::vector<int> failed;
        for (int k = 0; k < inspection->rois->detections[d].count; ++k)
            if (!det.result(d, k).ok)
                failed.push_back(k);
        return failed;
    }
    bool ok(int d) const { return inspection->detectors->detectionOk(d); }
    const CameraRoiSet& rois() const { return *inspection->rois; }
    const TemplateLibrary& lib(int d) const { return *inspection->libs[std::size_t(d)]; }

    static constexpr const char* kConnection = "taught-workdir";
    SystemParams params;
    std::unique_ptr<CameraInspection> inspection;
};

// The frame camera c delivers in a state (frame number n: its flicker), with
// the contrast of the factory parameters.
int gContrast = 100;
cv::Mat frameOf(SimulatedMould& mould, int c, const MachineState& s, cv::Size size, int n) {
    return simulatedFrame(mould, c, s, size, gContrast, n);
}

struct ViewCase {
    int cameras;
    QSize view;
};

class TaughtWorkDir : public ::testing::TestWithParam<ViewCase> {};

TEST_P(TaughtWorkDir, JudgesGoodFramesOkAndEveryFaultOnItsDetection) {
    const ViewCase vc = GetParam();
    QTemporaryDir dir;
    const int rc = QProcess::execute(
        QStringLiteral(MM_MKWORKDIR),
        {QStringLiteral("simulate"), QStringLiteral(MM_WORKDIR_TEMPLATE), dir.path(),
         QStringLiteral("--cameras"), QString::number(vc.cameras), QStringLiteral("--io"),
         QStringLiteral("/dev/pts/77"), QStringLiteral("--view"),
         QStringLiteral("%1x%2").arg(vc.view.width()).arg(vc.view.height())});
    ASSERT_EQ(rc, 0);

    ASSERT_TRUE(simulatedCamerasSelected(dir.path()));
    const SimulatedCameraSettings sim = simulatedCameraSettings(dir.path());
    EXPECT_EQ(sim.count, vc.cameras);
    EXPECT_EQ(sim.stateFile, QDir(dir.path()).absoluteFilePath(QStringLiteral("machine.state")));
    EXPECT_EQ(QSettings(dir.filePath(QStringLiteral("simulation.ini")), QSettings::IniFormat)
                  .value(QStringLiteral("io/device"))
                  .toString(),
              QStringLiteral("/dev/pts/77"));

    SystemParams params;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "taught-params");
        db.setDatabaseName(dir.filePath(QStringLiteral("PARAM.db")));
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(params::load(params, db, dir.path()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("taught-params"));
    ASSERT_EQ(params.detect_enable[kProduct], 1);
    ASSERT_EQ(params.detect_enable[kCavity], 1);

    // the geometry the monitor sets up: the probed working size on the panel's view
    const QSize working =
        workingSize(kFamilyGalaxy, QSize(kSimSensorW, kSimSensorH), params.prohibit_optimize == 0);
    const cv::Size size(working.width(), working.height());
    SetViewGeometry(size.width, size.height, vc.view.width(), vc.view.height());

    SimulatedMould mould(vc.cameras);
    for (int c = 0; c < vc.cameras; ++c) {
        gContrast = params.contrast[std::size_t(c)];
        LoadedCamera cam(dir.path(), c, params, size);
        ASSERT_GT(cam.rois().detections[kProduct].count, 0);
        ASSERT_EQ(cam.rois().detections[kProduct].count, cam.rois().detections[kCavity].count);
        ASSERT_TRUE(cam.lib(kProduct).isValid(0));
        ASSERT_TRUE(cam.lib(kCavity).isValid(0));

        // a cycle whose fault shows on another camera (or a good one)
        const std::uint64_t good = std::uint64_t(c + 1);
        for (int n = 0; n < 3; ++n) {
            EXPECT_TRUE(
                cam.judge(kProduct,
                          frameOf(mould, c, {good, MachinePhase::Open, MouldFault::None}, size, n))
                    .empty())
                << "camera " << c;
            EXPECT_TRUE(cam.ok(kProduct));
            EXPECT_TRUE(cam.judge(kCavity,
                                  frameOf(mould, c, {good, MachinePhase::Ejected, MouldFault::None},
                                          size, n))
                            .empty())
                << "camera " << c;
            EXPECT_TRUE(cam.ok(kCavity));
        }
        if (vc.cameras > 1) {
            const std::uint64_t elsewhere = std::uint64_t(c + 1);  // (c + 1) % N is not c
            EXPECT_TRUE(cam.judge(kCavity, frameOf(mould, c,
                                                   {elsewhere, MachinePhase::Ejected,
                                                    MouldFault::PartLeftInCavity},
                                                   size, 1))
                            .empty());
        }

        // the cycles whose fault this camera shows: c, c + N, ...
        const std::uint64_t mine = std::uint64_t(c + vc.cameras);
        ASSERT_EQ(SimulatedMould::faultCamera(mine, vc.cameras), c);
        // a part left in cavity 0: the cavity check fails on its region
        EXPECT_EQ(
            cam.judge(kCavity,
                      frameOf(mould, c, {mine, MachinePhase::Ejected, MouldFault::PartLeftInCavity},
                              size, 2)),
            std::vector<int>{0})
            << "camera " << c;
        EXPECT_FALSE(cam.ok(kCavity));
        // a short shot in cavity 1: the product check fails on its region
        EXPECT_EQ(
            cam.judge(kProduct, frameOf(mould, c, {mine, MachinePhase::Open, MouldFault::ShortShot},
                                        size, 1)),
            std::vector<int>{1})
            << "camera " << c;
        EXPECT_FALSE(cam.ok(kProduct));
        // the other detection of that cycle stays good
        EXPECT_TRUE(
            cam.judge(kProduct,
                      frameOf(mould, c, {mine, MachinePhase::Open, MouldFault::None}, size, 0))
                .empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Views, TaughtWorkDir,
                         ::testing::Values(ViewCase{3, QSize(800, 600)},
                                           ViewCase{1, QSize(1024, 768)},
                                           ViewCase{8, QSize(1920, 1080)}));

}  // namespace
