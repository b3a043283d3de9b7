/*
 * Checks blob labelling, the image operations and the view geometry helpers against worked pixels
 * and against OpenCV's own functions. Blobs must give the same area, box, centroid and order as
 * cv::connectedComponentsWithStats with 8-connectivity. RegionWarp is applied rectangle by
 * rectangle and must equal MoveImage, TransformImage or cv::warpAffine on the whole frame, with
 * AVX2 allowed and refused. PyrDown and SelectBand are compared bit for bit with cv::pyrDown and
 * cv::inRange plus two masks, and MergeRects with RectsOutside must cover the frame exactly once.
 * RegionWarp::AllowAvx2 and SetViewGeometry set shared state, so each warp test turns AVX2 back on
 * at its end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "inspect/blob.h"
#include "inspect/image_ops.h"
#include "inspect/vision_globals.h"

namespace {

// Blob 0 starts on row 5, blob 1 on row 30 and blob 2 on row 55, so the expected indices follow
// the rows where each blob first appears.
TEST(Blobs, EightConnectedRegionsWithAreaAndBox) {
    cv::Mat img = cv::Mat::zeros(60, 80, CV_8UC1);
    img(cv::Rect(5, 5, 10, 10)).setTo(255);   // touches the next square only at a corner
    img(cv::Rect(15, 15, 4, 4)).setTo(17);    // any non-zero value is foreground
    img(cv::Rect(50, 30, 20, 5)).setTo(255);  // separate bar
    img.at<uchar>(55, 2) = 1;                 // single pixel
    const CBlobResult blobs(img);
    ASSERT_EQ(blobs.GetNumBlobs(), 3);
    // The 10 by 10 square and the 4 by 4 square meet only diagonally at (14,14) and (15,15), which
    // joins them under 8-connectivity: 100 + 16 = 116.
    EXPECT_EQ(blobs.GetBlob(0).Area(), 116.0);
    // The joined blob spans x and y from 5 to 18, so the box is 14 wide and 14 high.
    EXPECT_EQ(blobs.GetBlob(0).GetBoundingBox(), cv::Rect(5, 5, 14, 14));
    EXPECT_EQ(blobs.GetBlob(1).Area(), 100.0);
    EXPECT_EQ(blobs.GetBlob(1).GetBoundingBox(), cv::Rect(50, 30, 20, 5));
    // at<uchar>(55, 2) addresses row 55 and column 2, so the box starts at x 2 and y 55.
    EXPECT_EQ(blobs.GetBlob(2).GetBoundingBox(), cv::Rect(2, 55, 1, 1));

    // A mask hides the bar; another background value turns the picture inside out.
    cv::Mat mask(img.size(), CV_8UC1, cv::Scalar(255));
    // The zeroed part of the mask covers x 40 to 79 and y 20 to 49, which holds the whole bar at x
    // 50 to 69 and y 30 to 34. Only the bar is hidden.
    mask(cv::Rect(40, 20, 40, 30)).setTo(0);
    EXPECT_EQ(CBlobResult(img, mask).GetNumBlobs(), 2);
    // With 255 as the background, every pixel not equal to 255 is foreground. The zero field, the
    // 17-valued square and the single pixel all touch, so they form one region.
    const CBlobResult inverse(img, cv::Mat(), 255);
    ASSERT_EQ(inverse.GetNumBlobs(), 1);
    // The 200 excluded pixels are the 100 of the 10 by 10 square and the 100 of the bar.
    EXPECT_EQ(inverse.GetBlob(0).Area(), 80.0 * 60 - 200.0);
    EXPECT_EQ(CBlobResult(cv::Mat::zeros(10, 10, CV_8UC1)).GetNumBlobs(), 0);

    // Reused on an empty picture: no blob left over.
    CBlobResult reused(img);
    // Compute on an object that already holds three blobs must drop them, not add to them.
    reused.Compute(cv::Mat::zeros(20, 30, CV_8UC1));
    EXPECT_EQ(reused.GetNumBlobs(), 0);
}

// Only the part of the picture holding foreground is labelled: the blobs, their order
// included, must be those of OpenCV labelling the whole picture, wherever the foreground lies.
TEST(Blobs, SameBlobsInTheSameOrderAsLabellingTheWholePicture) {
    struct Case {
        const char* name;
        cv::Size size;
        cv::Rect area;  // where the foreground may lie
        // Chance that a pixel inside the area becomes foreground. At 1.1 it exceeds every uniform
        // sample from [0, 1), so the whole area is solid.
        double density;
    };
    const Case cases[] = {
        {"sparse specks, odd corner", {97, 83}, {13, 7, 41, 30}, 0.02},
        {"dense noise, odd corner", {97, 83}, {5, 11, 60, 51}, 0.45},
        {"medium, even corner", {128, 96}, {20, 30, 70, 40}, 0.15},
        {"whole picture", {64, 48}, {0, 0, 64, 48}, 0.3},
        {"one column at the right edge", {50, 40}, {49, 3, 1, 30}, 0.5},
        {"one row at the bottom edge", {50, 41}, {1, 40, 48, 1}, 0.5},
        {"rare specks in wide rows", {300, 60}, {3, 2, 290, 50}, 0.004},
        {"solid foreground", {70, 40}, {2, 3, 66, 30}, 1.1},
    };
    // A fixed seed makes every round's picture the same on each run.
    cv::RNG rng(7);
    for (const Case& c : cases) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            cv::Mat img = cv::Mat::zeros(c.size, CV_8UC1);
            cv::Mat noise(c.area.size(), CV_32F);
            rng.fill(noise, cv::RNG::UNIFORM, 0.0, 1.0);
            // noise < c.density gives a 255 mask of the same size as the area, so foreground is
            // written only inside c.area.
            img(c.area).setTo(255, noise < c.density);
            cv::Mat labels, stats, centroids;
            // Label 0 is the background, so OpenCV's label i must be the blob at index i - 1.
            const int n = cv::connectedComponentsWithStats(img, labels, stats, centroids, 8);
            const CBlobResult blobs(img);
            ASSERT_EQ(blobs.GetNumBlobs(), n - 1);
            for (int i = 1; i < n; ++i) {
                const CBlob& b = blobs.GetBlob(i - 1);
                EXPECT_EQ(b.Area(), stats.at<int>(i, cv::CC_STAT_AREA));
                EXPECT_EQ(b.GetBoundingBox(), cv::Rect(stats.at<int>(i, cv::CC_STAT_LEFT),
                                                       stats.at<int>(i, cv::CC_STAT_TOP),
                                                       stats.at<int>(i, cv::CC_STAT_WIDTH),
                                                       stats.at<int>(i, cv::CC_STAT_HEIGHT)));
                EXPECT_NEAR(b.Centroid().x, centroids.at<double>(i, 0), 1e-9);
                EXPECT_NEAR(b.Centroid().y, centroids.at<double>(i, 1), 1e-9);
            }
        }
    }
}

// Moving by (7, -4) adds 7 to x and -4 to y: row 10, column 20 lands on row 6, column 27.
TEST(ImageOps, MoveShiftsContentAndClearsUncovered) {
    cv::Mat img = cv::Mat::zeros(40, 50, CV_8UC1);
    img.at<uchar>(10, 20) = 200;
    const cv::Mat moved = MoveImage(img, 7, -4);
    EXPECT_EQ(moved.at<uchar>(6, 27), 200);
    EXPECT_EQ(cv::countNonZero(moved), 1);
    // A half-pixel move splits the 200 evenly between columns 20 and 21, giving 100 each.
    const cv::Mat half = MoveImage(img, 0.5, 0);
    EXPECT_EQ(half.at<uchar>(10, 20), 100);
    EXPECT_EQ(half.at<uchar>(10, 21), 100);
    // A move of 60 is wider than the 50 columns, so nothing of the source stays in view.
    const cv::Mat gone = MoveImage(img, 60, 0);
    EXPECT_EQ(cv::countNonZero(gone), 0);
}

// The point (80, 50) lies 30 px right of the centre (50, 50). The 90 degree turn takes it to (50,
// 20), and the shift (3, 2) then gives (53, 22).
TEST(ImageOps, TransformRotatesAboutCentreThenShifts) {
    cv::Mat img = cv::Mat::zeros(101, 101, CV_8UC1);
    img.at<uchar>(50, 80) = 255;  // 30 px right of the centre
    // +90 degrees turns counter-clockwise on screen: right of the centre goes above it.
    const cv::Mat out = TransformImage(img, {3, 2}, {50, 50}, 90.0);
    cv::Point peak;
    cv::minMaxLoc(out, nullptr, nullptr, nullptr, &peak);
    EXPECT_EQ(peak, cv::Point(53, 22));
}

// The alignment warps the regions it judges first and the rest of the frame later: every part
// must come out exactly as the whole-frame warp gives it.
TEST(ImageOps, RegionWarpMatchesTheWholeFrameWarp) {
    cv::Mat gray(300, 420, CV_8UC1);
    cv::randu(gray, 0, 256);
    cv::GaussianBlur(gray, gray, cv::Size(5, 5), 1.2);  // gradients like a camera's
    cv::Mat rgba(gray.size(), CV_8UC4);
    cv::randu(rgba, cv::Scalar::all(0), cv::Scalar::all(256));
    struct Case {
        const char* name;
        bool move;
        cv::Point2d shift;
        double angle;
    };
    const Case cases[] = {
        {"turned -1.3 deg and shifted", false, {-13.5, 9.25}, -1.3},
        {"turned 2.97 deg", false, {0.37, -0.81}, 2.97},
        {"turned 90 deg", false, {3, 2}, 90.0},
        {"turned 0.04 deg", false, {1.6, 0.3}, 0.04},
        {"fractional move", true, {2.5, -1.25}, 0.0},
        {"whole move", true, {-7, 4}, 0.0},
        {"moved out of the frame", true, {500, 0}, 0.0},
    };
    // The whole frame, one corner pixel, an inner block, the bottom-right corner, a full-height
    // column and a full-width band.
    const cv::Rect rects[] = {{0, 0, 420, 300},   {0, 0, 1, 1},      {17, 33, 101, 57},
                              {400, 290, 20, 10}, {203, 0, 31, 300}, {0, 150, 420, 3}};
    for (const bool avx2 : {true, false})
        for (const Case& c : cases)
            for (const cv::Mat* src : {&gray, &rgba}) {
                SCOPED_TRACE(c.name);
                SCOPED_TRACE(avx2 ? "AVX2 where the processor has it" : "portable");
                // The switch is static, so it stays in force for every RegionWarp until it is set
                // again.
                RegionWarp::AllowAvx2(avx2);
                cv::Mat whole;
                RegionWarp warp;
                if (c.move) {
                    whole = MoveImage(*src, c.shift.x, c.shift.y);
                    warp.setMove(c.shift.x, c.shift.y, src->size());
                } else {
                    whole = TransformImage(*src, c.shift, {210, 150}, c.angle);
                    // The matrix from TransformMatrix with the same shift, centre and angle must
                    // reproduce TransformImage.
                    warp.setAffine(TransformMatrix(c.shift, {210, 150}, c.angle), src->size());
                }
                // Filled with 77 so that pixels apply leaves unwritten inside a rectangle will
                // generally differ from the whole-frame result.
                cv::Mat parts(src->size(), src->type(), cv::Scalar::all(77));
                for (const cv::Rect& r : rects) {
                    // All rectangles write into the same target, and overlapping ones rewrite the
                    // same pixels. Each is compared just after its own write.
                    warp.apply(*src, parts, r);
                    EXPECT_EQ(cv::norm(parts(r), whole(r), cv::NORM_INF), 0.0) << r;
                }
            }
    // Puts the shared switch back for the tests that follow.
    RegionWarp::AllowAvx2(true);
}

// Scaled, sheared and far-off matrices: sources wider than a gather's reach, maps that leave
// the frame on every side, and source rows that change within eight output pixels.
TEST(ImageOps, RegionWarpMatchesWarpAffineForAnyMatrix) {
    cv::Mat gray(97, 131, CV_8UC1);
    cv::randu(gray, 0, 256);
    // The same matrix goes to cv::warpAffine and to setAffine, so setAffine takes it in the form
    // warpAffine reads.
    const cv::Matx23d matrices[] = {
        {1.07, 0.02, -3.3, -0.03, 0.94, 2.6},
        {0.5, 0, 10.25, 0, 0.5, 5.5},
        {2.3, 0.4, -40, -0.35, 1.8, -20},
        {-1, 0, 130, 0, -1, 96},
        {1, 0, -131.5, 0, 1, 0.5},
        {0.999, 0.05, 0.0, -0.05, 0.999, 0.0},
        {1, 0, 0.03125, 0, 1, -0.03125},
        {0.98, -0.12, 6.0, 0.12, 0.98, -4.0},  // source rows fall along an output row
    };
    for (const bool avx2 : {true, false}) {
        RegionWarp::AllowAvx2(avx2);
        for (const cv::Matx23d& m : matrices) {
            SCOPED_TRACE(cv::format("%s %g %g %g / %g %g %g", avx2 ? "avx2" : "portable", m(0, 0),
                                    m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2)));
            cv::Mat whole;
            cv::warpAffine(gray, whole, m, gray.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
            RegionWarp warp;
            warp.setAffine(m, gray.size());
            cv::Mat parts(gray.size(), CV_8UC1, cv::Scalar(77));
            for (const cv::Rect& r :
                 {cv::Rect(0, 0, 131, 97), cv::Rect(5, 3, 9, 90), cv::Rect(120, 80, 11, 17)}) {
                warp.apply(gray, parts, r);
                EXPECT_EQ(cv::norm(parts(r), whole(r), cv::NORM_INF), 0.0) << r;
            }
        }
    }
    RegionWarp::AllowAvx2(true);
}

// Every width and height from the smallest up past two AVX2 groups, odd and even, whole
// pictures and views into a wider one, random pixels and the extremes.
TEST(ImageOps, PyrDownMatchesOpenCv) {
    cv::Mat wide(70, 90, CV_8UC1);
    cv::randu(wide, 0, 256);
    cv::Mat extremes(70, 90, CV_8UC1);
    for (int y = 0; y < extremes.rows; ++y)
        for (int x = 0; x < extremes.cols; ++x)
            extremes.at<std::uint8_t>(y, x) = (x * 7 + y * 3) % 5 < 2 ? 255 : 0;
    for (const cv::Mat* source : {&wide, &extremes})
        for (int h = 3; h <= 37; h += 1)
            for (int w = 3; w <= 70; ++w) {
                SCOPED_TRACE(cv::format("%d x %d", w, h));
                // The clone is a continuous picture. The second is a view into the bottom-right
                // corner of the 90 by 70 source, so its rows are 90 bytes apart whatever w is.
                for (const cv::Mat& src : {cv::Mat((*source)(cv::Rect(0, 0, w, h)).clone()),
                                           cv::Mat((*source)(cv::Rect(90 - w, 70 - h, w, h)))}) {
                    // got starts as 1 by 1, so PyrDown must give it the output size itself.
                    cv::Mat expected, got(1, 1, CV_8UC1);
                    cv::pyrDown(src, expected);
                    PyrDown(src, got);
                    ASSERT_EQ(got.size(), expected.size());
                    ASSERT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
                }
            }
    // a frame-sized picture, and tiny or colour ones OpenCV handles itself
    cv::Mat frame(1200, 1600, CV_8UC1), expected, got;
    cv::randu(frame, 0, 256);
    cv::pyrDown(frame, expected);
    PyrDown(frame, got);
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
    // A 2 by 9 and a 9 by 1 picture, and a three-channel one.
    for (const cv::Mat& src : {cv::Mat(2, 9, CV_8UC1, cv::Scalar(40)), cv::Mat(9, 1, CV_8UC1),
                               cv::Mat(20, 30, CV_8UC3, cv::Scalar(1, 2, 3))}) {
        cv::pyrDown(src, expected);
        PyrDown(src, got);
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
    }
}

// The band selection against cv::inRange and two cv::bitwise_and: widths around the vector
// length, views, bands reaching past 0 and 255 or empty, masks with other values than 0 and 255.
TEST(ImageOps, SelectBandMatchesInRangeAndMasks) {
    // maskA holds random values, not just 0 and 255. maskB hides the left 37 columns.
    cv::Mat wide(40, 100, CV_8UC1), maskA(40, 100, CV_8UC1), maskB(40, 100, CV_8UC1);
    cv::randu(wide, 0, 256);
    cv::randu(maskA, 0, 256);
    maskB.setTo(255);
    maskB(cv::Rect(0, 0, 37, 40)).setTo(0);
    // cv::inRange includes both ends. {-5, 300} selects every pixel, while {90, 40} has low above
    // high and selects none.
    const std::pair<int, int> bands[] = {{0, 60},  {60, 60}, {200, 255}, {-5, 300},
                                         {90, 40}, {0, 0},   {255, 255}};
    // Widths just below, at and above 32 and 64, plus 1 and 100.
    for (int w : {1, 15, 31, 32, 33, 63, 64, 65, 100})
        for (bool view : {false, true})
            for (const auto& [low, high] : bands) {
                SCOPED_TRACE(cv::format("width %d view %d band %d..%d", w, int(view), low, high));
                // A view is taken from the right edge starting at row 3, so its rows are 100 bytes
                // apart.
                const cv::Rect r(view ? 100 - w : 0, view ? 3 : 0, w, 37);
                const cv::Mat src = view ? wide(r) : wide(r).clone();
                cv::Mat expected, got(2, 2, CV_8UC1);
                cv::inRange(src, cv::Scalar(low), cv::Scalar(high), expected);
                // A selected pixel keeps the AND of maskA and maskB values, not 255, so SelectBand
                // must combine the mask values themselves.
                cv::bitwise_and(expected, maskA(r), expected);
                cv::bitwise_and(expected, maskB(r), expected);
                SelectBand(src, low, high, maskA(r), maskB(r), got);
                ASSERT_EQ(got.size(), expected.size());
                ASSERT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0);
            }
}

TEST(ImageOps, MergedRectsAndTheRestCoverTheFrameOnce) {
    const cv::Size size(200, 120);
    // An empty list, overlapping and outlying rectangles, the full frame, and two rectangles
    // sharing an edge next to one lying wholly above and left of the frame.
    const std::vector<cv::Rect> cases[] = {
        {},
        {{10, 10, 30, 20}, {35, 25, 30, 20}, {100, 5, 10, 100}, {150, 100, 80, 40}},
        {{0, 0, 200, 120}},
        {{0, 0, 10, 10}, {10, 0, 10, 10}, {50, 50, 1, 1}, {-5, -5, 3, 3}},
    };
    for (const auto& rects : cases) {
        const std::vector<cv::Rect> merged = MergeRects(rects, size);
        cv::Mat count = cv::Mat::zeros(size, CV_8UC1);
        for (const cv::Rect& r : merged) {
            count(r) += 1;
            // Growing r by one pixel on each side and finding no overlap means even edge-touching
            // rectangles, such as {0,0,10,10} and {10,0,10,10}, must have been merged.
            for (const cv::Rect& o : merged) {  // apart: no pixel of one touches another
                if (&o != &r) {
                    EXPECT_TRUE(
                        (cv::Rect(r.x - 1, r.y - 1, r.width + 2, r.height + 2) & o).empty());
                }
            }
        }
        for (const cv::Rect& r : rects) {  // every given pixel inside the merged ones
            // Clipped to the frame first; {-5, -5, 3, 3} becomes empty and is skipped.
            const cv::Rect in = r & cv::Rect(cv::Point(), size);
            if (!in.empty()) {
                EXPECT_EQ(cv::countNonZero(count(in) == 0), 0);
            }
        }
        for (const cv::Rect& r : RectsOutside(merged, size))
            count(r) += 1;
        // A count of 1 everywhere means the merged rectangles and the rest together tile the frame
        // with no gap and no overlap.
        EXPECT_EQ(cv::countNonZero(count != 1), 0);
    }
}

TEST(ImageOps, ColourConversionsOnKnownPixels) {
    // Red, green, blue, white, mid gray.
    const std::array<std::uint8_t, 20> rgba = {255, 0,   0,   255, 0,   255, 0,   255, 0,   0,
                                               255, 255, 255, 255, 255, 255, 128, 128, 128, 255};
    std::array<std::uint8_t, 5> gray{};
    RGBA2Gray(gray.data(), rgba.data(), 5, 1);
    // Red, green and blue give 0.299, 0.587 and 0.114 times 255, rounded: 76, 150 and 29.
    EXPECT_EQ(gray, (std::array<std::uint8_t, 5>{76, 150, 29, 255, 128}));
    std::array<std::uint8_t, 5> hue{};
    RGBA2Hue(hue.data(), rgba.data(), 5, 1);
    // Hue is mapped so that a full turn spans 256 steps: green at 120 degrees gives 85 and blue at
    // 240 degrees gives 171. White and gray have no hue and give 0.
    EXPECT_EQ(hue, (std::array<std::uint8_t, 5>{0, 85, 171, 0, 0}));

    std::array<std::uint8_t, 8> back{};
    const std::array<std::uint8_t, 2> g2 = {7, 250};
    Gray2RGBA(back.data(), g2.data(), 2, 1);
    // Each gray value is copied to three channels with alpha set to 255.
    EXPECT_EQ(back, (std::array<std::uint8_t, 8>{7, 7, 7, 255, 250, 250, 250, 255}));
    const std::array<std::uint8_t, 6> rgb = {1, 2, 3, 4, 5, 6};
    RGB2RGBA(back.data(), rgb.data(), 2, 1);
    EXPECT_EQ(back, (std::array<std::uint8_t, 8>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(ViewGeometry, CheckInRangeClampsIntoTheView) {
    // A 1600 by 1200 picture shown in an 800 by 600 view gives a scale of 2.0 on both axes.
    SetViewGeometry(1600, 1200, 800, 600);
    EXPECT_FLOAT_EQ(gShowAW, 2.0f);
    EXPECT_FLOAT_EQ(gShowAH, 2.0f);
    struct Case {
        double value;
        int axis;
        double expected;
    };
    // Axis 1 clamps to 0 through 800 and axis 0 to 0 through 600, with the view size itself
    // allowed: 900 becomes 800 and 700 becomes 600.
    for (const Case& c : {Case{-5, 1, 0}, Case{400.5, 1, 400.5}, Case{900, 1, 800},
                          Case{700, 0, 600}, Case{-1, 0, 0}, Case{599, 0, 599}}) {
        EXPECT_DOUBLE_EQ(CheckInRange(c.value, c.axis), c.expected) << c.value << "/" << c.axis;
    }
    EXPECT_EQ(CheckInRange(850, 1), 800);
    // x -10 clips to 0, leaving 90 of the width. The bottom at 500 + 200 = 700 clips to 600,
    // leaving a height of 100.
    EXPECT_EQ(CheckInRange(cv::Rect(-10, 500, 100, 200)), cv::Rect(0, 500, 90, 100));
    // A rectangle that starts beyond the 800-wide view has nothing left.
    EXPECT_TRUE(CheckInRange(cv::Rect(900, 0, 10, 10)).empty());
}

}  // namespace
