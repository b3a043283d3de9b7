#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "inspect/blob.h"
#include "inspect/gray_match.h"
#include "inspect/image_ops.h"
#include "test_support.h"

namespace {

using inspect_test::AddNoise;
using inspect_test::Lighting;

// What the AVX2 pass and the portable one a panel without AVX2 runs flag in the same frame.
std::pair<int, int> MatchOnBothPaths(GrayMatch& model, const cv::Mat& frame, cv::Mat& fast,
                                     cv::Mat& portable) {
    GrayMatch::AllowAvx2(true);
    const int nFast = model.Match(frame, fast);
    GrayMatch::AllowAvx2(false);
    const int nPortable = model.Match(frame, portable);
    GrayMatch::AllowAvx2(true);
    return {nFast, nPortable};
}

// A part crop and ten good-part templates of it, each with its own noise, lighting and a
// sub-pixel shift.
class GrayMatchModel : public ::testing::Test {
protected:
    static constexpr int kW = 250;  // not a multiple of the vector widths: every code path runs
    static constexpr int kH = 180;
    static constexpr int kMargin = 8;
    inline static const cv::Rect kCrop{kMargin, kMargin, kW, kH};

    void SetUp() override {
        m_scene = inspect_test::SyntheticPart({kW + 2 * kMargin, kH + 2 * kMargin}, 5);
        m_part = m_scene(kCrop).clone();
        ASSERT_TRUE(m_match.Create(kW, kH, cv::Mat(), 0));
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(m_match.AddTemp(Frame(i, 0.2 * ((i % 5) - 2), 1.0 + 0.02 * (i % 3 - 1))));
        }
    }

    // The part with noise 3, lighting `gain` and moved by `shift` pixels along x and y.
    cv::Mat Frame(int seed, double shift, double gain) const {
        const cv::Mat moved = MoveImage(m_scene, shift, -shift)(kCrop);
        return AddNoise(Lighting(moved, gain, 0.0), 3.0, static_cast<std::uint64_t>(1000 + seed));
    }

    // A flat spot of the part where a defect is put.
    cv::Point FlatSpot() const {
        cv::Mat grad;
        cv::Laplacian(m_part, grad, CV_16S, 3);
        cv::Mat busy;
        cv::dilate(cv::abs(grad) > 2, busy, cv::Mat(), cv::Point(-1, -1), 6);
        for (int y = 20; y < kH - 20; y += 4) {
            for (int x = 20; x < kW - 20; x += 4) {
                if (!busy.at<uchar>(y, x)) {
                    return {x, y};
                }
            }
        }
        return {kW / 2, kH / 2};
    }

    cv::Mat m_scene;  // the part with some surroundings, so that moved crops have no empty edge
    cv::Mat m_part;
    GrayMatch m_match;
};

TEST_F(GrayMatchModel, CleanFramesRaiseNoPixel) {
    ASSERT_TRUE(m_match.Train(15, 0, 100, 150));
    ASSERT_TRUE(m_match.IsValid());
    cv::Mat diff;
    int flagged = 0;
    for (int i = 0; i < 100; ++i) {
        const double gain = 0.9 + 0.2 * (i % 11) / 10.0;
        const double shift = i % 2 ? 0.5 : -0.5;
        flagged += m_match.Match(Frame(100 + i, shift, gain), diff);
    }
    EXPECT_EQ(flagged, 0);
}

TEST_F(GrayMatchModel, EdgeToleranceAllowsEdgesToMove) {
    // The templates moved by up to 0.4 px; a frame moved a little further stays inside the band
    // only when the band is widened for the measured movement.
    const cv::Mat moved = Frame(50, 0.7, 1.0);
    cv::Mat diff;
    ASSERT_TRUE(m_match.Train(15, 0, 0, 150));
    EXPECT_GT(m_match.Match(moved, diff), 0);
    ASSERT_TRUE(m_match.Train(15, 0, 100, 150));
    EXPECT_EQ(m_match.Match(moved, diff), 0);
    EXPECT_GT(m_match.MeasuredShift(), 0.0);
}

