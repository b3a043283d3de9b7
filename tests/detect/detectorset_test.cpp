/*
 * Checks DetectorSet on synthetic frames through detect_test::Camera: alignment on positioning
 * templates, each region function, the alarm image, result records, colour conversion, preview,
 * parallel runs, and how region-first warping compares with a whole-frame warp; generateArea and
 * the mould scene are checked as well. The usual order is to store templates in cam.libs, add
 * regions with cam.add, train with trainPositioning and/or trainRegions, then cam.run; results
 * come back through result(detection, region). Many tests set enable_correct to -1 so that the
 * regions read the frame as given. The frames are built from fixed seeds and shapes, so the exact
 * counts expected here can be worked out from the drawing code.
 */
#include <gtest/gtest.h>

#include <functional>
#include <opencv2/imgproc.hpp>
#include <tuple>

#include "detect_support.h"
#include "inspect/detect/generatearea.h"
#include "inspect/image_ops.h"
#include "mouldscene.h"

using namespace detect_test;

namespace {

// Every Camera here is built at this size, so the frames must match it.
const cv::Size kSize(320, 240);

// Noisy mid-gray texture: something to align on and to learn.
cv::Mat texture(cv::Size size, std::uint64_t seed) {
    cv::Mat f(size, CV_32F);
    cv::RNG rng(seed);
    // Blurred normal noise, scaled by 60 and shifted by 110 with saturation to 0..255, gives a
    // texture that works for alignment; the seed makes it repeatable.
    rng.fill(f, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(f, f, cv::Size(0, 0), 2.0);
    cv::Mat out;
    f.convertTo(out, CV_8U, 60, 110);
    // The bright rectangle and dark disc are large, unambiguous features for the template match.
    cv::rectangle(out, cv::Rect(100, 80, 90, 60), cv::Scalar(200), cv::FILLED);
    cv::circle(out, {230, 160}, 25, cv::Scalar(30), cv::FILLED);
    return out;
}

}  // namespace

TEST(DetectorSet, AlignmentOffCopiesTheFrameByteForByte) {
    SystemParams p = allOn();
    // With enable_correct -1, no position is trained, and alignImage must leave every byte of the
    // frame unchanged (NORM_INF 0).
    p.enable_correct = -1;
    Camera cam(kSize, p);
    const cv::Mat ref = texture(kSize, 1);
    cam.libs[0]->storeTemplate(0, ref);
    cam.detectors->trainPositioning(0);
    EXPECT_FALSE(cam.detectors->positionValid(0));
    // A different seed gives an unrelated texture, so any real alignment would visibly change it.
    const cv::Mat moved = texture(kSize, 2);
    moved.copyTo(cam.detectors->currentImage());
    cam.detectors->alignImage(0);
    EXPECT_EQ(cv::norm(cam.detectors->alignedImage(), moved, cv::NORM_INF), 0.0);
}

TEST(DetectorSet, DetectionWithoutPositionRoiAlignsOnTheCentreHalf) {
    Camera cam(kSize);
    const cv::Mat ref = texture(kSize, 1);
    cam.libs[0]->storeTemplate(0, ref);
    cam.detectors->trainPositioning(0);
    ASSERT_TRUE(cam.detectors->positionValid(0));
    // With no position region, the reference is the centre half of the frame: 160×120 at (80, 60),
    // centred on (160, 120).
    EXPECT_EQ(cam.detectors->referenceCentre(0), cv::Point(80 + 80, 60 + 60));
    // The search window reaches 40 px beyond the reference on every side: x from 40 to 280 and y
    // from 20 to 220.
    EXPECT_EQ(cam.detectors->searchWindow(0), cv::Rect(40, 20, 240, 200));
    cv::Mat shifted;
    // Moves the frame by (9, −6); BORDER_REFLECT101 fills the uncovered edges with reflected
    // texture instead of black.
    const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 9, 0, 1, -6);
    cv::warpAffine(ref, shifted, m, kSize, cv::INTER_LINEAR, cv::BORDER_REFLECT101);
    cam.run(0, shifted);
    EXPECT_NEAR(cam.detectors->lastShift().x, 9, 0.5);
    EXPECT_NEAR(cam.detectors->lastShift().y, -6, 0.5);
    // Only the inner part is compared, because the borders filled by reflection cannot match the
    // reference.
    const cv::Rect inner(60, 40, 200, 160);
    cv::Mat d;
    cv::absdiff(cam.detectors->alignedImage()(inner), ref(inner), d);
    EXPECT_LT(cv::mean(d)[0], 3.0);
}

