#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "inspect/find_shape.h"
#include "inspect/image_ops.h"
#include "test_support.h"

namespace {

using inspect_test::AddNoise;
using inspect_test::Lighting;

// One located-part scenario: a crop of a source picture, the scene made by moving the picture,
// the disturbances applied, and the accuracy expected.
struct FindCase {
    const char* name;
    const char* source;  // "synthetic" or a scikit-image picture
    cv::Rect crop;
    double angleRange;
    cv::Point2d shift;
    double angle;
    double noise;
    double gain;
    double offset;
    double occluded;  // share of the crop covered by a flat plate
    int margin;       // search window around the crop; -1 = whole image
    double tolPx;
    double tolDeg;
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.name;
}

cv::Mat Source(const std::string& name, std::string& why) {
    if (name == "synthetic") {
        return inspect_test::SyntheticPart({400, 400}, 7);
    }
    return inspect_test::SampleImage(name, why);
}

cv::Point2d Anchor(const cv::Rect& crop) {
    return {static_cast<double>(crop.x + crop.width / 2),
            static_cast<double>(crop.y + crop.height / 2)};
}

// Largest distance between the crop's corners placed with two poses.
double CornerError(const cv::Rect& crop, cv::Point2d shiftA, double angleA, cv::Point2d shiftB,
                   double angleB) {
    const cv::Point2d a = Anchor(crop);
    const cv::Matx23d ma = TransformMatrix(shiftA, a, angleA);
    const cv::Matx23d mb = TransformMatrix(shiftB, a, angleB);
    double worst = 0.0;
    for (const cv::Point2d c : {cv::Point2d(crop.x, crop.y), cv::Point2d(crop.br().x, crop.y),
                                cv::Point2d(crop.br()), cv::Point2d(crop.x, crop.br().y)}) {
        const cv::Vec3d h(c.x, c.y, 1.0);
        const cv::Vec2d pa = ma * h;
        const cv::Vec2d pb = mb * h;
        worst = std::max(worst, cv::norm(pa - pb));
    }
    return worst;
}

// The source moved and disturbed as the case says.
cv::Mat MakeScene(const cv::Mat& source, const FindCase& c) {
    cv::Mat scene = TransformImage(source, c.shift, Anchor(c.crop), c.angle);
    if (c.occluded > 0.0) {
        const cv::Matx23d m = TransformMatrix(c.shift, Anchor(c.crop), c.angle);
        const double x0 = c.crop.x + (1.0 - c.occluded) * c.crop.width;
        std::vector<cv::Point> poly;
        for (const cv::Point2d p : {cv::Point2d(x0, c.crop.y), cv::Point2d(c.crop.br().x, c.crop.y),
                                    cv::Point2d(c.crop.br()), cv::Point2d(x0, c.crop.br().y)}) {
            const cv::Vec2d q = m * cv::Vec3d(p.x, p.y, 1.0);
            poly.emplace_back(cvRound(q[0]), cvRound(q[1]));
        }
        cv::fillConvexPoly(scene, poly, cv::Scalar(200));
    }
    if (c.gain != 1.0 || c.offset != 0.0) {
        scene = Lighting(scene, c.gain, c.offset);
    }
    if (c.noise > 0.0) {
        scene = AddNoise(scene, c.noise, 11);
    }
    return scene;
}

cv::Rect Window(const FindCase& c, cv::Size size) {
    if (c.margin < 0) {
        return {0, 0, size.width, size.height};
    }
    const cv::Rect w(c.crop.x - c.margin, c.crop.y - c.margin, c.crop.width + 2 * c.margin,
                     c.crop.height + 2 * c.margin);
    return w & cv::Rect(0, 0, size.width, size.height);
}

class FindShapeScenes : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindShapeScenes, LocatesPartWithinTolerance) {
    const FindCase& c = GetParam();
    std::string why;
    const cv::Mat source = Source(c.source, why);
    if (source.empty()) {
        GTEST_SKIP() << "sample picture " << c.source << ": " << why;
    }
    const cv::Point2d ref = Anchor(c.crop);
    FindShape finder;
    ASSERT_TRUE(finder.CreateShape(source(c.crop), 0.0, 0, c.angleRange, ref.x, ref.y, false, 255,
                                   cv::Mat(), 50.0, 0));
    ASSERT_TRUE(finder.IsValid());