TEST_F(GrayMatchModel, DefectIsFlaggedWhereItIs) {
    const cv::Point spot = FlatSpot();
    const cv::Rect defect(spot.x, spot.y, 5, 5);
    struct Case {
        double contrast;
        double sensitivity;
        double amplify;
        bool flagged;
    };
    // clang-format off
    for (const Case c : {Case{30, 15, 0, true}, Case{-30, 15, 0, true},
                         Case{30, 40, 0, false},   // too faint for a coarse setting...
                         Case{30, 40, 2, true}}) { // ...until amplified
        // clang-format on
        ASSERT_TRUE(m_match.Train(c.sensitivity, c.amplify, 100, 150));
        cv::Mat frame = Frame(7, 0.5, 1.08);
        cv::Mat patch = frame(defect);
        patch.convertTo(patch, CV_8U, 1.0, c.contrast);
        cv::Mat diff;
        const int n = m_match.Match(frame, diff);
        EXPECT_EQ(n > 0, c.flagged) << c.contrast << " at sensitivity " << c.sensitivity
                                    << " amplify " << c.amplify << ": " << n;
        // Nothing is flagged away from the defect.
        cv::Mat outside = diff.clone();
        outside(cv::Rect(defect.x - 2, defect.y - 2, 9, 9)).setTo(0);
        EXPECT_EQ(cv::countNonZero(outside), 0);
    }
}

// A panel without AVX2 runs the portable paths: they flag exactly the pixels the AVX2 ones do,
// on good frames, lighting drift bright enough to clip and frames with defects.
TEST_F(GrayMatchModel, PortablePathsFlagWhatTheAvx2OnesFlag) {
    ASSERT_TRUE(m_match.Train(15, 1, 100, 150));
    const cv::Point spot = FlatSpot();
    struct Case {
        double shift, gain, contrast;
    };
    int flaggedSomewhere = 0;
    for (const Case c : {Case{0.0, 1.0, 0}, Case{0.4, 0.8, 0}, Case{-0.3, 1.35, 0},
                         Case{0.2, 1.6, 0}, Case{0.5, 1.08, 30}, Case{0.1, 1.2, -40}}) {
        cv::Mat frame = Frame(11, c.shift, c.gain);
        if (c.contrast != 0) {
            cv::Mat patch = frame(cv::Rect(spot.x, spot.y, 3, 3));
            patch.convertTo(patch, CV_8U, 1.0, c.contrast);
        }
        cv::Mat fast, portable;
        const auto [nFast, nPortable] = MatchOnBothPaths(m_match, frame, fast, portable);
        EXPECT_EQ(nFast, nPortable) << "gain " << c.gain << " contrast " << c.contrast;
        EXPECT_EQ(nFast, cv::countNonZero(fast)) << "gain " << c.gain;  // judging relies on it
        EXPECT_EQ(cv::countNonZero(fast != portable), 0)
            << "gain " << c.gain << " contrast " << c.contrast;
        flaggedSomewhere += nFast > 0;
    }
    EXPECT_GT(flaggedSomewhere, 0);  // the comparison saw flagged pixels too
}

TEST_F(GrayMatchModel, MaskedOutDefectIsIgnored) {
    const cv::Point spot = FlatSpot();
    cv::Mat mask(kH, kW, CV_8UC1, cv::Scalar(255));
    mask(cv::Rect(spot.x - 5, spot.y - 5, 15, 15)).setTo(0);
    GrayMatch masked;
    ASSERT_TRUE(masked.Create(kW, kH, mask, 2));
    ASSERT_TRUE(masked.AddTemp(Frame(1, 0, 1.0)));
    ASSERT_TRUE(masked.AddTemp(Frame(2, 0.3, 1.0)));
    ASSERT_TRUE(masked.Train(20, 0, 100, 150));
    cv::Mat frame = Frame(3, 0, 1.0);
    frame(cv::Rect(spot.x, spot.y, 5, 5)).setTo(255);
    cv::Mat diff;
    EXPECT_EQ(masked.Match(frame, diff), 0);
}

TEST_F(GrayMatchModel, LifecycleAndSizeChecks) {
    EXPECT_FALSE(m_match.IsValid());
    cv::Mat diff;
    EXPECT_EQ(m_match.Match(m_part, diff), -1);
    EXPECT_FALSE(m_match.AddTemp(cv::Mat(10, 10, CV_8UC1)));
    ASSERT_TRUE(m_match.Train(15, 0, 100, 150));
    EXPECT_EQ(m_match.Match(cv::Mat(10, 10, CV_8UC1), diff), -1);
    m_match.Clear();
    EXPECT_FALSE(m_match.IsValid());
    EXPECT_EQ(m_match.TemplateCount(), 0);
    EXPECT_FALSE(m_match.Train(15, 0, 100, 150));
}