TEST(DetectorSet, RotatedFrameIsTurnedBack) {
    SystemParams p = allOn();
    // Enables an angle search of 5, enough to find the 2-degree turn applied below.
    p.angle = 5;
    Camera cam(kSize, p);
    const cv::Mat ref = texture(kSize, 1);
    cam.libs[0]->storeTemplate(0, ref);
    cam.detectors->trainPositioning(0);
    // Turns the frame by 2 degrees about (150, 110) and moves it by (7, 4).
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(150, 110), 2.0, 1.0);
    m.at<double>(0, 2) += 7;
    m.at<double>(1, 2) += 4;
    cv::Mat turned;
    cv::warpAffine(ref, turned, m, kSize, cv::INTER_LINEAR, cv::BORDER_REFLECT101);
    cam.run(0, turned);
    const cv::Rect inner(70, 50, 180, 140);
    cv::Mat d;
    cv::absdiff(cam.detectors->alignedImage()(inner), ref(inner), d);
    EXPECT_LT(cv::mean(d)[0], 4.0);
}

TEST(DetectorSet, SpotSelectsItsGrayBand) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    cv::Mat img(kSize, CV_8UC1, cv::Scalar(120));
    // 10×10 pixels at gray 20 make the 100-pixel spot that lies inside the band.
    cv::rectangle(img, cv::Rect(50, 50, 10, 10), cv::Scalar(20), cv::FILLED);  // 100 px dark
    // A 5×4 patch at gray 70 lies outside the band and must not be counted.
    cv::rectangle(img, cv::Rect(80, 50, 5, 4), cv::Scalar(70), cv::FILLED);    // outside band
    // minWH 12800: low byte 0, second byte 50
    cam.add(0, rectRoi(FuncSpot, cv::Rect(40, 40, 60, 40), 12800, 80, 500));
    cam.detectors->trainRegions(0);
    cam.run(0, img);
    const RoiResult& r = cam.detectors->result(0, 0);
    EXPECT_EQ(r.value, 100);
    EXPECT_EQ(r.ok, 1);
    ASSERT_EQ(r.rectCount, 1);
    // Corners are inclusive: the 10×10 spot covers x 50..59 and y 50..59.
    EXPECT_EQ(r.rects[0].x1, 50);
    EXPECT_EQ(r.rects[0].y2, 59);
    // value below the minimum area fails
    cam.rois.detections[0].rois[0].sensitivity = 101;
    cam.run(0, img);
    EXPECT_EQ(cam.detectors->result(0, 0).ok, 0);
    EXPECT_FALSE(cam.detectors->detectionOk(0));
}

TEST(DetectorSet, BlackAndWhiteAreaFindOnlyTheirPixels) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    cv::Mat img(kSize, CV_8UC1, cv::Scalar(120));
    cv::rectangle(img, cv::Rect(20, 20, 8, 8), cv::Scalar(10), cv::FILLED);    // 64 dark
    cv::rectangle(img, cv::Rect(120, 20, 6, 5), cv::Scalar(240), cv::FILLED);  // 30 bright
    // Black area counts pixels at or below its threshold of 50, white area those at or above 200;
    // the third region lays white area over the dark square to show that it finds none there.
    cam.add(0, rectRoi(FuncBlackArea, cv::Rect(10, 10, 60, 60), 0, 50, 100));
    cam.add(0, rectRoi(FuncWhiteArea, cv::Rect(110, 10, 60, 60), 0, 200, 100));
    cam.add(0, rectRoi(FuncWhiteArea, cv::Rect(10, 10, 60, 60), 0, 200, 100));
    cam.detectors->trainRegions(0);
    cam.run(0, img);
    EXPECT_EQ(cam.detectors->result(0, 0).value, 64);
    EXPECT_EQ(cam.detectors->result(0, 1).value, 30);
    EXPECT_EQ(cam.detectors->result(0, 2).value, 0);
    // Found areas of 64 and 30, and none, all stay within the allowed 100, so the detection
    // passes.
    EXPECT_TRUE(cam.detectors->detectionOk(0));
    // With the allowed area lowered to 63, the 64 dark pixels exceed it.
    cam.rois.detections[0].rois[0].area = 63;
    cam.run(0, img);
    EXPECT_EQ(cam.detectors->result(0, 0).ok, 0);
}