    const cv::Mat scene = MakeScene(source, c);
    const cv::Rect window = Window(c, scene.size());
    double x = 0, y = 0, score = 0, angle = 0;
    ASSERT_TRUE(finder.Find(scene(window), 0, x, y, score, angle)) << "score " << score;
    const cv::Point2d found(x - window.x, y - window.y);
    const double err = CornerError(c.crop, c.shift, c.angle, found, angle);
    EXPECT_LE(err, c.tolPx) << "shift " << found << " angle " << angle << " score " << score;
    EXPECT_NEAR(angle, c.angle, c.tolDeg) << "score " << score;

    // The rectangle form reports the same pose.
    double x2 = 0, y2 = 0, score2 = 0, angle2 = 0;
    ASSERT_TRUE(finder.Find(scene, window, 0, x2, y2, score2, angle2));
    EXPECT_DOUBLE_EQ(x2, x);
    EXPECT_DOUBLE_EQ(angle2, angle);

    // Asking for more than the part reaches finds nothing.
    EXPECT_FALSE(finder.Find(scene(window), std::min(score + 5.0, 100.0), x, y, score2, angle2));
}

// clang-format off
const FindCase kClean[] = {
    // name              source       crop                         range  shift            angle   noise gain offset occ  margin tol
    {"SyntheticSmall",   "synthetic", {120, 140, 160, 120},        10,  {7.3, -4.6},      6.2,    0, 1.0, 0, 0.0,  40, 0.3, 0.05},
    {"SyntheticWhole",   "synthetic", {150, 160, 100,  80},         5,  {-110.4, 95.6},   0.7,    0, 1.0, 0, 0.0,  -1, 0.3, 0.05},
    {"Brick",            "brick",     {176, 196, 160, 120},        10,  {-12.7, 9.25},   -8.4,    0, 1.0, 0, 0.0,  40, 0.3, 0.05},
    {"GravelFullTurn",   "gravel",    {176, 176, 160, 160},       180,  {5.5, 3.2},     137.5,    0, 1.0, 0, 0.0,  60, 0.3, 0.05},
    {"Coins",            "coins",     {130,  90, 130, 110},        30,  {3.4, -6.1},     21.3,    0, 1.0, 0, 0.0,  50, 0.3, 0.05},
    {"Grass",            "grass",     {176, 196, 160, 120},        10,  {2.2, 1.7},       4.1,    0, 1.0, 0, 0.0,  30, 0.3, 0.05},
    {"GravelSmallWhole", "gravel",    {224, 224,  64,  64},       180,  {-140.5, 97.25}, -123.4,  0, 1.0, 0, 0.0,  -1, 0.3, 0.05},
};
const FindCase kDisturbed[] = {
    {"SyntheticBright",  "synthetic", {120, 140, 160, 120},        10,  {-6.6, 3.1},     -7.7,    5, 1.3, 0,   0.2, 40, 0.5, 0.2},
    {"BrickDark",        "brick",     {176, 196, 160, 120},        10,  {8.25, -5.5},     3.3,    5, 0.7, 0,   0.2, 40, 0.5, 0.2},
    {"BrickOffset",      "brick",     {176, 196, 160, 120},        10,  {-3.3, 4.4},     -2.2,    5, 1.0, 35,  0.2, 40, 0.5, 0.2},
    {"GravelFullTurn",   "gravel",    {176, 176, 160, 160},       180,  {-4.4, 2.9},   -150.2,    5, 1.3, 0,   0.2, 60, 0.5, 0.2},
    {"CoinsDark",        "coins",     {130,  90, 130, 110},        30,  {-2.7, 5.3},     12.0,    5, 0.7, 0,   0.2, 50, 0.5, 0.2},
    {"GrassBright",      "grass",     {176, 196, 160, 120},        10,  {4.1, -2.6},     -5.5,    5, 1.3, -20, 0.2, 30, 0.5, 0.2},
    {"GravelSmallWhole", "gravel",    {224, 224,  64,  64},       180,  {120.5, -90.75},  66.6,   5, 0.7, 10,  0.2, -1, 0.5, 0.2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Clean, FindShapeScenes, ::testing::ValuesIn(kClean),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Disturbed, FindShapeScenes, ::testing::ValuesIn(kDisturbed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindShape, UnrelatedSceneIsNotFound) {
    INSPECT_SAMPLE_OR_SKIP(brick, "brick");
    INSPECT_SAMPLE_OR_SKIP(grass, "grass");
    const cv::Rect crop(176, 196, 160, 120);
    FindShape finder;
    ASSERT_TRUE(
        finder.CreateShape(brick(crop), 0.0, 0, 180, 256, 256, false, 255, cv::Mat(), 50.0, 0));
    double x = 0, y = 0, score = 0, angle = 0;
    EXPECT_FALSE(finder.Find(grass, 0, x, y, score, angle)) << "score " << score;
    EXPECT_FALSE(
        finder.Find(cv::Mat(grass.size(), CV_8UC1, cv::Scalar(128)), 0, x, y, score, angle));
}

TEST(FindShape, MaskedPatternMatchesOnItsMaskOnly) {
    const cv::Mat part = inspect_test::SyntheticPart({320, 320}, 21);
    const cv::Mat other = inspect_test::SyntheticPart({320, 320}, 99);
    const cv::Rect crop(80, 80, 160, 160);
    cv::Mat mask = cv::Mat::zeros(crop.size(), CV_8UC1);
    cv::circle(mask, {80, 80}, 60, cv::Scalar(255), cv::FILLED);
    FindShape finder;
    ASSERT_TRUE(finder.CreateShape(part(crop), 0.0, 0, 10, 160, 160, false, 255, mask, 50.0, 0));

    // Inside the disc the part, around it something else: found precisely.
    const cv::Point2d shift(4.5, -3.25);
    cv::Mat disc = cv::Mat::zeros(part.size(), CV_8UC1);
    cv::circle(disc, {160, 160}, 60, cv::Scalar(255), cv::FILLED);
    cv::Mat scene = other.clone();
    part.copyTo(scene, disc);
    scene = TransformImage(scene, shift, {160, 160}, 5.0);
    double x = 0, y = 0, score = 0, angle = 0;
    ASSERT_TRUE(finder.Find(scene, 0, x, y, score, angle));
    EXPECT_LE(CornerError(crop, shift, 5.0, {x, y}, angle), 0.3);

    // The surroundings of the part without the disc: not found.
    cv::Mat decoy = part.clone();
    other.copyTo(decoy, disc);
    EXPECT_FALSE(finder.Find(decoy, 0, x, y, score, angle)) << "score " << score;
}

// What one Find reports.
struct FoundPose {
    bool found = false;
    double x = 0, y = 0, score = 0, angle = 0;
};

FoundPose FindPose(FindShape& finder, const cv::Mat& scene) {
    FoundPose p;
    p.found = finder.Find(scene, 0, p.x, p.y, p.score, p.angle);
    return p;
}

// Two ways of searching must agree to the last bit.
void ExpectSamePose(const FoundPose& got, const FoundPose& expected) {
    EXPECT_EQ(got.found, expected.found);
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.y, expected.y);
    EXPECT_EQ(got.score, expected.score);
    EXPECT_EQ(got.angle, expected.angle);
}

// Judging threads search their stripes one after the other: the poses must be the ones the
// search spread over OpenCV's threads finds, to the last bit.
TEST(FindShape, SerialSearchFindsTheSamePose) {
    const cv::Mat part = inspect_test::SyntheticPart({320, 320}, 21);
    const cv::Rect crop(80, 80, 160, 160);
    FindShape finder;
    ASSERT_TRUE(
        finder.CreateShape(part(crop), 0.0, 0, 10, 160, 160, false, 255, cv::Mat(), 50.0, 0));
    const cv::Point2d shifts[] = {{4.5, -3.25}, {-11.0, 7.75}, {0.3, 0.2}};
    const double angles[] = {5.0, -8.5, 0.0};
    for (int i = 0; i < 3; ++i) {
        const cv::Mat scene = TransformImage(part, shifts[i], {160, 160}, angles[i]);
        const FoundPose spread = FindPose(finder, scene);
        FoundPose serial;
        {
            const SerialSearch one;
            serial = FindPose(finder, scene);
        }
        ASSERT_TRUE(spread.found);
        ExpectSamePose(serial, spread);
    }
}

// The alignment samples eight points at a time with AVX2 where it can: every pose must be the
// portable code's to the bit, also with the part partly off the picture and near the last
// columns, where points fall outside and groups are handed back to the portable loop.
TEST(FindShape, VectorAlignmentFindsTheSamePose) {
    const cv::Mat part = inspect_test::SyntheticPart({323, 301}, 21);
    const cv::Rect crop(80, 70, 160, 150);
    FindShape finder;
    ASSERT_TRUE(
        finder.CreateShape(part(crop), 0.0, 0, 10, 160, 145, false, 255, cv::Mat(), 20.0, 0));
    struct Move {
        cv::Point2d shift;
        double angle;
    };
    const Move moves[] = {{{4.5, -3.25}, 5.0}, {{-11.0, 7.75}, -8.5},  {{0.3, 0.2}, 0.0},
                          {{78.6, 20.4}, 3.0}, {{-75.2, -60.7}, -2.0}, {{81.25, 77.5}, 7.5}};
    for (const Move& m : moves) {
        const cv::Mat scene = TransformImage(part, m.shift, {160, 145}, m.angle);
        FindShape::AllowAvx2(false);
        const FoundPose portable = FindPose(finder, scene);
        FindShape::AllowAvx2(true);
        const FoundPose vector = FindPose(finder, scene);
        SCOPED_TRACE(testing::Message() << "shift " << m.shift << " angle " << m.angle);
        ExpectSamePose(vector, portable);
    }
}

TEST(FindShape, ReversedContrastNeedsIgnorePolarity) {
    const cv::Mat part = inspect_test::SyntheticPart({300, 300}, 8);
    const cv::Rect crop(90, 90, 120, 120);
    cv::Mat negative;
    cv::bitwise_not(TransformImage(part, {3.5, -2.0}, {150, 150}, 4.0), negative);
    for (const bool ignore : {false, true}) {
        FindShape finder;
        ASSERT_TRUE(
            finder.CreateShape(part(crop), 0.0, 0, 10, 150, 150, ignore, 255, cv::Mat(), 60.0, 0));
        double x = 0, y = 0, score = 0, angle = 0;
        EXPECT_EQ(finder.Find(negative, 0, x, y, score, angle), ignore) << "score " << score;
        if (ignore) {
            EXPECT_LE(CornerError(crop, {3.5, -2.0}, 4.0, {x, y}, angle), 0.3);
        }
    }
}

TEST(FindShape, FlatCropGivesNoModel) {
    FindShape finder;
    EXPECT_FALSE(finder.CreateShape(cv::Mat(100, 100, CV_8UC1, cv::Scalar(90)), 0.0, 0, 10, 50, 50,
                                    false, 255, cv::Mat(), 50.0, 0));
    EXPECT_FALSE(finder.IsValid());
    double x = 0, y = 0, score = 0, angle = 0;
    EXPECT_FALSE(finder.Find(cv::Mat(200, 200, CV_8UC1, cv::Scalar(90)), 0, x, y, score, angle));

    ASSERT_TRUE(finder.CreateShape(inspect_test::SyntheticPart({100, 100}, 3), 0.0, 0, 0, 50, 50,
                                   false, 255, cv::Mat(), 50.0, 0));
    EXPECT_TRUE(finder.IsValid());
    finder.Clear();
    EXPECT_FALSE(finder.IsValid());
}

}  // namespace

