// The cycle's camera over the real inspection engine, on fake time.
#include "cycle_checks.h"
#include "taught_camera.h"

#include <gtest/gtest.h>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace cycle_test;

namespace {

// The frame the camera judged last, as a picture of its own.
QImage judgedFrameOf(const DetectorCamera& cam) {
    const cv::Mat& m = cam.workingCopy();
    return QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_Grayscale8).copy();
}

// A standard cycle (cavity detection only) with two taught cameras.
struct EngineRig {
    EngineRig() {
        rig.p = engineParams();
        rig.p.enable_first_detect = 0;
        rig.p.cavity_detect = 2;
        params::deriveModeValues(rig.p);
        for (int c = 0; c < 2; ++c)
            cams.push_back(std::make_unique<TaughtCamera>(c, rig.p, &imageSlots, dir.path()));
        rig.cycle =
            std::make_unique<InspectionCycle>(&rig.p, rig.io, rig.host, rig.timers, rig.clock);
        rig.host.cycle = rig.cycle.get();
        rig.cycle->setCameras({cams[0]->camera.get(), cams[1]->camera.get()});
        rig.cycle->start();
        rig.cycle->StartDetect();
    }
    void cycleWith(int partLeftCamera) {
        for (int c = 0; c < 2; ++c)
            cams[std::size_t(c)]->feed.publish(
                mouldFrame(500 + std::uint64_t(rig.now()) + c, c == partLeftCamera ? 2 : -1));
        rig.run(10);
        rig.pulse(0, 100);
        rig.run(1000);
    }

    QTemporaryDir dir;
    Rig rig;
    ResultImageSlots imageSlots;
    std::vector<std::unique_ptr<TaughtCamera>> cams;
};

TEST(DetectorCamera, EmptyCavitiesPassAndReleaseClamping) {
    EngineRig e;
    e.cycleWith(-1);
    EXPECT_TRUE(e.cams[0]->camera->detectionOk());
    EXPECT_TRUE(e.cams[1]->camera->detectionOk());
    EXPECT_FALSE(e.rig.io.level(0));
    EXPECT_FALSE(e.rig.io.level(2));
    EXPECT_EQ(e.rig.cycle->counters().total[0], 1);
    // OK images were handed to the saver
    EXPECT_TRUE(e.imageSlots.pending(0, 1, kOkImage));
    EXPECT_TRUE(e.imageSlots.pending(1, 1, kOkImage));
    EXPECT_GT(e.rig.cycle->brightness(0), 50);
}

TEST(DetectorCamera, PartLeftInACavityKeepsClampingProhibitedAndAlarms) {
    EngineRig e;
    e.cycleWith(1);
    EXPECT_TRUE(e.cams[0]->camera->detectionOk());
    EXPECT_FALSE(e.cams[1]->camera->detectionOk());
    bool failedRegion = false;
    for (int k = 0; k < e.cams[1]->camera->regionCount(1); ++k)
        failedRegion = failedRegion || !e.cams[1]->camera->regionOk(1, k);
    EXPECT_TRUE(failedRegion);
    EXPECT_TRUE(e.rig.io.level(0));
    EXPECT_TRUE(e.rig.io.level(2));
    EXPECT_EQ(e.rig.cycle->alarmState(), InspectionCycle::kAlarm);
    EXPECT_EQ(e.rig.records(), QStringList{"Camera 2Alarm"});
    EXPECT_FALSE(e.cams[1]->camera->keptImage(1, 0).isNull());
    EXPECT_EQ(e.cams[1]->engine.libs[1]->recentFailureCount(), 1);
    // the operator removes the part and re-detects
    e.cams[1]->feed.publish(mouldFrame(900));
    e.rig.run(10);
    e.rig.cycle->OperatorReCheck();
    EXPECT_EQ(e.rig.cycle->runState(), InspectionCycle::kDetecting);
    EXPECT_FALSE(e.rig.io.level(2));
    EXPECT_FALSE(e.rig.io.level(0));
}

TEST(DetectorCamera, SaveAllWritesEveryJudgedFrameWithASharedCounter) {
    EngineRig e;
    e.rig.cycle->setSaveAll(true);
    e.cycleWith(-1);
    EXPECT_TRUE(QFileInfo::exists(e.dir.path() + "/originalimage/cammer12/template0.bmp"));
    EXPECT_TRUE(QFileInfo::exists(e.dir.path() + "/originalimage/cammer22/template1.bmp"));
}