// The alarm image after a run: each region's findings copied in at its rectangle in region
// order (a later region overwrites an overlap), nothing left from the run before.
TEST(DetectorSet, AlarmImageHoldsEachRegionsFindingsInOrder) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    // min_spot 3 is modelled in expectedAlarm as an opening with a 3×3 ellipse.
    p.min_spot = 3;
    Camera cam(kSize, p);
    const cv::Rect black(10, 10, 60, 60), white(40, 40, 60, 60), black2(150, 10, 40, 40);
    cam.add(0, rectRoi(FuncBlackArea, black, 0, 50, 10000));
    cam.add(0, rectRoi(FuncWhiteArea, white, 0, 200, 10000));
    cam.add(0, rectRoi(FuncBlackArea, black2, 0, 50, 10000));
    cam.detectors->trainRegions(0);
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(3, 3));
    auto expectedAlarm = [&](const cv::Mat& img) {
        // Rebuilt from zeros on every call, so a mark left from an earlier run would make the
        // comparison fail.
        cv::Mat out = cv::Mat::zeros(kSize, CV_8UC1), a;
        for (const auto& [r, low, high] :
             {std::tuple{black, 0, 50}, std::tuple{white, 200, 255}, std::tuple{black2, 0, 50}}) {
            cv::inRange(img(r), cv::Scalar(low), cv::Scalar(high), a);
            cv::morphologyEx(a, a, cv::MORPH_OPEN, kernel);
            // copyTo overwrites the overlap, so the later region's findings win there.
            a.copyTo(out(r));
        }
        return out;
    };
    // what lies where: a dark square in the first region only, in the overlap, in the third
    // region; a bright one in the overlap; nothing at all
    const std::vector<std::pair<cv::Rect, int>> cases[] = {
        {{cv::Rect(15, 15, 8, 8), 10}, {cv::Rect(160, 20, 9, 7), 5}},
        {},
        {{cv::Rect(50, 50, 8, 8), 10}, {cv::Rect(160, 20, 9, 7), 5}},
        {{cv::Rect(50, 50, 8, 8), 240}, {cv::Rect(15, 15, 8, 8), 10}},
        {{cv::Rect(52, 52, 10, 10), 10}, {cv::Rect(55, 45, 6, 6), 240}},
        {}};
    // Totals the expected marks, so the check below proves that not every case compared empty
    // images.
    int marked = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        cv::Mat img(kSize, CV_8UC1, cv::Scalar(120));
        // The empty cases follow non-empty ones and check that the alarm image is cleared between
        // runs.
        for (const auto& [r, gray] : cases[i])
            img(r).setTo(gray);
        cam.run(0, img);
        const cv::Mat expected = expectedAlarm(img);
        marked += cv::countNonZero(expected);
        EXPECT_EQ(cv::norm(cam.detectors->alarmImage(), expected, cv::NORM_INF), 0.0);
    }
    EXPECT_GT(marked, 0);
}

TEST(DetectorSet, WhiteSpotCountKeepsItsPackedRange) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    // 327682 is 5 × 65536 + 2; the checks below expect a pass for 2 to 5 spots.
    cam.add(0, rectRoi(FuncWhiteNumber, cv::Rect(10, 10, 300, 60), 3, 128, 327682));
    cam.detectors->trainRegions(0);
    for (int n = 1; n <= 6; ++n) {
        cv::Mat img(kSize, CV_8UC1, cv::Scalar(40));
        for (int i = 0; i < n; ++i)
            cv::circle(img, {30 + 45 * i, 40}, 6, cv::Scalar(230), cv::FILLED);
        cam.run(0, img);
        EXPECT_EQ(cam.detectors->result(0, 0).value, n);
        EXPECT_EQ(cam.detectors->result(0, 0).ok, (n >= 2 && n <= 5) ? 1 : 0) << n;
    }
    // after six spots, a plate without any counts none
    cam.run(0, cv::Mat(kSize, CV_8UC1, cv::Scalar(40)));
    EXPECT_EQ(cam.detectors->result(0, 0).value, 0);
    EXPECT_EQ(cam.detectors->result(0, 0).ok, 0);
}

TEST(DetectorSet, ManyBlobsGiveTheFullAreaButNinetyNineRectangles) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    cv::Mat img(kSize, CV_8UC1, cv::Scalar(200));
    // 121 squares of 3×3 on an 8 px pitch stay separate, giving 1089 dark pixels in total.
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 11; ++x)
            cv::rectangle(img, cv::Rect(12 + 8 * x, 12 + 8 * y, 3, 3), cv::Scalar(0), cv::FILLED);
    cam.add(0, rectRoi(FuncBlackArea, cv::Rect(5, 5, 100, 100), 0, 50, 100000));
    cam.detectors->trainRegions(0);
    cam.run(0, img);
    EXPECT_EQ(cam.detectors->result(0, 0).value, 121 * 9);
    // The full area is still reported, but the rectangle list stops at 99.
    EXPECT_EQ(cam.detectors->result(0, 0).rectCount, 99);
}

TEST(DetectorSet, DefectWithNgImageNeedsTheMinimumArea) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    p.ng_image = 1;
    p.minimum_area = 100;
    p.minimum_size = 1;
    Camera cam(kSize, p);
    const cv::Mat ref = texture(kSize, 3);
    // The same reference in all three template slots trains a band with no spread beyond that one
    // picture.
    for (int s = 0; s < 3; ++s)
        cam.libs[0]->storeTemplate(s, ref);
    const cv::Rect R(0, 0, 320, 240);
    // The region covers the whole frame, so the defect patch always falls inside it.
    cam.add(0, rectRoi(FuncDefect, R, 1, 30, 0));
    cam.detectors->trainRegions(0);
    const cv::Size blobs[] = {{10, 10}, {100, 50}, {9, 11}};
    // Areas of 100 and 5000 reach minimum_area and give ok 1; 9×11 = 99 falls one short and gives
    // ok 0.
    const int expectOk[] = {1, 1, 0};
    for (int i = 0; i < 3; ++i) {
        cv::Mat img = ref.clone();
        cv::Mat patch = img(cv::Rect(cv::Point(20, 170), blobs[i]));
        patch.setTo(0);  // far outside any learnt band
        cam.run(0, img);
        EXPECT_EQ(cam.detectors->result(0, 0).value, blobs[i].area()) << i;
        EXPECT_EQ(cam.detectors->result(0, 0).ok, expectOk[i]) << i;
    }
}

