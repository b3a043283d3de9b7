// Training on a worker thread, and the judging pool: the snapshot taken at the request, the models
// kept until the swap, supersession. No timing: the worker is held at a gate where order matters,
// and finishTraining waits for the result.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "detect_support.h"
#include "inspect/detect/trainingworker.h"
#include "inspect/detect/workerpool.h"

using namespace detect_test;

namespace {

const cv::Size kSize(320, 240);

cv::Mat part(std::uint64_t seed, int bright) {
    cv::Mat f(kSize, CV_32F);
    cv::RNG rng(seed);
    rng.fill(f, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(f, f, cv::Size(0, 0), 2.0);
    cv::Mat out;
    f.convertTo(out, CV_8U, 40, 110);
    cv::rectangle(out, cv::Rect(100, 80, 90, 60), cv::Scalar(bright), cv::FILLED);
    cv::circle(out, {230, 160}, 25, cv::Scalar(30), cv::FILLED);
    return out;
}

// Holds the worker until open() so that the test decides what happens before a job runs.
struct Gate {
    explicit Gate(TrainingWorker& w) {
        w.post([f = opened.get_future().share()] { f.wait(); });
    }
    void open() { opened.set_value(); }
    std::promise<void> opened;
};

// A camera with one defect region and one distance region on detection 0, taught `ref`.
struct Taught : Camera {
    explicit Taught(const cv::Mat& ref) : Camera(kSize) {
        add(0, rectRoi(FuncDefect, cv::Rect(90, 70, 110, 80), 3, 20, 3));
        add(0, rectRoi(FuncDistance, cv::Rect(60, 90, 180, 30), 0, 35, 200));
        libs[0]->storeTemplate(0, ref);
        detectors->trainPositioning(0);
        detectors->trainRegions(0);
    }
    int defectArea(const cv::Mat& frame) {
        run(0, frame);
        return detectors->result(0, 0).value;
    }
};

}  // namespace

TEST(Training, ModelsStayUntilTheTrainedOnesAreSwappedIn) {
    const cv::Mat a = part(1, 200), b = part(1, 90);
    Taught cam(a);
    Taught expected(b);  // trained at once on b
    const RoiResult before = cam.detectors->result(0, 1);
    TrainingWorker worker;
    Gate gate(worker);
    cam.libs[0]->storeTemplate(0, b);
    cam.detectors->requestTraining(0, true, worker);
    EXPECT_TRUE(cam.detectors->trainingPending(0));
    EXPECT_FALSE(cam.detectors->trainingPending(1));
    EXPECT_EQ(cam.detectors->installTrained(), 0);  // not built yet: nothing changes
    EXPECT_EQ(cam.detectors->result(0, 1).referenceCount, before.referenceCount);
    EXPECT_EQ(cam.detectors->result(0, 1).value, before.value);
    gate.open();
    cam.detectors->finishTraining(0);
    EXPECT_FALSE(cam.detectors->trainingPending());
    // the same models as training at once: same verdicts on both parts
    for (const cv::Mat& frame : {a, b}) {
        EXPECT_EQ(cam.defectArea(frame), expected.defectArea(frame));
        EXPECT_EQ(cam.detectors->detectionOk(0), expected.detectors->detectionOk(0));
        EXPECT_EQ(cam.detectors->result(0, 1).value, expected.detectors->result(0, 1).value);
    }
}

TEST(Training, ReadsTheInputsAsTheyStoodAtTheRequest) {
    const cv::Mat a = part(2, 200), b = part(2, 90);
    Taught cam(b);
    Taught expected(a);
    TrainingWorker worker;
    Gate gate(worker);
    cam.libs[0]->storeTemplate(0, a);
    cam.detectors->requestTraining(0, true, worker);
    // changed while the request waits: the library replaces its image, never writes into it
    cam.libs[0]->storeTemplate(0, b);
    cam.ignore[0] = cv::Mat(kSize, CV_8UC1, cv::Scalar(255));
    gate.open();
    cam.detectors->finishTraining(0);
    ASSERT_TRUE(cam.detectors->positionValid(0));
    EXPECT_FALSE(cam.detectors->validityMask(0).empty());
    EXPECT_EQ(cv::countNonZero(cam.detectors->validityMask(0)), kSize.area());
    EXPECT_EQ(cam.defectArea(b), expected.defectArea(b));
    EXPECT_GT(cam.defectArea(b), 0);
}

TEST(Training, NewerRequestSupersedesAndKeepsThePositioningAsked) {
    const cv::Mat a = part(3, 200);
    Camera cam(kSize);
    cam.add(0, rectRoi(FuncDefect, cv::Rect(90, 70, 110, 80), 3, 20, 3));
    cam.libs[0]->storeTemplate(0, a);
    TrainingWorker worker;
    Gate gate(worker);
    cam.detectors->requestTraining(0, true, worker);
    cam.detectors->requestTraining(0, false, worker);  // regions only, but supersedes the first
    gate.open();
    cam.detectors->finishTraining(0);
    EXPECT_TRUE(cam.detectors->positionValid(0));
    EXPECT_EQ(cam.detectors->installTrained(), 0);
    cam.run(0, a);
    EXPECT_TRUE(cam.detectors->detectionOk(0));
}

TEST(Training, JudgingWaitsForAPendingTrainingOfItsDetectionOnly) {
    const cv::Mat a = part(4, 200), b = part(4, 90);
    Taught cam(a);
    TrainingWorker worker;
    cam.libs[0]->storeTemplate(0, b);
    cam.detectors->requestTraining(0, false, worker);
    // judging detection 0 installs the new models first: b is now the good part
    EXPECT_EQ(cam.defectArea(b), 0);
    EXPECT_EQ(cam.detectors->result(0, 0).ok, 1);
    EXPECT_FALSE(cam.detectors->trainingPending());
}

TEST(Training, DestroyedSetLeavesTheWorkerSound) {
    TrainingWorker worker;
    {
        Gate gate(worker);
        Taught cam(part(5, 200));
        cam.detectors->requestTraining(0, true, worker);
        gate.open();
    }  // the job still runs on its own snapshot
    std::promise<void> after;
    worker.post([&] { after.set_value(); });
    after.get_future().wait();
    SUCCEED();
}

// The judging pool: every index once per run, run after run on the same threads, whatever the
// pool and job sizes.
TEST(WorkerPool, RunsEveryIndexOnceOnEveryRun) {
    for (const int threads : {1, 2, 4}) {
        WorkerPool pool(threads);
        for (const int n : {0, 1, 3, 8, 8, 17}) {
            std::vector<std::atomic<int>> calls(static_cast<size_t>(n));
            pool.run(n, [&](int i) { ++calls[static_cast<size_t>(i)]; });
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(calls[static_cast<size_t>(i)], 1) << threads << " " << n << " " << i;
        }
    }
}