// Scores mean what an operator reads into them: the centre crop of one photograph searched in
// other photographs (patterns that are absent) scores near 0, well below the smallest least-match
// values in use (5 and 10); the same crop in its own picture, moved, turned, lit and noisy, scores
// high.
struct ScoreCase {
    const char* name;
    cv::Size crop;
    double angleRange;
    int margin;  // search window around the crop; -1 = whole picture
};

class FindShapeScores : public ::testing::TestWithParam<ScoreCase> {};

TEST_P(FindShapeScores, AbsentScoresNearZeroGoodViewScoresHigh) {
    const ScoreCase& c = GetParam();
    std::vector<std::pair<std::string, cv::Mat>> pics;
    for (const std::string& name : inspect_test::SampleNames()) {
        std::string why;
        const cv::Mat img = inspect_test::SampleImage(name, why);
        if (img.empty()) {
            GTEST_SKIP() << "sample picture " << name << ": " << why;
        }
        pics.emplace_back(name, img);
    }
    // Each crop is searched in the next few pictures; whole-picture searches cost more, so fewer.
    const size_t count = c.margin < 0 ? 4 : pics.size();
    const size_t others = c.margin < 0 ? 3 : 5;
    for (size_t i = 0; i < count; ++i) {
        const cv::Mat& a = pics[i].second;
        const cv::Rect crop((a.cols - c.crop.width) / 2, (a.rows - c.crop.height) / 2, c.crop.width,
                            c.crop.height);
        const cv::Point2d ref = Anchor(crop);
        FindShape finder;
        if (!finder.CreateShape(a(crop), 0.0, 0, c.angleRange, ref.x, ref.y, false, 255, cv::Mat(),
                                5.0, 0)) {
            continue;  // a flat crop (cell's centre) gives no model
        }
        auto window = [&](const cv::Mat& img) {
            const cv::Rect all(0, 0, img.cols, img.rows);
            if (c.margin < 0) {
                return all;
            }
            return cv::Rect(crop.x - c.margin, crop.y - c.margin, crop.width + 2 * c.margin,
                            crop.height + 2 * c.margin) &
                   all;
        };
        double x = 0, y = 0, score = 0, angle = 0;
        for (size_t n = 1; n <= others; ++n) {
            const size_t j = (i + n) % pics.size();
            const cv::Mat& b = pics[j].second;
            EXPECT_FALSE(finder.Find(b, window(b), 5.0, x, y, score, angle))
                << pics[i].first << " in " << pics[j].first;
            EXPECT_LT(score, 2.5) << pics[i].first << " in " << pics[j].first;
        }
        FindCase good{"", "", crop, c.angleRange, {6.5, -4.25}, 0.0, 3.0, 0.8, 10, 0.0, 0, 0, 0};
        good.angle = std::min(c.angleRange, 7.0) * (i % 2 ? 1 : -1);
        const cv::Mat scene = MakeScene(a, good);
        const cv::Rect w = window(scene);
        EXPECT_TRUE(finder.Find(scene, w, 5.0, x, y, score, angle)) << pics[i].first;
        EXPECT_GT(score, 60.0) << pics[i].first;
        // A repeating texture (brick) may show the part elsewhere too; then it must say so.
        if (finder.LastUnique()) {
            EXPECT_LE(CornerError(crop, good.shift, good.angle, {x - w.x, y - w.y}, angle), 0.5)
                << pics[i].first << " score " << score << " next " << finder.RunnerUpScore();
        }
    }
}