TEST(DetectorSet, DistMeasureFailsWhenOneOfTwoEdgesIsGone) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    cv::Mat ref(kSize, CV_8UC1, cv::Scalar(200));
    // A dark stripe at x 150..169 puts two edges 20 px apart inside the region, which spans x
    // 120..199.
    ref(cv::Rect(150, 0, 20, 240)).setTo(40);
    cam.libs[0]->storeTemplate(0, ref);
    cam.add(0, rectRoi(FuncDistance, cv::Rect(120, 100, 80, 20), 0, 35, 22));
    cam.detectors->trainRegions(0);
    // result() returns a reference that later runs update in place, so r is read again after each
    // run.
    const RoiResult& r = cam.detectors->result(0, 0);
    EXPECT_EQ(r.referenceCount, 2);
    EXPECT_NEAR(r.value, 20, 1);
    cam.run(0, ref);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.currentCount, 2);
    cv::Mat wider = ref.clone();
    // Widening the stripe by 4 px moves its right edge, so the measured distance becomes 24 and
    // fails.
    wider(cv::Rect(170, 0, 4, 240)).setTo(40);
    cam.run(0, wider);
    EXPECT_EQ(r.ok, 0);
    EXPECT_NEAR(r.value, 24, 1);
    cv::Mat oneEdge = ref.clone();
    // Darkening everything from x 170 onwards removes the stripe's right edge, leaving one edge.
    oneEdge(cv::Rect(170, 0, 150, 240)).setTo(40);
    cam.run(0, oneEdge);
    EXPECT_EQ(r.currentCount, 1);
    EXPECT_EQ(r.ok, 0);
}

TEST(DetectorSet, SimilarityWithoutTemplatesScoresZero) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    // No template is stored in cam.libs, so the score is 0 and the region fails.
    cam.add(0, rectRoi(FuncSimilarity, cv::Rect(50, 50, 100, 80), 0, 1, 0));
    cam.detectors->trainRegions(0);
    cam.run(0, texture(kSize, 1));
    EXPECT_EQ(cam.detectors->result(0, 0).value, 0);
    EXPECT_EQ(cam.detectors->result(0, 0).ok, 0);
}

TEST(DetectorSet, SimilarityScoresTheTaughtPartHigh) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    const cv::Mat ref = texture(kSize, 1);
    cam.libs[0]->storeTemplate(0, ref);
    cam.add(0, rectRoi(FuncSimilarity, cv::Rect(90, 70, 120, 90), 0, 60, 0));
    cam.detectors->trainRegions(0);
    cam.run(0, ref);
    EXPECT_GE(cam.detectors->result(0, 0).value, 90);
    EXPECT_EQ(cam.detectors->result(0, 0).ok, 1);
    // A flat gray frame fails the taught part and is marked by one rectangle.
    cam.run(0, cv::Mat(kSize, CV_8UC1, cv::Scalar(128)));
    EXPECT_EQ(cam.detectors->result(0, 0).ok, 0);
    EXPECT_EQ(cam.detectors->result(0, 0).rectCount, 1);
}

TEST(DetectorSet, MissingMaskOrReferenceIsLoggedAndFails) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    std::vector<QString> lines;
    cam.detectors->setLogSink([&](const QString& l) { lines.push_back(l); });
    RoiEntry noMask = rectRoi(FuncBlackArea, cv::Rect(10, 10, 20, 20), 0, 50, 100);
    // The log line gives detection 0, region 0 and code -1 for the released region mask. The
    // detection fails, yet the region's own ok stays 1.
    noMask.roiMask.release();
    cam.add(0, noMask);
    cam.detectors->trainRegions(0);
    cam.run(0, texture(kSize, 1));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "REG RUN ERROR = 0, 0, -1");
    EXPECT_FALSE(cam.detectors->detectionOk(0));
    EXPECT_EQ(cam.detectors->result(0, 0).ok, 1);

    lines.clear();
    // The region is restored with a fresh mask, so that only the released ignore image is at fault
    // in the second case (code -2).
    cam.rois.detections[0].rois[0] = rectRoi(FuncBlackArea, cv::Rect(10, 10, 20, 20), 0, 50, 100);
    cam.ignore[0].release();
    cam.detectors->trainRegions(0);
    cam.run(0, texture(kSize, 1));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "REG RUN ERROR = 0, 0, -2");
}