// The kept frame is a copy of the judged one. While the saver still holds the last picture
// the next goes into a new one; once it has let go, the next is copied into the same buffer.
TEST(DetectorCamera, KeptFrameIsCopiedWithoutTouchingWhatTheSaverHolds) {
    EngineRig e;
    const DetectorCamera& cam = *e.cams[0]->camera;
    auto judgedFrame = [&] { return judgedFrameOf(cam); };
    e.cycleWith(-1);
    QImage held;
    ASSERT_FALSE(e.imageSlots.take(0, 1, kOkImage, &held).isNull());
    const QImage heldBefore = held.copy();
    e.rig.run(2500);
    e.cycleWith(-1);
    EXPECT_EQ(held, heldBefore);  // still being written: untouched
    EXPECT_EQ(cam.keptFrame(1, 1), judgedFrame());
    EXPECT_NE(cam.keptFrame(1, 1), heldBefore);

    held = QImage();  // written
    QImage taken;
    e.imageSlots.take(0, 1, kOkImage, &taken);
    taken = QImage();
    const qint64 picture = cam.keptFrame(1, 1).cacheKey() >> 32;  // its serial number
    e.rig.run(2500);
    e.cycleWith(-1);
    EXPECT_EQ(cam.keptFrame(1, 1).cacheKey() >> 32, picture);
    EXPECT_EQ(cam.keptFrame(1, 1), judgedFrame());
}

// A saver a picture behind: the slot still holds the last frame when the next is kept. The
// kept frames then take turns in two buffers instead of a new one each time, each the copy of
// its judged frame; the slot ends up with the last one.
TEST(DetectorCamera, KeptFramesTakeTurnsInTwoBuffersWhileTheSaverLags) {
    EngineRig e;
    const DetectorCamera& cam = *e.cams[0]->camera;
    // which picture holds a kept frame (an address may come back from the allocator; a
    // picture's serial number does not)
    std::vector<qint64> buffers;
    for (int k = 0; k < 4; ++k) {
        if (k > 0)
            e.rig.run(2500);
        e.cycleWith(-1);
        ASSERT_TRUE(e.imageSlots.pending(0, 1, kOkImage));
        EXPECT_EQ(cam.keptFrame(1, 1), judgedFrameOf(cam)) << "cycle " << k;
        buffers.push_back(cam.keptFrame(1, 1).cacheKey() >> 32);
    }
    EXPECT_NE(buffers[1], buffers[0]);
    EXPECT_EQ(buffers[2], buffers[0]);
    EXPECT_EQ(buffers[3], buffers[1]);
    QImage frame;
    e.imageSlots.take(0, 1, kOkImage, &frame);
    EXPECT_EQ(frame, judgedFrameOf(cam));
}

class ParallelJudging : public ::testing::TestWithParam<int> {};

TEST_P(ParallelJudging, GivesTheVerdictsOfTheCameraByCameraRun) {
    EngineRig e;
    e.rig.cycle->setJudgeAll(parallelJudge(GetParam()));
    e.cycleWith(-1);
    EXPECT_FALSE(e.rig.io.level(0));
    EXPECT_EQ(e.rig.cycle->counters().total[1], 1);
    e.rig.run(2500);
    e.cycleWith(0);
    EXPECT_FALSE(e.cams[0]->camera->detectionOk());
    EXPECT_TRUE(e.cams[1]->camera->detectionOk());
    EXPECT_TRUE(e.rig.io.level(0));
    EXPECT_TRUE(e.rig.io.level(2));
    EXPECT_EQ(e.rig.records(), QStringList{"Camera 1Alarm"});
}

INSTANTIATE_TEST_SUITE_P(Cycle, ParallelJudging, ::testing::Values(1, 2, 4));

TEST(DetectorCamera, ResetResultsMarksEveryRegionOk) {
    EngineRig e;
    e.cycleWith(0);
    DetectorCamera& cam = *e.cams[0]->camera;
    EXPECT_FALSE(cam.detectionOk());
    cam.resetResults();
    EXPECT_TRUE(cam.detectionOk());
    for (int k = 0; k < cam.regionCount(1); ++k)
        EXPECT_TRUE(cam.regionOk(1, k));
}

}  // namespace