// A template taught under light bright enough to clip a bright plateau says only that the
// plateau was at least that bright: it must not widen the band there so far that a dark spot on
// the plateau passes.
TEST_F(GrayMatchModel, ClippedTemplateDoesNotHideDarkSpotOnBrightArea) {
    cv::Mat scene = m_scene.clone();
    const cv::Rect plateau(kMargin + 60, kMargin + 50, 60, 50);
    scene(plateau).setTo(232);
    auto frame = [&](int seed, double gain) {
        return AddNoise(Lighting(scene(kCrop), gain, 0.0), 3.0, static_cast<std::uint64_t>(seed));
    };
    GrayMatch model;
    ASSERT_TRUE(model.Create(kW, kH, cv::Mat(), 0));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(model.AddTemp(frame(i, 1.0 + 0.02 * (i - 2))));
    }
    ASSERT_TRUE(model.AddTemp(frame(9, 1.3)));  // the plateau clipped at 255
    ASSERT_TRUE(model.Train(15, 0, 100, 150));
    cv::Mat diff;
    EXPECT_EQ(model.Match(frame(20, 1.0), diff), 0);
    cv::Mat spotted = frame(21, 1.0);
    const cv::Rect spot(plateau.x - kMargin + 20, plateau.y - kMargin + 20, 3, 3);
    spotted(spot) -= cv::Scalar(40);
    EXPECT_GE(model.Match(spotted, diff), 5);
    EXPECT_EQ(cv::countNonZero(diff(spot)), 9);
}

// Crops of every width around the vector steps (the last step of a row overlaps the one before)
// and degenerate ones train, stay quiet on a good frame, and flag the same pixels on both paths.
TEST(GrayMatchSizes, NarrowAndOddCropsTrainAndMatchAlike) {
    const cv::Mat scene = inspect_test::SyntheticPart({120, 90}, 3);
    for (const cv::Size size :
         {cv::Size(1, 1), cv::Size(2, 7), cv::Size(3, 3), cv::Size(7, 2), cv::Size(16, 9),
          cv::Size(17, 5), cv::Size(18, 6), cv::Size(19, 7), cv::Size(31, 8), cv::Size(32, 9),
          cv::Size(33, 10), cv::Size(65, 12)}) {
        const cv::Rect crop(40, 30, size.width, size.height);
        GrayMatch model;
        ASSERT_TRUE(model.Create(size.width, size.height, cv::Mat(), 0));
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(model.AddTemp(AddNoise(scene, 2.0, static_cast<std::uint64_t>(i))(crop)));
        }
        ASSERT_TRUE(model.Train(20, 0, 100, 150)) << size;
        cv::Mat good = AddNoise(scene, 2.0, 77)(crop).clone();
        cv::Mat diff;
        EXPECT_EQ(model.Match(good, diff), 0) << size;
        EXPECT_EQ(diff.size(), size);
        // A bright 3 x 3 spot at the right end, where the overlapping last step lands.
        cv::Mat spotted = good.clone();
        const cv::Rect spot(std::max(size.width - 4, 0), std::max(size.height / 2 - 1, 0),
                            std::min(3, size.width), std::min(3, size.height));
        spotted(spot) += cv::Scalar(60);
        cv::Mat fast, portable;
        const auto [nFast, nPortable] = MatchOnBothPaths(model, spotted, fast, portable);
        if (size.width >= 16 && size.height >= 5) {  // else the spot is most of the crop
            EXPECT_GT(nFast, 0) << size;
        }
        EXPECT_EQ(nFast, nPortable) << size;
        EXPECT_EQ(cv::countNonZero(fast != portable), 0) << size;
    }
}

}  // namespace

namespace {

// Photographs at their native contrast: what the difference model sees after alignment (the
// part moved by a small residual and resampled bilinearly), with sensor noise and a lighting
// drift of gain or gamma.
class GrayMatchPhotograph : public ::testing::TestWithParam<const char*> {
protected:
    static constexpr int kSide = 160;
    static constexpr int kArea = 3;  // the engine fails a region above this many opened pixels

    // The aligned view: moved by up to `residual` px, lit by `gain` and `gamma`, noise 3.
    cv::Mat View(const cv::Mat& picture, cv::RNG& rng, double residual, double gain,
                 double gamma) const {
        const cv::Mat moved =
            MoveImage(picture, rng.uniform(-residual, residual), rng.uniform(-residual, residual));
        cv::Mat lut(1, 256, CV_8UC1);
        for (int v = 0; v < 256; ++v) {
            lut.at<uchar>(v) = cv::saturate_cast<uchar>(255.0 * gain * std::pow(v / 255.0, gamma));
        }
        cv::Mat lit;
        cv::LUT(moved(Crop(picture)), lut, lit);
        return AddNoise(lit, 3.0, rng.next());
    }
    // Taught as the engine teaches it: five good views, the first one unmoved, sensitivity 18.
    void Teach(GrayMatch& model, const cv::Mat& picture, cv::RNG& rng) const {
        ASSERT_TRUE(model.Create(kSide, kSide, cv::Mat(), 0));
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(model.AddTemp(View(picture, rng, i == 0 ? 0.0 : 0.5, 1.0, 1.0)));
        }
        ASSERT_TRUE(model.Train(18, 0, 100, 150));
    }
    static cv::Rect Crop(const cv::Mat& picture) {
        return {(picture.cols - kSide) / 2, (picture.rows - kSide) / 2, kSide, kSide};
    }
    // Flagged pixels left after the engine's opening with a 2 x 2 kernel (filter size 2).
    static int Opened(const cv::Mat& diff) {
        cv::Mat open;
        cv::morphologyEx(diff, open, cv::MORPH_OPEN,
                         cv::getStructuringElement(cv::MORPH_ELLIPSE, {2, 2}));
        return cv::countNonZero(open);
    }
};