TEST(DetectorSet, IgnorePointsAreNotJudgedAndIgnoreAreaTakesThem) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    // Marks 100 ignore points at (20, 20), over dark pixels that the black-area region would
    // otherwise count.
    cam.ignore[0](cv::Rect(20, 20, 10, 10)).setTo(255);
    cv::Mat img(kSize, CV_8UC1, cv::Scalar(120));
    img(cv::Rect(20, 20, 10, 10)).setTo(0);
    img(cv::Rect(50, 50, 4, 4)).setTo(0);
    cam.add(0, rectRoi(FuncIgnoreArea, cv::Rect(15, 15, 20, 20), 0, 0, 0));
    cam.add(0, rectRoi(FuncBlackArea, cv::Rect(10, 10, 60, 60), 0, 50, 100));
    cam.detectors->trainRegions(0);
    // After training, the ignore-area region's mask holds just the 100 ignore points inside it,
    // not its full 20×20 rectangle.
    EXPECT_EQ(cv::countNonZero(cam.rois.detections[0].rois[0].roiMask), 100);
    cam.run(0, img);
    // Only the 4×4 dark patch at (50, 50) is counted; the 100 ignored dark pixels are not.
    EXPECT_EQ(cam.detectors->result(0, 1).value, 16);
}

TEST(DetectorSet, DisabledFunctionDoesNoWork) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    p.enable_black_area = 0;
    Camera cam(kSize, p);
    // An all-black frame would fail an enabled black-area region; with the function off, it yields
    // no value, record or alarm pixel.
    cv::Mat img(kSize, CV_8UC1, cv::Scalar(0));
    cam.add(0, rectRoi(FuncBlackArea, cv::Rect(10, 10, 60, 60), 0, 50, 10));
    cam.detectors->trainRegions(0);
    cam.detectors->setCollectRecords(true);
    cam.run(0, img);
    EXPECT_EQ(cam.detectors->result(0, 0).value, 0);
    EXPECT_TRUE(cam.detectors->detectionOk(0));
    EXPECT_TRUE(cam.detectors->records().empty());
    EXPECT_EQ(cv::countNonZero(cam.detectors->alarmImage()), 0);
}

TEST(DetectorSet, RecordsFollowTheRegionsInOrder) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    cv::Mat img(kSize, CV_8UC1, cv::Scalar(120));
    img(cv::Rect(20, 20, 8, 8)).setTo(0);
    cam.add(0, rectRoi(FuncBlackArea, cv::Rect(100, 100, 60, 60), 0, 50, 10));   // passes
    cam.add(0, rectRoi(FuncBlackArea, cv::Rect(10, 10, 60, 60), 0, 50, 10));     // fails
    // The position region is index 2 and produces no record, so the records give region indexes 0,
    // 1 and 3.
    cam.add(0, rectRoi(FuncPosition, cv::Rect(10, 10, 60, 60), 10, 10, 10));     // no record
    cam.add(0, rectRoi(FuncWhiteArea, cv::Rect(100, 100, 60, 60), 0, 200, 10));  // passes
    cam.detectors->trainRegions(0);
    cam.run(0, img);
    // Records are collected only after setCollectRecords(true).
    EXPECT_TRUE(cam.detectors->records().empty());
    cam.detectors->setCollectRecords(true);
    cam.run(0, img);
    const std::vector<ResultRecord> rec = cam.detectors->takeRecords();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0], (ResultRecord{0, 0, 0, FuncBlackArea, 0, 0, 10, 1}));
    EXPECT_EQ(rec[1], (ResultRecord{0, 0, 1, FuncBlackArea, 64, 0, 10, 0}));
    EXPECT_EQ(rec[2], (ResultRecord{0, 0, 3, FuncWhiteArea, 0, 0, 10, 0}));
    // With the network off, no records are kept even while collection is on.
    cam.params.enable_network() = 0;
    cam.run(0, img);
    EXPECT_TRUE(cam.detectors->records().empty());
}

TEST(DetectorSet, ColourFramesAreJudgedOnHueOrGray) {
    SystemParams p = allOn();
    p.enable_gray_channel = 1;
    // The third argument builds a colour camera, fed with RGBA frames.
    Camera cam(kSize, p, true);
    cv::Mat rgba(kSize, CV_8UC4, cv::Scalar(120, 120, 120, 255));
    rgba(cv::Rect(20, 20, 5, 5)).setTo(cv::Scalar(10, 10, 10, 255));
    cam.add(0, rectRoi(FuncBlackArea, cv::Rect(10, 10, 60, 60), 0, 50, 100));
    cam.detectors->trainPositioning(0);
    cam.detectors->trainRegions(0);
    cam.run(0, rgba);
    // Regions read a one-channel conversion, while the aligned image keeps all four channels.
    EXPECT_EQ(cam.detectors->conversionImage().type(), CV_8UC1);
    // In gray mode only the 5×5 dark square (25 px) counts.
    EXPECT_EQ(cam.detectors->result(0, 0).value, 25);
    EXPECT_EQ(cam.detectors->alignedImage().type(), CV_8UC4);
    cam.params.enable_gray_channel = 0;  // hue: gray pixels have hue 0, all black
    cam.run(0, rgba);
    EXPECT_EQ(cam.detectors->result(0, 0).value, 3600);
}

