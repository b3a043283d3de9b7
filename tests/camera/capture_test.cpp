// Capture threads: frames published under the frame lock, the Galaxy contrast
// per frame, Hikvision frames by callback, newest frame only.
#include "camrig.h"
#include "globals.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <opencv2/core.hpp>
#include <set>

namespace {

// Every frame is filled with one byte value.
SimFrameSource constant(int value) {
    return [value](std::int64_t, std::uint8_t* d, int w, int h, int ch) {
        std::fill_n(d, static_cast<std::size_t>(w) * h * ch, static_cast<std::uint8_t>(value));
    };
}

// Each byte of frame n holds n truncated to 8 bits, so frame 256 reads 0 again, and a frame mixed
// from two grabs is not uniform.
SimFrameSource frameNumber() {
    return [](std::int64_t n, std::uint8_t* d, int w, int h, int ch) {
        std::fill_n(d, static_cast<std::size_t>(w) * h * ch, static_cast<std::uint8_t>(n));
    };
}

// An empty frame is never uniform, so a frame that was never filled cannot pass.
bool uniform(const std::vector<std::uint8_t>& f, int value) {
    return !f.empty() &&
           std::all_of(f.begin(), f.end(), [value](std::uint8_t v) { return v == value; });
}

// Takes frames until one satisfies pred or the timeout passes.
bool takeUntil(CameraDevice& d, const std::function<bool(const std::vector<std::uint8_t>&)>& pred,
               int timeoutMs = 5000) {
    std::vector<std::uint8_t> f;
    // Each poll takes the newest flagged frame; a frame that fails pred is consumed and dropped.
    return waitFor([&] { return d.takeFrame(f) && pred(f); }, timeoutMs);
}

TEST(CaptureThread, GalaxyAppliesTheContrastFactorToEveryFrame) {
    auto cam = simCam("SN-GX-000001", 640, 480);
    cam.source = constant(100);
    CamRig rig(kFamilyGalaxy, {cam});
    rig.live.contrast[0] = 100;  // factor 50
    rig.probeAndCreate(1);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    rig.system.startGrabbing(*rig.devices[0]);
    // Capture threads run at time-critical priority.
    EXPECT_EQ(rig.devices[0]->thread()->priority(), QThread::TimeCriticalPriority);
    // (100 - 128) * 150 / 100 + 128
    EXPECT_TRUE(takeUntil(*rig.devices[0], [](auto& f) { return uniform(f, 86); }));
    rig.live.contrast[0] = 0;  // factor -50
    rig.system.applyContrast(*rig.devices[0]);
    // With factor -50: (100 - 128) * 50 / 100 + 128 = 114.
    EXPECT_TRUE(takeUntil(*rig.devices[0], [](auto& f) { return uniform(f, 114); }));
    rig.system.stopGrabbing(*rig.devices[0]);
    EXPECT_FALSE(rig.devices[0]->grabbing());
    EXPECT_FALSE(rig.sdk->state(0).grabbing);
}

TEST(CaptureThread, ConsumerSeesOnlyTheNewestFrameAndTheFlagStaysUntilTaken) {
    auto cam = simCam("SN-GX-000001", 320, 240);
    cam.source = frameNumber();
    CamRig rig(kFamilyGalaxy, {cam});
    rig.live.contrast[0] = 50;  // factor 0: frames pass unchanged
    rig.probeAndCreate(1);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    rig.system.startGrabbing(*rig.devices[0]);
    ASSERT_TRUE(waitFor([&] { return rig.sdk->state(0).frames >= 5; }));
    rig.system.stopGrabbing(*rig.devices[0]);
    // Frames are numbered from 0, so the frame still published after stopping is number frames -
    // 1, truncated to a byte like its pixels.
    const auto frames = rig.sdk->state(0).frames;
    {
        QMutexLocker lock(&gFrameLock[0]);
        // Publishing sets a single flag and does not count frames, so it reads 1 however many
        // frames arrived.
        EXPECT_EQ(gFrameReady[0], 1);
    }
    std::vector<std::uint8_t> f;
    ASSERT_TRUE(rig.devices[0]->takeFrame(f));
    EXPECT_TRUE(uniform(f, static_cast<std::uint8_t>(frames - 1)));
    EXPECT_EQ(gFrameReady[0], 0);
    // The take cleared the flag, so the same frame is not handed out twice.
    EXPECT_FALSE(rig.devices[0]->takeFrame(f));
}

TEST(CaptureThread, HikvisionFramesArriveByCallback) {
    // Each pass builds a new rig. With colour output on, a grey frame comes out with 4 channels
    // and equal colour bytes; with it off, it comes out with one channel.
    for (bool colourOp : {false, true}) {
        auto cam = simCam("SN-HIK-00001", 320, 240, true);
        cam.source = constant(77);
        cam.fps = 100;
        CamRig rig(kFamilyHik, {cam});
        rig.live.enable_color_camera = colourOp;
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        rig.system.startGrabbing(*rig.devices[0]);
        cv::Mat img;
        ASSERT_TRUE(waitFor([&] { return rig.devices[0]->takeFrame(img); }));
        EXPECT_EQ(img.channels(), colourOp ? 4 : 1);
        EXPECT_EQ(img.cols, 320);
        EXPECT_EQ(img.rows, 240);
        if (colourOp) {
            const cv::Vec4b px = img.at<cv::Vec4b>(10, 10);
            EXPECT_EQ(px[0], 77);
            EXPECT_EQ(px[1], 77);
            EXPECT_EQ(px[2], 77);
        } else {
            EXPECT_EQ(img.at<std::uint8_t>(10, 10), 77);
        }
        rig.system.stopGrabbing(*rig.devices[0]);
    }
}

TEST(CaptureThread, MindVisionAndUEyeFramesArePublished) {
    for (int family : {kFamilyMind, kFamilyUEye}) {
        auto cam = simCam("SN-CAP-000001", 1280, 1024, true);
        cam.source = frameNumber();
        CamRig rig(family, {cam});
        rig.live.enable_color_camera = 1;
        rig.probeAndCreate(1);
        ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
        rig.system.startGrabbing(*rig.devices[0]);
        cv::Mat img;
        ASSERT_TRUE(waitFor([&] { return rig.devices[0]->takeFrame(img); })) << family;
        // MindVision frames come out 1120 wide from the 1280-wide camera, with equal first two
        // channels. uEye frames keep the full width, with equal first and third channels and an
        // alpha of 255.
        if (family == kFamilyMind) {
            ASSERT_EQ(img.channels(), 4);
            EXPECT_EQ(img.cols, 1120);
            const cv::Vec4b px = img.at<cv::Vec4b>(0, 0);
            EXPECT_EQ(px[0], px[1]);
        } else {
            ASSERT_EQ(img.channels(), 4);  // the 8-bit image memory as RGBA
            EXPECT_EQ(img.cols, 1280);
            const cv::Vec4b px = img.at<cv::Vec4b>(5, 5);
            EXPECT_EQ(px[0], px[2]);
            EXPECT_EQ(px[3], 255);
        }
        rig.system.stopGrabbing(*rig.devices[0]);
    }
}

// An SDK that fails grabs in every way it can (an error, an incomplete frame, a
// frame of another size) costs only those frames: every published frame is a
// good one of the working size, and good frames keep coming.
class FaultyGrabs : public ::testing::TestWithParam<int> {};

TEST_P(FaultyGrabs, OnlyGoodFramesArePublishedAndCaptureGoesOn) {
    const int family = GetParam();
    auto cam = simCam("SN-FAULTY-0001", 320, 240);
    cam.source = frameNumber();  // every pixel holds the frame number
    cam.fps = 200;
    // Frame n fails in way n % 4, so only frame numbers divisible by 4 are good. Because 256 is
    // divisible by 4, the byte-truncated number keeps the same remainder.
    cam.faults = [](std::int64_t n) {
        switch (n % 4) {
            case 1:
                return SimGrabFault::Error;
            case 2:
                return SimGrabFault::Incomplete;
            case 3:
                return SimGrabFault::WrongSize;
            default:
                return SimGrabFault::None;
        }
    };
    CamRig rig(family, {cam});
    rig.live.contrast[0] = 50;  // Galaxy: factor 0, frames pass unchanged
    rig.probeAndCreate(1);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    rig.system.startGrabbing(*rig.devices[0]);
    const std::size_t bytes = rig.devices[0]->frameBytes();
    std::set<int> seen;
    std::vector<std::uint8_t> f;
    const bool enough = waitFor([&] {
        if (!rig.devices[0]->takeFrame(f))
            return false;
        EXPECT_EQ(f.size(), bytes);
        // A frame holding pixels from two grabs is not uniform; the -1 keeps an empty frame from
        // being indexed.
        EXPECT_TRUE(uniform(f, f.empty() ? -1 : f[0])) << "a torn or mixed frame";
        if (!f.empty()) {
            EXPECT_EQ(f[0] % 4, 0) << "frame " << int(f[0]) << " had a fault";
            seen.insert(f[0]);
        }
        // Four distinct good frames, such as 0, 4, 8 and 12, mean capture went on past every fault
        // kind at least three times.
        return seen.size() >= 4;
    });
    EXPECT_TRUE(enough) << "good frames stopped after " << seen.size();
    // More than 12 grabs are needed to reach frame 12 together with the faulty frames before it.
    EXPECT_GT(rig.sdk->state(0).frames, 12);
    rig.system.stopGrabbing(*rig.devices[0]);
}

INSTANTIATE_TEST_SUITE_P(Families, FaultyGrabs,
                         ::testing::Values(kFamilyGalaxy, kFamilyUEye, kFamilyMind, kFamilyHik),
                         [](const auto& info) {
                             switch (info.param) {
                                 case kFamilyGalaxy:
                                     return std::string("Galaxy");
                                 case kFamilyUEye:
                                     return std::string("UEye");
                                 case kFamilyMind:
                                     return std::string("MindVision");
                                 default:
                                     return std::string("Hikvision");
                             }
                         });

TEST(CaptureThread, DisconnectAfterSomeFramesStopsDeliveryAndSetsTheFlag) {
    auto cam = simCam("SN-MIND-00001", 640, 480);
    cam.disconnectAfterFrames = 3;
    CamRig rig(kFamilyMind, {cam});
    rig.probeAndCreate(1);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    rig.system.startGrabbing(*rig.devices[0]);
    // The simulated camera drops off after three frames; on the capture thread this only raises
    // the disconnected flag.
    ASSERT_TRUE(waitFor([&] { return rig.system.disconnected(); }));
    EXPECT_EQ(rig.sdk->state(0).frames, 3);
    EXPECT_EQ(rig.sdk->deviceCount(), 0);
    // The cycle reacts on the GUI thread.
    rig.system.handleCameraLost(0);
    EXPECT_TRUE(rig.system.cameraLost());
    EXPECT_FALSE(rig.devices[0]->grabbing());
}

TEST(CaptureThread, StoppingEndsTheLoopPromptly) {
    auto cam = simCam("SN-GX-000001", 640, 480);
    cam.fps = 5;  // grabs wait up to 100 ms
    CamRig rig(kFamilyGalaxy, {cam});
    // The stop comes while the thread is still inside its 300 ms start delay, so finishing in
    // under 250 ms shows that the delay is cut short, not waited out.
    rig.system.setCaptureStartDelayMs(300);
    rig.probeAndCreate(1);
    ASSERT_TRUE(rig.system.openCamera(*rig.devices[0]));
    rig.system.startGrabbing(*rig.devices[0]);
    QElapsedTimer t;
    t.start();
    rig.system.stopGrabbing(*rig.devices[0]);
    EXPECT_LT(t.elapsed(), 250);
}

}  // namespace
