/*
 * Checks the SURF matcher in three ways. First, a model taught from one 200×200 crop must score
 * high against the crop itself, small shifts and ±20% lighting, and low against an unrelated
 * picture. This runs for the synthetic part and several sample pictures. Second, a lifecycle test
 * walks Create, AddTemp, Train, Match and Clear, checking refusals and -1 scores outside a trained
 * state. Third, the vector and portable correlation paths, switched by the static AllowAvx, must
 * give identical scores and maps over octaves, keep values, shift ranges and masks.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "inspect/image_ops.h"
#include "inspect/surf.h"
#include "test_support.h"

namespace {

using inspect_test::Lighting;

// `source` is the picture the template is taught from and `unrelated` one that must score low
// against it. Both are names that Crop understands.
struct SurfCase {
    const char* source;
    const char* unrelated;
};

// gtest finds this through argument lookup, so a failing case is printed by its source name rather
// than as raw bytes.
void PrintTo(const SurfCase& c, std::ostream* os) {
    *os << c.source;
}

// Gives a 200×200 gray picture: the synthetic part drawn at that size with seed 17, or the centre
// of a sample picture. For a 512×384 sample the rectangle starts at ((512-200)/2, (384-200)/2) =
// (156, 92). clone() gives the crop its own buffer, apart from the sample's. When SampleImage
// returns empty, so does this, with `why` left as SampleImage filled it.
cv::Mat Crop(const std::string& name, std::string& why) {
    if (name == "synthetic") {
        return inspect_test::SyntheticPart({200, 200}, 17);
    }
    const cv::Mat img = inspect_test::SampleImage(name, why);
    if (img.empty()) {
        return img;
    }
    return img(cv::Rect((img.cols - 200) / 2, (img.rows - 200) / 2, 200, 200)).clone();
}

class SurfSimilarity : public ::testing::TestWithParam<SurfCase> {};

TEST_P(SurfSimilarity, ScoresFollowLikeness) {
    std::string why;
    const cv::Mat part = Crop(GetParam().source, why);
    const cv::Mat other = Crop(GetParam().unrelated, why);
    // Skipping rather than failing keeps the suite usable where the sample pictures are not
    // installed.
    if (part.empty() || other.empty()) {
        GTEST_SKIP() << why;
    }
    SURF surf;
    // An empty Mat as the last argument means no mask, as the masked/unmasked models below also
    // show.
    ASSERT_TRUE(surf.Create(200, 200, cv::Mat()));
    // Octave 1, keep 50 and a minimum score of 80.
    ASSERT_TRUE(surf.AddTemp(part, 1, 50, 80.0f));
    // The first argument is the shift range, kept at 0 here; the other three are 0 in every call
    // in this file.
    ASSERT_TRUE(surf.Train(0, 0, 0, 0));
    ASSERT_TRUE(surf.IsValid());

    struct Probe {
        const char* what;
        cv::Mat crop;
        float low, high;
    };
    // Each probe gives the closed range its score must fall in. Moves of 2 pixels and a gain of
    // 1.2 or 0.8 may cost up to 15 points, while an unrelated crop must stay at or below 30.
    const Probe probes[] = {
        {"identical", part, 95, 100},
        {"shifted right", MoveImage(part, 2, 0), 85, 100},
        {"shifted up-left", MoveImage(part, -2, -2), 85, 100},
        {"20% brighter", Lighting(part, 1.2, 0), 85, 100},
        {"20% darker", Lighting(part, 0.8, 0), 85, 100},
        {"unrelated", other, 0, 30},
    };
    for (const Probe& p : probes) {
        cv::Mat map;
        const float score = surf.Match(p.crop, map);
        EXPECT_GE(score, p.low) << p.what;
        EXPECT_LE(score, p.high) << p.what;
        EXPECT_FALSE(map.empty());
    }
}

// Each source is paired with a picture of another texture. Sources are used as test names below,
// so each appears once.
const SurfCase kSurfCases[] = {
    {"synthetic", "gravel"}, {"brick", "grass"},     {"gravel", "coins"},
    {"grass", "brick"},      {"coins", "synthetic"},
};

INSTANTIATE_TEST_SUITE_P(Pictures, SurfSimilarity, ::testing::ValuesIn(kSurfCases),
                         [](const auto& info) { return std::string(info.param.source); });

TEST(Surf, LifecycleAndMinScore) {
    SURF surf;
    cv::Mat map;
    // Before Create, Match answers -1 instead of a score.
    EXPECT_EQ(surf.Match(cv::Mat(50, 50, CV_8UC1), map), -1.0f);
    ASSERT_TRUE(surf.Create(64, 64, cv::Mat()));
    // Train with no template added is refused.
    EXPECT_FALSE(surf.Train(0, 0, 0, 0));
    // A 10×10 template does not fit the 64×64 working size and is refused.
    EXPECT_FALSE(surf.AddTemp(cv::Mat(10, 10, CV_8UC1), 1, 50, 70.0f));
    const cv::Mat part = inspect_test::SyntheticPart({64, 64}, 3);
    ASSERT_TRUE(surf.AddTemp(part, 1, 50, 70.0f));
    ASSERT_TRUE(surf.AddTemp(part, 0, 100, 60.0f));
    ASSERT_TRUE(surf.Train(0, 0, 0, 0));
    // Templates asking 70 and 60 give a model whose MinScore is the lower of the two, 60.
    EXPECT_FLOAT_EQ(surf.MinScore(), 60.0f);
    EXPECT_GE(surf.Match(part, map), 95.0f);
    // After Clear the model is invalid again and Match is back to -1.
    surf.Clear();
    EXPECT_FALSE(surf.IsValid());
    EXPECT_EQ(surf.Match(part, map), -1.0f);
}

// The vector path of the correlation must give the portable path's scores and maps bit for bit
// (a panel without AVX judges exactly as one with it), at every working resolution and shift
// range, with masks, on good, moved, relit and unrelated crops.
TEST(Surf, VectorPathGivesThePortableScoresExactly) {
    // 97 and 83 are odd, so neither side splits evenly into groups of 2, 4 or 8 elements.
    const cv::Size size(97, 83);
    const cv::Mat part = inspect_test::SyntheticPart(size, 5);
    cv::Mat noisy = part.clone();
    // randn on an 8-bit matrix clamps negative draws to 0. Adding the part then gives the part
    // plus only-brightening noise, saturating at 255.
    cv::randn(noisy, 0, 6);
    noisy += part;
    cv::Mat mask(size, CV_8UC1, cv::Scalar(255));
    // Zeroes a filled disk of radius 17 around (30, 30); the 255 elsewhere keeps the rest in play.
    cv::circle(mask, {30, 30}, 17, cv::Scalar(0), cv::FILLED);
    const cv::Mat crops[] = {part,
                             MoveImage(part, 1.5, -2),
                             MoveImage(part, -3, 4),
                             inspect_test::Lighting(part, 0.7, 20),
                             noisy,
                             inspect_test::SyntheticPart(size, 99)};
    struct Model {
        int octave, keep, maxShift;
        bool masked;
    };
    // The models cover octaves 0 to 3, keep 30 to 100, and shift ranges 0, 3 and 9, with and
    // without the mask.
    const Model models[] = {{0, 50, 0, false}, {1, 50, 0, false}, {2, 100, 0, true},
                            {1, 30, 9, true},  {0, 70, 3, false}, {3, 100, 0, false}};
    for (const Model& m : models) {
        SURF surf;
        ASSERT_TRUE(surf.Create(size.width, size.height, m.masked ? mask : cv::Mat()));
        ASSERT_TRUE(surf.AddTemp(part, m.octave, m.keep, 50.0f));
        ASSERT_TRUE(surf.AddTemp(noisy, m.octave, m.keep, 50.0f));
        ASSERT_TRUE(surf.Train(m.maxShift, 0, 0, 0));
        for (const cv::Mat& crop : crops) {
            cv::Mat vectorMap, portableMap;
            // AllowAvx is static and reaches every SURF object. It is switched back on after each
            // pair.
            SURF::AllowAvx(true);
            const float vector = surf.Match(crop, vectorMap);
            SURF::AllowAvx(false);
            const float portable = surf.Match(crop, portableMap);
            SURF::AllowAvx(true);
            // Plain EXPECT_EQ on floats asks for exact equality, with no tolerance.
            EXPECT_EQ(vector, portable) << "octave " << m.octave << " shift " << m.maxShift;
            ASSERT_EQ(vectorMap.size(), portableMap.size());
            // NORM_INF is the largest absolute element difference; 0 means every map element
            // agrees.
            EXPECT_EQ(cv::norm(vectorMap, portableMap, cv::NORM_INF), 0.0);
        }
    }
}

}  // namespace