TEST(DetectorSet, PreviewWritesValuesButNoVerdict) {
    SystemParams p = allOn();
    p.enable_correct = -1;
    Camera cam(kSize, p);
    cv::Mat img(kSize, CV_8UC1, cv::Scalar(120));
    img(cv::Rect(20, 20, 8, 8)).setTo(0);
    CameraRoiSet edited;
    edited.detections[0].rois[0] = rectRoi(FuncBlackArea, cv::Rect(10, 10, 60, 60), 0, 50, 10);
    edited.detections[0].count = 1;
    // Runs a region from an edited set that was never added to the camera. Its value and alarm
    // pixels are written into result(0, 0) and the alarm image.
    cam.detectors->previewRoi(0, 0, edited, img);
    EXPECT_EQ(cam.detectors->result(0, 0).value, 64);
    EXPECT_EQ(cam.detectors->result(0, 0).ok, 1);
    EXPECT_EQ(cv::countNonZero(cam.detectors->alarmImage()), 64);
}

TEST(DetectorSet, ParallelCamerasGiveTheSingleThreadedRecords) {
    SystemParams p = allOn();
    std::vector<std::unique_ptr<Camera>> cams;
    for (int c = 0; c < 4; ++c) {
        cams.push_back(std::make_unique<Camera>(kSize, p));
        Camera& cam = *cams.back();
        const cv::Mat ref = texture(kSize, 1);
        cam.libs[0]->storeTemplate(0, ref);
        cam.add(0, rectRoi(FuncDefect, cv::Rect(60, 60, 100, 80), 3, 30, 3));
        cam.add(0, rectRoi(FuncBlackArea, cv::Rect(200, 120, 60, 60), 0, 50, 10));
        cam.detectors->trainPositioning(0);
        cam.detectors->trainRegions(0);
        cam.detectors->setCollectRecords(true);
        cv::Mat img = ref.clone();
        // Each camera's defect sits at a different x, so the records differ from camera to camera
        // and a mix-up would show.
        img(cv::Rect(70 + 5 * c, 70, 6, 6)).setTo(0);
        // runCameras judges the frames already loaded, so each frame goes straight into
        // currentImage.
        img.copyTo(cam.detectors->currentImage());
    }
    std::vector<DetectorSet*> sets;
    for (auto& c : cams)
        sets.push_back(c->detectors.get());
    std::vector<ResultRecord> single, parallel;
    // The same sets are run with 1 and then 2 as the third argument; the records must match in
    // content and order, eight in all (4 cameras × 2 regions).
    runCameras(sets, 0, 1, &single);
    runCameras(sets, 0, 2, &parallel);
    ASSERT_EQ(single.size(), 8u);
    EXPECT_EQ(single, parallel);
}