// clang-format off
const ScoreCase kScoreCases[] = {
    {"Small64Near",        {64, 64},    10,  60},
    {"Medium160x120Near",  {160, 120},  10,  60},
    {"Turning96Whole",     {96, 96},   180,  -1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Photographs, FindShapeScores, ::testing::ValuesIn(kScoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindShape, AngleNeverLeavesTheSearchedRange) {
    INSPECT_SAMPLE_OR_SKIP(gravel, "gravel");
    const cv::Rect crop(176, 176, 160, 160);
    const cv::Point2d ref = Anchor(crop);
    for (const double range : {0.0, 5.0}) {
        FindShape finder;
        ASSERT_TRUE(finder.CreateShape(gravel(crop), 0.0, 0, range, ref.x, ref.y, false, 255,
                                       cv::Mat(), 5.0, 0));
        // The part turned further than the search allows: whatever is reported lies inside.
        for (const double turn : {3.0, 8.0, -12.0}) {
            const cv::Mat scene = TransformImage(gravel, {2.5, -1.5}, ref, turn);
            double x = 0, y = 0, score = 0, angle = 0;
            finder.Find(scene, cv::Rect(126, 126, 260, 260), 0, x, y, score, angle);
            EXPECT_LE(std::abs(angle), range + 1e-9) << "turned " << turn << " score " << score;
        }
    }
}