TEST_P(GrayMatchPhotograph, FindsSmallSpotsAndStaysQuietOnGoodViews) {
    INSPECT_SAMPLE_OR_SKIP(picture, GetParam());
    cv::RNG rng(17);
    GrayMatch model;
    ASSERT_NO_FATAL_FAILURE(Teach(model, picture, rng));
    cv::Mat diff;
    // Good views under light and gain or gamma drift, the bright ones clipped in places.
    for (const double drift : {0.7, 0.85, 1.15, 1.3}) {
        model.Match(View(picture, rng, 0.5, drift, 1.0), diff);
        EXPECT_LE(Opened(diff), kArea) << "gain " << drift;
        model.Match(View(picture, rng, 0.5, 1.0, drift), diff);
        EXPECT_LE(Opened(diff), kArea) << "gamma " << drift;
    }
    // Faults at random places, at the picture's native contrast: an 8 x 8 foreign body of its
    // own flat gray is always found, small spots that change the texture by less than
    // resampling and movement change single pixels in most trials (4 of 20 for the 3 x 3 spot
    // before the window test; the rate table of bench_detect_rates follows the whole engine over
    // many more trials).
    struct Fault {
        int side;
        double contrast;
        bool flat;
        int least;  // of 20
    };
    for (const Fault f :
         {Fault{8, 80, true, 20}, Fault{3, 40, false, 16}, Fault{5, 30, false, 16}}) {
        int found = 0;
        const int trials = 20;
        for (int t = 0; t < trials; ++t) {
            cv::Mat view = View(picture, rng, 0.5, rng.uniform(0.9, 1.1), 1.0);
            const cv::Rect at(rng.uniform(10, kSide - 10 - f.side),
                              rng.uniform(10, kSide - 10 - f.side), f.side, f.side);
            cv::Mat patch = view(at);
            const double mean = cv::mean(patch)[0];
            const double step = mean < 128 ? f.contrast : -f.contrast;
            if (f.flat) {
                patch.setTo(cv::Scalar(mean + step));
            } else {
                patch.convertTo(patch, CV_8U, 1.0, step);
            }
            model.Match(view, diff);
            found += Opened(diff) > kArea;
        }
        EXPECT_GE(found, f.least) << f.side << " x " << f.side << " of contrast " << f.contrast;
    }
}

TEST_P(GrayMatchPhotograph, SpecksSmallerThanTheFilterStaySmall) {
    // Single-pixel specks, even strong ones, must not grow into blobs that a 3 x 3 opening keeps:
    // the filter size is how the operator ignores dust.
    INSPECT_SAMPLE_OR_SKIP(picture, GetParam());
    cv::RNG rng(23);
    GrayMatch model;
    ASSERT_NO_FATAL_FAILURE(Teach(model, picture, rng));
    cv::Mat diff, open;
    const cv::Mat cross = cv::getStructuringElement(cv::MORPH_ELLIPSE, {3, 3});
    auto opened = [&](const cv::Mat& view) {
        model.Match(view, diff);
        cv::morphologyEx(diff, open, cv::MORPH_OPEN, cross);
        return cv::countNonZero(open);
    };
    for (int t = 0; t < 20; ++t) {
        const cv::Mat clean = View(picture, rng, 0.5, 1.0, 1.0);
        cv::Mat view = clean.clone();
        for (int k = 0; k < 3; ++k) {
            uchar& p = view.at<uchar>(rng.uniform(10, kSide - 10), rng.uniform(10, kSide - 10));
            p = p < 128 ? 255 : 0;
        }
        EXPECT_LE(opened(view), opened(clean)) << "trial " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(NativeContrast, GrayMatchPhotograph,
                         ::testing::Values("gravel", "brick", "grass", "camera"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