// Alignment warps what the regions read before judging and the rest of the frame later: the
// judgement must be the one on the whole warped frame, and the frame handed out afterwards the
// whole warp, whether turned, moved by a fraction or by whole pixels.
TEST(DetectorSet, JudgingOnTheWarpedRegionsGivesTheWholeFrameVerdict) {
    struct Case {
        const char* name;
        int angleRange;
        double angle;
        cv::Point2d shift;
    };
    // A turn that needs the angle search, a fractional shift and a whole-pixel shift.
    const Case cases[] = {{"turned", 5, 2.0, {7, 4}},
                          {"moved by a fraction", 0, 0.0, {5.5, -3.25}},
                          {"moved by whole pixels", 0, 0.0, {-6, 3}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemParams p = allOn();
        p.angle = c.angleRange;
        Camera cam(kSize, p);
        const cv::Mat ref = texture(kSize, 1);
        cam.libs[0]->storeTemplate(0, ref);
        cam.add(0, rectRoi(FuncDefect, cv::Rect(60, 60, 100, 80), 3, 30, 3));
        // The spot band runs from gray 190 to 255.
        cam.add(0, rectRoi(FuncSpot, cv::Rect(140, 70, 70, 60), packLowHigh8(190, 255), 0, 9000));
        cam.add(0, rectRoi(FuncSimilarity, cv::Rect(90, 70, 120, 90), 0, 60, 0));
        cam.add(0, rectRoi(FuncDistance, cv::Rect(80, 100, 130, 20), 0, 35, 200));
        cam.add(0, rectRoi(FuncBlackArea, cv::Rect(200, 130, 60, 60), 0, 50, 10));
        cam.detectors->trainPositioning(0);
        cam.detectors->trainRegions(0);
        cv::Mat m = cv::getRotationMatrix2D(cv::Point2f(150, 110), c.angle, 1.0);
        m.at<double>(0, 2) += c.shift.x;
        m.at<double>(1, 2) += c.shift.y;
        cv::Mat frame;
        cv::warpAffine(ref, frame, m, kSize, cv::INTER_LINEAR, cv::BORDER_REFLECT101);
        // An 8×8 dark defect inside the defect region (x 60..160, y 60..140), so the verdict
        // compared below is a failing one.
        frame(cv::Rect(100, 95, 8, 8)).setTo(0);  // a defect for the regions to find

        // judged on the regions alone, then the whole frame made
        cam.run(0, frame);
        std::vector<RoiResult> partial;
        for (int k = 0; k < 5; ++k)
            partial.push_back(cam.detectors->result(0, k));
        const cv::Mat partialAlarm = cam.detectors->alarmImage().clone();
        const bool partialOk = cam.detectors->detectionOk(0);
        // The aligned frame is rebuilt from the measured shift and angle, turning about the
        // reference centre moved by the shift; with no angle range only MoveImage applies.
        const cv::Point2d s = cam.detectors->lastShift();
        const double a = cam.detectors->lastAngle();
        const cv::Point2d centre(cam.detectors->referenceCentre(0).x + s.x,
                                 cam.detectors->referenceCentre(0).y + s.y);
        const cv::Mat whole =
            c.angleRange > 0 ? TransformImage(frame, -s, centre, -a) : MoveImage(frame, -s.x, -s.y);
        EXPECT_EQ(cv::norm(cam.detectors->alignedImage(), whole, cv::NORM_INF), 0.0);

        // judged once the whole frame is warped
        frame.copyTo(cam.detectors->currentImage());
        cam.detectors->alignImage(0);
        cam.detectors->completeAlignment();
        cam.detectors->runDetection(0);
        EXPECT_FALSE(partialOk);
        EXPECT_EQ(cam.detectors->detectionOk(0), partialOk);
        for (int k = 0; k < 5; ++k) {
            const RoiResult& r = cam.detectors->result(0, k);
            EXPECT_EQ(r.ok, partial[k].ok) << k;
            EXPECT_EQ(r.value, partial[k].value) << k;
            ASSERT_EQ(r.rectCount, partial[k].rectCount) << k;
            for (int i = 0; i < r.rectCount; ++i)
                EXPECT_EQ(std::tie(r.rects[i].x1, r.rects[i].y1, r.rects[i].x2, r.rects[i].y2),
                          std::tie(partial[k].rects[i].x1, partial[k].rects[i].y1,
                                   partial[k].rects[i].x2, partial[k].rects[i].y2));
        }
        EXPECT_EQ(cv::norm(cam.detectors->alarmImage(), partialAlarm, cv::NORM_INF), 0.0);

        // the rest handed to another thread outlives the detectors
        frame.copyTo(cam.detectors->currentImage());
        cam.detectors->alignImage(0);
        // alignmentRest hands the rest of the warp over as a closure; calling it after the
        // DetectorSet is destroyed checks that it needs nothing from the set.
        const std::function<void()> rest = cam.detectors->alignmentRest();
        ASSERT_TRUE(rest);
        cam.detectors.reset();
        rest();
    }
}

TEST(GenerateArea, IdenticalReferencesCreateNothing) {
    // View and image have the same size, so view and image coordinates coincide.
    SetViewGeometry(320, 240, 320, 240);
    const cv::Mat a = texture(kSize, 1);
    CameraRoiSet set;
    SystemParams p = allOn();
    EXPECT_FALSE(generateArea(set, 3, a, a, p).created);
    EXPECT_EQ(set.detections[3].count, 0);
}

TEST(GenerateArea, OneBrightPartGivesOnePolygonWithMargin) {
    SetViewGeometry(320, 240, 160, 120);  // view at half the image size
    cv::Mat mould(kSize, CV_8UC1, cv::Scalar(30));
    cv::Mat product = mould.clone();
    // A 40×30 bright part on the dark mould gives 1200 differing pixels.
    product(cv::Rect(140, 100, 40, 30)).setTo(200);
    CameraRoiSet set;
    SystemParams p = allOn();
    p.minimum_size = 4;
    p.minimum_area = 20;
    const GeneratedArea g = generateArea(set, 3, product, mould, p);
    ASSERT_TRUE(g.created);
    ASSERT_EQ(set.detections[3].count, 1);
    const RoiEntry& e = set.detections[3].rois[0];
    EXPECT_EQ(e.function, FuncDefect);
    EXPECT_EQ(e.shape, ShapePolygon);
    EXPECT_EQ(e.minWH, 4);
    EXPECT_EQ(e.area, 20);
    // the dilation adds about 25 px on every side
    EXPECT_LE(g.box.x, 140 - 20);
    EXPECT_GE(g.box.br().x, 180 + 20);
    EXPECT_LE(g.box.y, 100 - 20);
    EXPECT_GE(g.box.br().y, 130 + 20);
    // Sensitivity is 0.2 × mean difference × box area / differing pixels, truncated; for instance,
    // a mean of 170 over a 90×80 box would give 0.2 × 170 × 7200 / 1200 = 204.
    const int expected = static_cast<int>(0.2 * (g.meanDiff * g.box.area() / g.differing));
    EXPECT_EQ(e.sensitivity, expected);
    EXPECT_EQ(g.differing, 1200);
    // vertices in view coordinates, image rectangle back in image pixels
    for (const cv::Point& v : e.points) {
        // With the view at half the image size, every vertex must fall within 160 × 120.
        EXPECT_LE(v.x, 160);
        EXPECT_LE(v.y, 120);
    }
    // The image rectangle is scaled back to image pixels and may differ from the box by rounding.
    EXPECT_NEAR(e.imageRect.x, g.box.x, 2);
    EXPECT_NEAR(e.imageRect.width, g.box.width, 3);
}

TEST(MouldScene, DrawsEveryFault) {
    mouldscene::SceneOptions o;
    o.size = {400, 300};
    const mouldscene::MouldScene scene(o);
    const cv::Mat good = scene.ideal(true);
    using F = mouldscene::Fault;
    // Each fault must change the scene somewhere, measured as a nonzero L1 distance from the good
    // one.
    for (F f : {F::ShortShot, F::Flash, F::WrongWay, F::GapChanged, F::MissingSpot, F::ExtraSpot}) {
        EXPECT_GT(cv::norm(scene.ideal(true, f), good, cv::NORM_L1), 0) << int(f);
    }
    EXPECT_GT(cv::norm(scene.ideal(false, F::PartLeft), scene.ideal(false), cv::NORM_L1), 0);
}

namespace {

// Three identical cavities in a row on a noisy plate; the taught pattern is the left one with a
// bar beside it that only it has.
cv::Mat cavities(bool leftVisible, std::uint64_t seed) {
    cv::Mat img(kSize, CV_8UC1, cv::Scalar(120));
    for (int i = 0; i < 3; ++i) {
        // Three identical cavities centred at x 70, 160 and 250: a bright ring, a dark core and a
        // small notch above each.
        const cv::Point c(70 + 90 * i, 120);
        cv::circle(img, c, 30, cv::Scalar(200), cv::FILLED, cv::LINE_AA);
        cv::circle(img, c, 14, cv::Scalar(40), cv::FILLED, cv::LINE_AA);
        cv::rectangle(img, cv::Rect(c.x - 4, c.y - 40, 8, 12), cv::Scalar(60), cv::FILLED);
    }
    // The bar below the left cavity makes that cavity unique.
    cv::rectangle(img, cv::Rect(55, 158, 30, 10), cv::Scalar(230), cv::FILLED);
    if (!leftVisible)
        cv::rectangle(img, cv::Rect(28, 72, 86, 100), cv::Scalar(120), cv::FILLED);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 1.0);
    // Signed 16-bit noise (sigma 3) is added with saturation to 8 bits; each seed gives a fresh
    // noise pattern.
    cv::Mat noise(kSize, CV_16S);
    cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat out;
    cv::add(img, noise, out, cv::noArray(), CV_8U);
    return out;
}

}  // namespace

TEST(DetectorSet, RepeatedFeaturesWithThePartHiddenFailSafe) {
    SystemParams p = allOn();
    p.location_adge = 240;  // the window reaches both neighbouring cavities
    Camera cam(kSize, p);
    // The position region frames the left cavity together with its bar.
    cam.add(0, rectRoi(FuncPosition, cv::Rect(32, 75, 76, 96), 10, 10, 10));
    cam.add(0, rectRoi(FuncWhiteArea, cv::Rect(240, 20, 60, 30), 0, 250, 50));  // always passes
    std::vector<QString> log;
    cam.detectors->setLogSink([&](const QString& l) { log.push_back(l); });
    cam.libs[0]->storeTemplate(0, cavities(true, 1));
    cam.detectors->trainPositioning(0);
    cam.detectors->trainRegions(0);
    ASSERT_TRUE(cam.detectors->positionValid(0));

    // The taught cavity with its bar is unique: aligned and judged as usual.
    cam.run(0, cavities(true, 2));
    EXPECT_TRUE(cam.detectors->alignmentUnique(0));
    EXPECT_TRUE(cam.detectors->detectionOk(0));
    EXPECT_TRUE(log.empty());

    // Hidden, two identical neighbours match equally well: not unique, judged NG, logged.
    cam.run(0, cavities(false, 3));
    // Two equally good matches make the alignment not unique; the detection is failed and one log
    // line names detection 0 and region 0.
    EXPECT_FALSE(cam.detectors->alignmentUnique(0));
    EXPECT_FALSE(cam.detectors->detectionOk(0));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("ALIGN NOT UNIQUE = 0, 0, ")))
        << log[0].toStdString();

    // The next good frame is judged normally again.
    cam.run(0, cavities(true, 4));
    // The not-unique state does not carry over: the next good frame passes.
    EXPECT_TRUE(cam.detectors->detectionOk(0));
}
