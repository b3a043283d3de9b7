#include "inspect/find_shape.h"
#include "inspect/image_ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <vector>

#include <immintrin.h>
#include <opencv2/imgproc.hpp>

namespace {
thread_local bool tSerialSearch = false;
}  // namespace

SerialSearch::SerialSearch() : m_was(tSerialSearch) {
    tSerialSearch = true;
}

SerialSearch::~SerialSearch() {
    tSerialSearch = m_was;
}

namespace {

constexpr int kMaxLevels = 6;
constexpr int kMinTopSide = 24;        // the part keeps at least this many pixels at the top level
constexpr int kMinTopFeatures = 24;    // ... and at least this many edge points
constexpr int kMinDeepSide = 12;       // deeper levels, for large search areas only, keep this many
constexpr double kCoarseBudget = 2e8;  // coarse point tests (some 40 ms) before going deeper
constexpr int kTopFeatures = 160;      // edge points used by the exhaustive coarse search
constexpr int kScoreFeatures = 600;    // edge points scoring a pose on the finer levels
constexpr int kTopAlignPoints = 600;   // alignment points on the coarse levels
constexpr int kAlignPoints = 2000;     // ... and on the finer ones
constexpr int kCheckPoints = 1000;     // grid points of the dense pose check
constexpr double kChanceFactor = 4.8;
constexpr double kAmbiguous = 0.85;       // a different pose this close to the best: not unique  //
                                          // chance agreement * sqrt(area) / sqrt(2 ln poses)
constexpr int kMaxCandidates = 10;        // poses taken from the coarse search
constexpr int kStripeCandidates = 24;     // poses each search thread keeps before merging
constexpr double kOutsideFraction = 0.2;  // share of the part that may lie outside the window
constexpr float kSceneGradientFloor = 1.0f;  // weaker image gradients have no direction
constexpr double kPi = std::numbers::pi;

// Edge point of the model: offset from the anchor and unit gradient direction.
struct Feature {
    float x, y, gx, gy;
};

// Alignment point: offset from the anchor, template gray value and gradient.
struct AlignPoint {
    float x, y, t, gx, gy;
    float gr;  // derivative of the gray value for a rotation about the anchor
};

// Edge point of the coarse model rotated to one search angle.
struct RotatedFeature {
    int ox, oy;
    float cx, cy;
};

// Coarse model at one search angle.
struct CoarseAngle {
    double phi = 0.0;
    std::vector<RotatedFeature> features;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// Exhaustive-search model of one pyramid level.
struct CoarseModel {
    int level = 0;
    std::vector<CoarseAngle> angles;
    double step = 0.0;  // angle step, radians
    cv::Size patternSize;
    int padX = 0, padY = 0;  // how far the part may reach outside the window
};

// Point of the dense check: offset from the anchor and gradient of the smoothed template.
struct CheckPoint {
    float x, y, gx, gy;
};

struct Level {
    std::vector<Feature> features;
    std::vector<AlignPoint> points;
    std::vector<CheckPoint> checks;  // full resolution only
    double checkEnergy = 0.0;        // sum of the squared template gradients of `checks`
    double radius = 1.0;             // largest distance of an alignment point from the anchor
};

struct Pose {
    double x = 0.0, y = 0.0, phi = 0.0;
    double score = 0.0;
};

// Sobel gradient in gray levels per pixel.
void Gradient(const cv::Mat& img, cv::Mat& gx, cv::Mat& gy) {
    cv::Sobel(img, gx, CV_32F, 1, 0, 3, 1.0 / 8.0, 0.0, cv::BORDER_REPLICATE);
    cv::Sobel(img, gy, CV_32F, 0, 1, 3, 1.0 / 8.0, 0.0, cv::BORDER_REPLICATE);
}

// Pixels usable at a level: inside the mask, one pixel away from its edge and two from the crop
// border, so that gradients there depend on the part alone.
cv::Mat UsableArea(const cv::Mat& valid) {
    cv::Mat inner;
    cv::erode(valid, inner, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    const int b = 2;
    if (inner.cols > 2 * b && inner.rows > 2 * b) {
        inner.rowRange(0, b).setTo(0);
        inner.rowRange(inner.rows - b, inner.rows).setTo(0);
        inner.colRange(0, b).setTo(0);
        inner.colRange(inner.cols - b, inner.cols).setTo(0);
    } else {
        inner.setTo(0);
    }
    return inner;
}

struct Candidate {
    int x, y;
    float mag;
};

// Number of grid cells of size `cell` that hold at least one candidate, from the integral image
// of the candidate map.
int OccupiedCells(const cv::Mat& integral, cv::Size size, int cell) {
    int count = 0;
    for (int y0 = 0; y0 < size.height; y0 += cell) {
        const int y1 = std::min(y0 + cell, size.height);
        const int* top = integral.ptr<int>(y0);
        const int* bottom = integral.ptr<int>(y1);
        for (int x0 = 0; x0 < size.width; x0 += cell) {
            const int x1 = std::min(x0 + cell, size.width);
            count += (bottom[x1] - bottom[x0] - top[x1] + top[x0]) > 0 ? 1 : 0;
        }
    }
    return count;
}

// Keeps at most `target` candidates, strongest first, no two in the same grid cell: the smallest
// cell size (from 2 px) that brings the count under the target, and in each cell its strongest
// candidate (the first in scan order among equals). `cands` arrive in scan order. `buffers` holds
// scratch space reused between calls.
struct SpreadBuffers {
    cv::Mat map, integral;
    std::vector<int> best, colCell, rowCell;
};

template <typename Out, typename Make>
void SpreadSelect(std::vector<Candidate>& cands, int target, cv::Size size, SpreadBuffers& buf,
                  Out& out, Make make) {
    const auto stronger = [](const Candidate& a, const Candidate& b) { return a.mag > b.mag; };
    if (static_cast<int>(cands.size()) <= target) {
        std::stable_sort(cands.begin(), cands.end(), stronger);
        for (const Candidate& c : cands) {
            out.push_back(make(c));
        }
        return;
    }
    buf.map.create(size, CV_8UC1);
    buf.map.setTo(0);
    for (const Candidate& c : cands) {
        buf.map.at<uchar>(c.y, c.x) = 1;
    }
    cv::integral(buf.map, buf.integral, CV_32S);
    // A cell holds at most cell * cell candidates, so smaller cells than that bound cannot reach
    // the target and need no count.
    const double n = static_cast<double>(cands.size());
    int cell = 2;
    while (cell <= 64 && (n > static_cast<double>(cell) * cell * target ||
                          OccupiedCells(buf.integral, size, cell) > target)) {
        ++cell;
    }
    const int gw = (size.width + cell - 1) / cell;
    const int gh = (size.height + cell - 1) / cell;
    buf.best.assign(static_cast<size_t>(gw * gh), -1);
    buf.colCell.resize(static_cast<size_t>(size.width));
    for (int x = 0; x < size.width; ++x) {
        buf.colCell[static_cast<size_t>(x)] = x / cell;
    }
    buf.rowCell.resize(static_cast<size_t>(size.height));
    for (int y = 0; y < size.height; ++y) {
        buf.rowCell[static_cast<size_t>(y)] = (y / cell) * gw;
    }
    for (size_t i = 0; i < cands.size(); ++i) {
        const Candidate& c = cands[i];
        int& b = buf.best[static_cast<size_t>(buf.rowCell[static_cast<size_t>(c.y)] +
                                              buf.colCell[static_cast<size_t>(c.x)])];
        if (b < 0 || c.mag > cands[static_cast<size_t>(b)].mag) {
            b = static_cast<int>(i);
        }
    }
    std::vector<Candidate> kept;
    kept.reserve(static_cast<size_t>(target) + 1);
    for (int b : buf.best) {
        if (b >= 0) {
            kept.push_back(cands[static_cast<size_t>(b)]);
        }
    }
    // Equal strengths keep scan order.
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        return a.mag > b.mag || (a.mag == b.mag && (a.y < b.y || (a.y == b.y && a.x < b.x)));
    });
    for (const Candidate& c : kept) {
        out.push_back(make(c));
    }
}

// Gradient magnitude threshold: the given contrast, or a share of the strong gradients (the 95th
// percentile of the usable area, found through a histogram and an exact selection in its bin).
float EdgeThreshold(const cv::Mat& mag, const cv::Mat& usable, int minContrast,
                    std::vector<float>& values) {
    if (minContrast > 0) {
        return static_cast<float>(minContrast);
    }
    constexpr int kBins = 1024;
    constexpr float kBinScale = 4.0f;          // bins of a quarter gray level per pixel
    std::vector<int> histogram(kBins + 1, 0);  // the last entry counts pixels outside the area
    const auto bin = [](float v) {
        return std::min(kBins - 1, static_cast<int>(std::max(0.0f, v) * kBinScale));
    };
    for (int y = 0; y < mag.rows; ++y) {
        const float* m = mag.ptr<float>(y);
        const uchar* u = usable.ptr<uchar>(y);
        for (int x = 0; x < mag.cols; ++x) {
            ++histogram[static_cast<size_t>(u[x] ? bin(m[x]) : kBins)];
        }
    }
    const size_t total = mag.total() - static_cast<size_t>(histogram[kBins]);
    if (total == 0) {
        return 3.0f;
    }
    const size_t k = total * 95 / 100;
    size_t below = 0;
    int target = 0;
    while (below + static_cast<size_t>(histogram[static_cast<size_t>(target)]) <= k) {
        below += static_cast<size_t>(histogram[static_cast<size_t>(target)]);
        ++target;
    }
    values.clear();
    for (int y = 0; y < mag.rows; ++y) {
        const float* m = mag.ptr<float>(y);
        const uchar* u = usable.ptr<uchar>(y);
        for (int x = 0; x < mag.cols; ++x) {
            if (u[x] && bin(m[x]) == target) {
                values.push_back(m[x]);
            }
        }
    }
    const size_t kk = k - below;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(kk),
                     values.end());
    return std::max(3.0f, 0.15f * values[kk]);
}

// Dense grid of check points over the usable area of the full-resolution template, with the
// gradient of the smoothed template there (flat places included: the image must be flat there
// too).
void BuildChecks(const cv::Mat& smooth, const cv::Mat& usable, cv::Point2f anchor, Level& level) {
    const int count = cv::countNonZero(usable);
    const int stride = std::max(1, static_cast<int>(std::sqrt(count / double(kCheckPoints))));
    level.checks.clear();
    level.checkEnergy = 0.0;
    for (int y = 1; y < usable.rows - 1; y += stride) {
        const uchar* u = usable.ptr<uchar>(y);
        for (int x = 1; x < usable.cols - 1; x += stride) {
            if (!u[x]) {
                continue;
            }
            const float gx = 0.5f * (smooth.at<float>(y, x + 1) - smooth.at<float>(y, x - 1));
            const float gy = 0.5f * (smooth.at<float>(y + 1, x) - smooth.at<float>(y - 1, x));
            level.checks.push_back({x - anchor.x, y - anchor.y, gx, gy});
            level.checkEnergy += gx * gx + gy * gy;
        }
    }
}

// The sum of the four bilinear samples of an 8-bit image half a pixel either side of (x, y),
// as four separate bilinear samples give it; the caller guarantees 0.5 <= x < cols - 1.5 and
// 0.5 <= y < rows - 1.5. The samples read a 3 x 3 block: x - 0.5 is exact and x + 0.5 falls in
// the next column, but rounds where it crosses a power of two, so each keeps its own fraction.
// The middle row's interpolations along x serve the upper and the lower pair.
inline float SmoothedSum(const cv::Mat& img, float x, float y) {
    const float x0 = x - 0.5f, y0 = y - 0.5f;
    const int ix = static_cast<int>(x0);
    const int iy = static_cast<int>(y0);
    const float fx = x0 - static_cast<float>(ix);
    const float fy = y0 - static_cast<float>(iy);
    const float fx1 = (x + 0.5f) - static_cast<float>(ix + 1);
    const float fy1 = (y + 0.5f) - static_cast<float>(iy + 1);
    const size_t step = img.step[0];
    const uchar* p0 = img.data + static_cast<size_t>(iy) * step + ix;
    const uchar* p1 = p0 + step;
    const uchar* p2 = p1 + step;
    const auto across = [](const uchar* p, float f) {
        return p[0] + f * static_cast<float>(p[1] - p[0]);
    };
    const float a0 = across(p0, fx), b0 = across(p0 + 1, fx1);
    const float a1 = across(p1, fx), b1 = across(p1 + 1, fx1);
    const float a2 = across(p2, fx), b2 = across(p2 + 1, fx1);
    return (a0 + fy * (a1 - a0)) + (b0 + fy * (b1 - b0)) + (a1 + fy1 * (a2 - a1)) +
           (b1 + fy1 * (b2 - b1));
}

std::atomic<bool> gAllowAvx2{true};

// p[0] + f (p[1] - p[0]) as the scalar code forms it (the difference taken in integers), for
// the bytes `shift / 8` and the next of eight gathered words.
__attribute__((target("avx2"))) inline __m256 Across(__m256i word, int shift, __m256 f) {
    const __m256i mask = _mm256_set1_epi32(0xFF);
    const __m256i p0 = _mm256_and_si256(_mm256_srli_epi32(word, shift), mask);
    const __m256i p1 = _mm256_and_si256(_mm256_srli_epi32(word, shift + 8), mask);
    return _mm256_add_ps(_mm256_cvtepi32_ps(p0),
                         _mm256_mul_ps(f, _mm256_cvtepi32_ps(_mm256_sub_epi32(p1, p0))));
}

// top + f (bottom - top)
__attribute__((target("avx2"))) inline __m256 Down(__m256 top, __m256 bottom, __m256 f) {
    return _mm256_add_ps(top, _mm256_mul_ps(f, _mm256_sub_ps(bottom, top)));
}

// SmoothedSum at eight points at a time, each lane with the same float operations in the same
// order as the scalar code, so every sample is the same to the bit. Points outside
// [minXY, maxX) x [minXY, maxY) get sample -1 and weight 0; the others sample 0.25 of the sum.
// Returns how many points were done (a tail of fewer than eight, or a group whose words would
// reach past a row's last pixel, is left to the caller).
__attribute__((target("avx2"))) size_t SampleAvx2(const cv::Mat& img, const float* xs,
                                                  const float* ys, size_t n, float tx, float ty,
                                                  float fc, float fs, float minXY, float maxX,
                                                  float maxY, float* samples, float* weights) {
    const auto* base = reinterpret_cast<const int*>(img.data);
    const int step = static_cast<int>(img.step[0]);
    const __m256 vtx = _mm256_set1_ps(tx), vty = _mm256_set1_ps(ty);
    const __m256 vfc = _mm256_set1_ps(fc), vfs = _mm256_set1_ps(fs);
    const __m256 lo = _mm256_set1_ps(minXY), hiX = _mm256_set1_ps(maxX), hiY = _mm256_set1_ps(maxY);
    const __m256 half = _mm256_set1_ps(0.5f), quarter = _mm256_set1_ps(0.25f);
    const __m256i one = _mm256_set1_epi32(1), vstep = _mm256_set1_epi32(step);
    // a word read from column ix reaches ix + 3
    const __m256i lastStart = _mm256_set1_epi32(img.cols - 4);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 px = _mm256_loadu_ps(xs + i), py = _mm256_loadu_ps(ys + i);
        const __m256 qx =
            _mm256_sub_ps(_mm256_add_ps(vtx, _mm256_mul_ps(vfc, px)), _mm256_mul_ps(vfs, py));
        const __m256 qy =
            _mm256_add_ps(_mm256_add_ps(vty, _mm256_mul_ps(vfs, px)), _mm256_mul_ps(vfc, py));
        const __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(qx, lo, _CMP_GE_OQ), _mm256_cmp_ps(qy, lo, _CMP_GE_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(qx, hiX, _CMP_LT_OQ), _mm256_cmp_ps(qy, hiY, _CMP_LT_OQ)));
        // points outside are sampled at the corner, and dropped
        const __m256 x = _mm256_blendv_ps(lo, qx, inside), y = _mm256_blendv_ps(lo, qy, inside);
        const __m256 x0 = _mm256_sub_ps(x, half), y0 = _mm256_sub_ps(y, half);
        const __m256i ix = _mm256_cvttps_epi32(x0), iy = _mm256_cvttps_epi32(y0);
        if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(ix, lastStart)) != 0)
            break;
        const __m256 fx = _mm256_sub_ps(x0, _mm256_cvtepi32_ps(ix));
        const __m256 fy = _mm256_sub_ps(y0, _mm256_cvtepi32_ps(iy));
        const __m256 fx1 =
            _mm256_sub_ps(_mm256_add_ps(x, half), _mm256_cvtepi32_ps(_mm256_add_epi32(ix, one)));
        const __m256 fy1 =
            _mm256_sub_ps(_mm256_add_ps(y, half), _mm256_cvtepi32_ps(_mm256_add_epi32(iy, one)));
        const __m256i at0 = _mm256_add_epi32(_mm256_mullo_epi32(iy, vstep), ix);
        const __m256i at1 = _mm256_add_epi32(at0, vstep);
        const __m256i at2 = _mm256_add_epi32(at1, vstep);
        const __m256i w0 = _mm256_i32gather_epi32(base, at0, 1);
        const __m256i w1 = _mm256_i32gather_epi32(base, at1, 1);
        const __m256i w2 = _mm256_i32gather_epi32(base, at2, 1);
        const __m256 a0 = Across(w0, 0, fx), b0 = Across(w0, 8, fx1);
        const __m256 a1 = Across(w1, 0, fx), b1 = Across(w1, 8, fx1);
        const __m256 a2 = Across(w2, 0, fx), b2 = Across(w2, 8, fx1);
        const __m256 sum = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(Down(a0, a1, fy), Down(b0, b1, fy)), Down(a1, a2, fy1)),
            Down(b1, b2, fy1));
        const __m256 v =
            _mm256_blendv_ps(_mm256_set1_ps(-1.0f), _mm256_mul_ps(quarter, sum), inside);
        _mm256_storeu_ps(samples + i, v);
        const __m256 w = _mm256_loadu_ps(weights + i);
        _mm256_storeu_ps(weights + i, _mm256_and_ps(w, inside));
    }
    return i;
}

double WrapAngle(double a) {
    while (a > kPi) {
        a -= 2 * kPi;
    }
    while (a <= -kPi) {
        a += 2 * kPi;
    }
    return a;
}

}  // namespace

struct FindShape::Impl {
    // Model.
    std::vector<Level> levels;
    std::vector<CoarseModel> coarseModels;  // from the usual top level to the deepest one
    cv::Point2d anchor;                     // crop pixel (w/2, h/2)
    cv::Point2d reference;
    double leastMatch = 60.0;
    double angleRange = 0.0;
    cv::Size patternSize;
    double usableArea = 0.0;  // pixels of the full-resolution model area
    bool ignorePolarity = false;

    // Buffers reused by Find.
    std::vector<cv::Mat> pyramid;
    const CoarseModel* coarse = nullptr;  // the model chosen for the current search
    cv::Mat topGx, topGy, unitX, unitY;
    struct Stripe {
        std::vector<float> scores;
        std::vector<Pose> found;
    };
    std::vector<Stripe> stripes;
    std::vector<Pose> merged;
    std::vector<float> samples, weights, residuals, scratch, xs, ys;
    cv::Point2d lastPosition;
    double runnerUp = 0.0;  // best score of a clearly different pose at the last Find
    double lastScore = 0.0;

    bool Build(const cv::Mat& pattern, double angleStep, int numLevels, const cv::Mat& valid,
               int minContrast);
    void BuildCoarse(int level, cv::Size size, double angleStep);
    const CoarseModel& ChooseCoarse(cv::Size window) const;
    bool Run(const cv::Mat& window, cv::Point offset, double least, Pose& best);
    void PrepareTop();
    void CoarseSearch(double floorScore);
    void SearchStripe(int stripe, int count, double floorScore);
    bool Align(int level, Pose& pose, int maxIter);
    double Score(int level, const Pose& pose) const;
    double Check(const Pose& pose) const;
    bool Distinct(const Pose& a, const Pose& b, int level) const;
    double Chance(cv::Size window) const;
};

bool FindShape::Impl::Build(const cv::Mat& pattern, double angleStep, int numLevels,
                            const cv::Mat& valid, int minContrast) {
    anchor = cv::Point2d(pattern.cols / 2, pattern.rows / 2);

    std::vector<cv::Mat> imgs{pattern};
    std::vector<cv::Mat> masks{valid};
    const int wanted = numLevels > 0 ? std::min(numLevels, kMaxLevels) : kMaxLevels;
    while (static_cast<int>(imgs.size()) < wanted) {
        const cv::Mat& last = imgs.back();
        if (std::min(last.cols, last.rows) / 2 < (numLevels > 0 ? 8 : kMinDeepSide)) {
            break;
        }
        cv::Mat down;
        PyrDown(last, down);
        cv::Mat m;
        PyrDown(masks.back(), m);
        cv::threshold(m, m, 254, 255, cv::THRESH_BINARY);
        imgs.push_back(down);
        masks.push_back(m);
    }

    // The usual top level keeps the part at least kMinTopSide pixels; deeper ones serve searches of
    // large areas only.
    size_t usualTop = 0;
    while (usualTop + 1 < imgs.size() &&
           (numLevels > 0 ||
            std::min(imgs[usualTop + 1].cols, imgs[usualTop + 1].rows) >= kMinTopSide)) {
        ++usualTop;
    }
    levels.clear();
    std::vector<Candidate> edges;
    std::vector<Candidate> strong;
    std::vector<float> values;
    SpreadBuffers spread;
    for (size_t l = 0; l < imgs.size(); ++l) {
        const double scale = 1.0 / static_cast<double>(1 << l);
        const cv::Point2f a(static_cast<float>(anchor.x * scale),
                            static_cast<float>(anchor.y * scale));
        cv::Mat gx, gy, mag;
        Gradient(imgs[l], gx, gy);
        // Alignment compares binomially smoothed gray values (see Align).
        cv::Mat smooth;
        const cv::Matx13f binomial(0.25f, 0.5f, 0.25f);
        cv::sepFilter2D(imgs[l], smooth, CV_32F, binomial, binomial, cv::Point(-1, -1), 0.0,
                        cv::BORDER_REPLICATE);
        cv::magnitude(gx, gy, mag);
        const cv::Mat usable = UsableArea(masks[l]);
        const float thr = EdgeThreshold(mag, usable, minContrast, values);

        edges.clear();
        strong.clear();
        for (int y = 1; y < mag.rows - 1; ++y) {
            const float* m = mag.ptr<float>(y);
            const float* dx = gx.ptr<float>(y);
            const float* dy = gy.ptr<float>(y);
            const uchar* u = usable.ptr<uchar>(y);
            for (int x = 1; x < mag.cols - 1; ++x) {
                if (!u[x] || m[x] < thr) {
                    continue;
                }
                strong.push_back({x, y, m[x]});
                // Thin edges: keep local maxima across the edge.
                const float ax = std::abs(dx[x]);
                const float ay = std::abs(dy[x]);
                int sx = 0, sy = 0;
                if (ax > 2.414f * ay) {
                    sx = 1;
                } else if (ay > 2.414f * ax) {
                    sy = 1;
                } else {
                    sx = 1;
                    sy = (dx[x] > 0) == (dy[x] > 0) ? 1 : -1;
                }
                const float m1 = mag.at<float>(y + sy, x + sx);
                const float m2 = mag.at<float>(y - sy, x - sx);
                if (m[x] >= m1 && m[x] >= m2) {
                    edges.push_back({x, y, m[x]});
                }
            }
        }
        Level level;
        const bool top = l >= usualTop;
        SpreadSelect(edges, top ? kTopFeatures : kScoreFeatures, mag.size(), spread, level.features,
                     [&](const Candidate& c) {
                         const float n = c.mag;
                         return Feature{c.x - a.x, c.y - a.y, gx.at<float>(c.y, c.x) / n,
                                        gy.at<float>(c.y, c.x) / n};
                     });
        SpreadSelect(
            strong, top ? kTopAlignPoints : kAlignPoints, mag.size(), spread, level.points,
            [&](const Candidate& c) {
                const float px = c.x - a.x;
                const float py = c.y - a.y;
                const float dx =
                    0.5f * (smooth.at<float>(c.y, c.x + 1) - smooth.at<float>(c.y, c.x - 1));
                const float dy =
                    0.5f * (smooth.at<float>(c.y + 1, c.x) - smooth.at<float>(c.y - 1, c.x));
                return AlignPoint{px, py, smooth.at<float>(c.y, c.x), dx, dy, -dx * py + dy * px};
            });
        if (static_cast<int>(level.features.size()) < kMinTopFeatures || level.points.size() < 16) {
            break;
        }
        if (l == 0) {
            BuildChecks(smooth, usable, a, level);
            usableArea = cv::countNonZero(usable);
            patternSize = pattern.size();
        }
        levels.push_back(std::move(level));
    }
    if (levels.empty()) {
        return false;
    }
    coarseModels.clear();
    for (size_t l = std::min(usualTop, levels.size() - 1); l < levels.size(); ++l) {
        BuildCoarse(static_cast<int>(l), imgs[l].size(), angleStep);
    }
    return true;
}

const CoarseModel& FindShape::Impl::ChooseCoarse(cv::Size window) const {
    for (const CoarseModel& m : coarseModels) {
        const double scale = 1.0 / static_cast<double>(1 << m.level);
        const double nx = std::max(1.0, window.width * scale + 2 * m.padX - m.patternSize.width);
        const double ny = std::max(1.0, window.height * scale + 2 * m.padY - m.patternSize.height);
        const double work =
            nx * ny * static_cast<double>(m.angles.size()) *
            static_cast<double>(levels[static_cast<size_t>(m.level)].features.size());
        if (work <= kCoarseBudget) {
            return m;
        }
    }
    return coarseModels.back();
}

void FindShape::Impl::BuildCoarse(int level, cv::Size size, double angleStep) {
    const Level& top = levels[static_cast<size_t>(level)];
    CoarseModel model;
    model.level = level;
    model.patternSize = size;
    double& topStep = model.step;
    double radius = 1.0;
    for (const Feature& f : top.features) {
        radius = std::max(radius, static_cast<double>(std::hypot(f.x, f.y)));
    }
    topStep = angleStep > 0.0 ? angleStep * kPi / 180.0 : 1.0 / radius;
    const double range = angleRange * kPi / 180.0;
    std::vector<double> angles;
    if (range <= 0.0) {
        angles.push_back(0.0);
    } else if (range >= kPi - 1e-9) {
        const int n = static_cast<int>(std::ceil(2 * kPi / topStep));
        topStep = 2 * kPi / n;
        for (int i = 0; i < n; ++i) {
            angles.push_back(-kPi + i * topStep);
        }
    } else {
        const int n = static_cast<int>(std::ceil(2 * range / topStep));
        topStep = 2 * range / n;
        for (int i = 0; i <= n; ++i) {
            angles.push_back(-range + i * topStep);
        }
    }
    std::vector<CoarseAngle>& coarse = model.angles;
    coarse.reserve(angles.size());
    for (double phi : angles) {
        CoarseAngle ca;
        ca.phi = phi;
        const double c = std::cos(phi);
        const double s = std::sin(phi);
        ca.minX = ca.minY = 1 << 20;
        ca.maxX = ca.maxY = -(1 << 20);
        for (const Feature& f : top.features) {
            RotatedFeature r;
            r.ox = static_cast<int>(std::lround(c * f.x - s * f.y));
            r.oy = static_cast<int>(std::lround(s * f.x + c * f.y));
            r.cx = static_cast<float>(c * f.gx - s * f.gy);
            r.cy = static_cast<float>(s * f.gx + c * f.gy);
            ca.minX = std::min(ca.minX, r.ox);
            ca.maxX = std::max(ca.maxX, r.ox);
            ca.minY = std::min(ca.minY, r.oy);
            ca.maxY = std::max(ca.maxY, r.oy);
            ca.features.push_back(r);
        }
        // Rows of the image planes are walked in order.
        std::sort(ca.features.begin(), ca.features.end(),
                  [](const RotatedFeature& a, const RotatedFeature& b) {
                      return a.oy != b.oy ? a.oy < b.oy : a.ox < b.ox;
                  });
        coarse.push_back(std::move(ca));
    }
    model.padX = static_cast<int>(std::ceil(kOutsideFraction * size.width)) + 2;
    model.padY = static_cast<int>(std::ceil(kOutsideFraction * size.height)) + 2;
    coarseModels.push_back(std::move(model));
}

void FindShape::Impl::PrepareTop() {
    const cv::Mat& img = pyramid[static_cast<size_t>(coarse->level)];
    const int padX = coarse->padX;
    const int padY = coarse->padY;
    Gradient(img, topGx, topGy);
    const cv::Size padded(img.cols + 2 * padX, img.rows + 2 * padY);
    if (unitX.size() != padded) {
        unitX.create(padded, CV_32F);
        unitY.create(padded, CV_32F);
        unitX.setTo(0);
        unitY.setTo(0);
    }
    for (int y = 0; y < img.rows; ++y) {
        const float* gx = topGx.ptr<float>(y);
        const float* gy = topGy.ptr<float>(y);
        float* ux = unitX.ptr<float>(y + padY) + padX;
        float* uy = unitY.ptr<float>(y + padY) + padX;
        for (int x = 0; x < img.cols; ++x) {
            const float m2 = gx[x] * gx[x] + gy[x] * gy[x];
            const float inv =
                m2 >= kSceneGradientFloor * kSceneGradientFloor ? 1.0f / std::sqrt(m2) : 0.0f;
            ux[x] = gx[x] * inv;
            uy[x] = gy[x] * inv;
        }
    }
}

void FindShape::Impl::SearchStripe(int stripe, int count, double floorScore) {
    Stripe& st = stripes[static_cast<size_t>(stripe)];
    st.found.clear();
    const cv::Mat& img = pyramid[static_cast<size_t>(coarse->level)];
    const int padX = coarse->padX;
    const int padY = coarse->padY;
    const int tolX = padX - 2;
    const int tolY = padY - 2;
    const int n = static_cast<int>(coarse->angles.size());
    for (int k = stripe; k < n; k += count) {
        const CoarseAngle& ca = coarse->angles[static_cast<size_t>(k)];
        const int x0 = -ca.minX - tolX;
        const int x1 = img.cols - 1 - ca.maxX + tolX;
        const int y0 = -ca.minY - tolY;
        const int y1 = img.rows - 1 - ca.maxY + tolY;
        const int nx = x1 - x0 + 1;
        const int ny = y1 - y0 + 1;
        if (nx <= 0 || ny <= 0) {
            continue;
        }
        st.scores.assign(static_cast<size_t>(nx * ny), 0.0f);
        float* scores = st.scores.data();
        for (const RotatedFeature& f : ca.features) {
            const float cx = f.cx;
            const float cy = f.cy;
            for (int yy = 0; yy < ny; ++yy) {
                const int row = padY + y0 + yy + f.oy;
                const int col = padX + x0 + f.ox;
                const float* __restrict ux = unitX.ptr<float>(row) + col;
                const float* __restrict uy = unitY.ptr<float>(row) + col;
                float* __restrict acc = scores + yy * nx;
                if (ignorePolarity) {
                    for (int xx = 0; xx < nx; ++xx) {
                        acc[xx] += std::abs(ux[xx] * cx + uy[xx] * cy);
                    }
                } else {
                    for (int xx = 0; xx < nx; ++xx) {
                        acc[xx] += ux[xx] * cx + uy[xx] * cy;
                    }
                }
            }
        }
        const float norm = 1.0f / static_cast<float>(ca.features.size());
        const float floorSum = static_cast<float>(floorScore) / norm;
        for (int yy = 0; yy < ny; ++yy) {
            for (int xx = 0; xx < nx; ++xx) {
                const float v = scores[yy * nx + xx];
                if (v < floorSum) {
                    continue;
                }
                bool peak = true;
                for (int dy = -1; dy <= 1 && peak; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int qx = xx + dx;
                        const int qy = yy + dy;
                        if ((dx == 0 && dy == 0) || qx < 0 || qy < 0 || qx >= nx || qy >= ny) {
                            continue;
                        }
                        const float w = scores[qy * nx + qx];
                        // Ties go to the first in scan order.
                        if (w > v || (w == v && (dy < 0 || (dy == 0 && dx < 0)))) {
                            peak = false;
                            break;
                        }
                    }
                }
                if (!peak) {
                    continue;
                }
                const Pose p{static_cast<double>(x0 + xx), static_cast<double>(y0 + yy), ca.phi,
                             v * norm};
                if (static_cast<int>(st.found.size()) < kStripeCandidates) {
                    st.found.push_back(p);
                } else {
                    auto worst = std::min_element(
                        st.found.begin(), st.found.end(),
                        [](const Pose& a, const Pose& b) { return a.score < b.score; });
                    if (worst->score < p.score) {
                        *worst = p;
                    }
                }
            }
        }
    }
}

void FindShape::Impl::CoarseSearch(double floorScore) {
    const int n = static_cast<int>(coarse->angles.size());
    const int count = std::max(1, std::min(n, cv::getNumThreads()));
    if (static_cast<int>(stripes.size()) < count) {
        stripes.resize(static_cast<size_t>(count));
        for (Stripe& s : stripes) {
            s.found.reserve(kStripeCandidates);
        }
    }
    if (count == 1) {
        SearchStripe(0, 1, floorScore);
    } else if (tSerialSearch) {
        for (int i = 0; i < count; ++i) {
            SearchStripe(i, count, floorScore);
        }
    } else {
        cv::parallel_for_(
            cv::Range(0, count),
            [&](const cv::Range& r) {
                for (int i = r.start; i < r.end; ++i) {
                    SearchStripe(i, count, floorScore);
                }
            },
            count);
    }
    merged.clear();
    for (int i = 0; i < count; ++i) {
        const Stripe& s = stripes[static_cast<size_t>(i)];
        merged.insert(merged.end(), s.found.begin(), s.found.end());
    }
    std::sort(merged.begin(), merged.end(),
              [](const Pose& a, const Pose& b) { return a.score > b.score; });
    // Suppress poses close in place and angle to a better one.
    // Small models at deep levels are less distinctive: keep more of them.
    const size_t most =
        coarse->level == coarseModels.front().level ? kMaxCandidates : 2 * kMaxCandidates;
    const double topStep = coarse->step;
    size_t kept = 0;
    for (size_t i = 0; i < merged.size() && kept < most; ++i) {
        bool close = false;
        for (size_t j = 0; j < kept && !close; ++j) {
            close = std::abs(merged[i].x - merged[j].x) <= 2.0 &&
                    std::abs(merged[i].y - merged[j].y) <= 2.0 &&
                    std::abs(WrapAngle(merged[i].phi - merged[j].phi)) <= 2.5 * topStep;
        }
        if (!close) {
            merged[kept++] = merged[i];
        }
    }
    merged.resize(kept);
}

bool FindShape::Impl::Align(int level, Pose& pose, int maxIter) {
    const cv::Mat& img = pyramid[static_cast<size_t>(level)];
    const Level& lv = levels[static_cast<size_t>(level)];
    const std::vector<AlignPoint>& pts = lv.points;
    const size_t n = pts.size();
    samples.resize(n);
    weights.assign(n, 1.0f);
    residuals.resize(n);
    xs.resize(n);
    ys.resize(n);
    for (size_t i = 0; i < n; ++i) {
        xs[i] = pts[i].x;
        ys[i] = pts[i].y;
    }
    // Samples are means of four bilinear samples half a pixel apart: the image smoothed by the
    // binomial kernel the template was smoothed with, which keeps interpolation blur small.
    const float minXY = 0.5f;
    const float maxX = static_cast<float>(img.cols) - 1.5f - 1e-3f;
    const float maxY = static_cast<float>(img.rows) - 1.5f - 1e-3f;
    // Stop once no point moves more than this (pixels of this level).
    const double settled = level == 0 ? 1e-3 : 1e-2;
    // The robust scale is estimated on about this many residuals.
    const size_t scaleStride = std::max<size_t>(1, n / 256);
    // Turns stay within the searched range; without a range the angle does not move at all.
    const double limit = angleRange * kPi / 180.0;
    const bool limitAngle = angleRange < 180.0;
    const bool angleFixed = angleRange <= 0.0;
    if (limitAngle) {
        pose.phi = std::clamp(pose.phi, -limit, limit);
    }
    for (int it = 0; it < maxIter; ++it) {
        const float fc = static_cast<float>(std::cos(pose.phi));
        const float fs = static_cast<float>(std::sin(pose.phi));
        const float tx = static_cast<float>(pose.x);
        const float ty = static_cast<float>(pose.y);
        // the samples first (points off the picture: -1, and weight 0), then their sums
        size_t i0 = 0;
        if (CpuHasAvx2() && gAllowAvx2 && img.cols >= 4) {
            i0 = SampleAvx2(img, xs.data(), ys.data(), n, tx, ty, fc, fs, minXY, maxX, maxY,
                            samples.data(), weights.data());
        }
        for (size_t i = i0; i < n; ++i) {
            const AlignPoint& p = pts[i];
            const float qx = tx + fc * p.x - fs * p.y;
            const float qy = ty + fs * p.x + fc * p.y;
            if (qx < minXY || qy < minXY || qx >= maxX || qy >= maxY) {
                weights[i] = 0.0f;
                samples[i] = -1.0f;
            } else {
                samples[i] = 0.25f * SmoothedSum(img, qx, qy);
            }
        }
        double sw = 0, st = 0, sv = 0, stt = 0, stv = 0;
        size_t valid = 0;
        for (size_t i = 0; i < n; ++i) {
            const AlignPoint& p = pts[i];
            const float v = samples[i];
            if (v < 0.0f) {
                continue;
            }
            const float w = weights[i];
            sw += w;
            st += w * p.t;
            sv += w * v;
            stt += w * p.t * p.t;
            stv += w * p.t * v;
            ++valid;
        }
        if (valid < n / 4 || sw <= 0.0) {
            return false;
        }
        // Gain and offset between template and image: v = alpha * t + beta.
        const double mt = st / sw;
        const double mv = sv / sw;
        const double vt = stt / sw - mt * mt;
        const double alpha = vt > 1e-9 ? (stv / sw - mt * mv) / vt : 0.0;
        if (ignorePolarity ? std::abs(alpha) < 0.05 : alpha < 0.05) {
            return false;
        }
        const float ia = static_cast<float>(1.0 / alpha);
        const float fb = static_cast<float>(mv - alpha * mt);
        scratch.clear();
        for (size_t i = 0; i < n; ++i) {
            residuals[i] = (samples[i] - fb) * ia - pts[i].t;
            if (i % scaleStride == 0 && samples[i] >= 0.0f && (weights[i] > 0.0f || it == 0)) {
                scratch.push_back(std::abs(residuals[i]));
            }
        }
        if (scratch.empty()) {
            return false;
        }
        const size_t mid = scratch.size() / 2;
        std::nth_element(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(mid),
                         scratch.end());
        // Tukey weights: points far off the fit (occlusion, clutter) drop out.
        const float cut = std::max(4.685f * 1.4826f * scratch[mid], 8.0f);
        const float invCut2 = 1.0f / (cut * cut);
        double h00 = 0, h01 = 0, h02 = 0, h11 = 0, h12 = 0, h22 = 0, b0 = 0, b1 = 0, b2 = 0;
        for (size_t i = 0; i < n; ++i) {
            if (samples[i] < 0.0f) {
                continue;
            }
            const float e = residuals[i];
            const float u = e * e * invCut2;
            const float w = u < 1.0f ? (1.0f - u) * (1.0f - u) : 0.0f;
            weights[i] = w;
            const AlignPoint& p = pts[i];
            const float wgx = w * p.gx;
            const float wgy = w * p.gy;
            const float wgr = w * p.gr;
            h00 += wgx * p.gx;
            h01 += wgx * p.gy;
            h02 += wgx * p.gr;
            h11 += wgy * p.gy;
            h12 += wgy * p.gr;
            h22 += wgr * p.gr;
            b0 += wgx * e;
            b1 += wgy * e;
            b2 += wgr * e;
        }
        cv::Vec3d d;
        if (angleFixed) {
            // No turn searched: only the position moves.
            const cv::Matx22d h(h00, h01, h01, h11);
            cv::Vec2d d2;
            if (!cv::solve(h, cv::Vec2d(b0, b1), d2, cv::DECOMP_CHOLESKY)) {
                return false;
            }
            d = cv::Vec3d(d2[0], d2[1], 0.0);
        } else {
            const cv::Matx33d h(h00, h01, h02, h01, h11, h12, h02, h12, h22);
            if (!cv::solve(h, cv::Vec3d(b0, b1, b2), d, cv::DECOMP_CHOLESKY)) {
                return false;
            }
        }
        // Inverse compositional update of the rigid warp; a turn beyond the searched range
        // stops at its edge.
        pose.phi -= d[2];
        if (limitAngle) {
            pose.phi = std::clamp(pose.phi, -limit, limit);
        }
        const double c2 = std::cos(pose.phi);
        const double s2 = std::sin(pose.phi);
        pose.x -= c2 * d[0] - s2 * d[1];
        pose.y -= s2 * d[0] + c2 * d[1];
        if (std::hypot(d[0], d[1]) + std::abs(d[2]) * lv.radius < settled) {
            break;
        }
    }
    return true;
}

double FindShape::Impl::Score(int level, const Pose& pose) const {
    const cv::Mat& img = pyramid[static_cast<size_t>(level)];
    const std::vector<Feature>& fs = levels[static_cast<size_t>(level)].features;
    const double c = std::cos(pose.phi);
    const double s = std::sin(pose.phi);
    const size_t step = img.step[0];
    double sum = 0.0;
    for (const Feature& f : fs) {
        const double qx = pose.x + c * f.x - s * f.y;
        const double qy = pose.y + s * f.x + c * f.y;
        const int ix = static_cast<int>(std::lround(qx));
        const int iy = static_cast<int>(std::lround(qy));
        if (ix < 1 || iy < 1 || ix >= img.cols - 1 || iy >= img.rows - 1) {
            continue;
        }
        const uchar* p = img.ptr<uchar>(iy) + ix;
        const uchar* u = p - step;
        const uchar* d = p + step;
        const float gx = static_cast<float>((u[1] - u[-1]) + 2 * (p[1] - p[-1]) + (d[1] - d[-1]));
        const float gy = static_cast<float>((d[-1] - u[-1]) + 2 * (d[0] - u[0]) + (d[1] - u[1]));
        const float m = std::sqrt(gx * gx + gy * gy) / 8.0f;
        if (m < kSceneGradientFloor) {
            continue;
        }
        const double dx = c * f.gx - s * f.gy;
        const double dy = s * f.gx + c * f.gy;
        const double dot = (gx * dx + gy * dy) / (8.0 * m);
        sum += ignorePolarity ? std::abs(dot) : dot;
    }
    return fs.empty() ? 0.0 : sum / static_cast<double>(fs.size());
}

double FindShape::Impl::Check(const Pose& pose) const {
    const Level& lv = levels.front();
    const cv::Mat& img = pyramid.front();
    if (lv.checks.empty() || lv.checkEnergy <= 0.0) {
        return 0.0;
    }
    const float c = static_cast<float>(std::cos(pose.phi));
    const float s = static_cast<float>(std::sin(pose.phi));
    const float tx = static_cast<float>(pose.x);
    const float ty = static_cast<float>(pose.y);
    const float minXY = 1.5f;
    const float maxX = static_cast<float>(img.cols) - 2.5f - 1e-3f;
    const float maxY = static_cast<float>(img.rows) - 2.5f - 1e-3f;
    double dot = 0.0, energy = 0.0;
    for (const CheckPoint& p : lv.checks) {
        const float qx = tx + c * p.x - s * p.y;
        const float qy = ty + s * p.x + c * p.y;
        if (qx < minXY || qy < minXY || qx >= maxX || qy >= maxY) {
            continue;
        }
        // Image gradient along the template's axes, by central differences of the smoothed
        // image as Align samples it (times four).
        const float ix =
            0.125f * (SmoothedSum(img, qx + c, qy + s) - SmoothedSum(img, qx - c, qy - s));
        const float iy =
            0.125f * (SmoothedSum(img, qx - s, qy + c) - SmoothedSum(img, qx + s, qy - c));
        dot += ix * p.gx + iy * p.gy;
        energy += ix * ix + iy * iy;
    }
    if (energy <= 0.0) {
        return 0.0;
    }
    const double r = dot / std::sqrt(energy * lv.checkEnergy);
    return ignorePolarity ? std::abs(r) : r;
}

bool FindShape::Impl::Run(const cv::Mat& window, cv::Point offset, double least, Pose& best) {
    best = Pose{};
    runnerUp = 0.0;
    coarse = &ChooseCoarse(window.size());
    const int nLevels = coarse->level + 1;
    pyramid.resize(static_cast<size_t>(nLevels));
    pyramid[0] = window;
    for (int l = 1; l < nLevels; ++l) {
        const cv::Mat& prev = pyramid[static_cast<size_t>(l - 1)];
        if (prev.cols < 4 || prev.rows < 4) {
            return false;
        }
        PyrDown(prev, pyramid[static_cast<size_t>(l)]);
    }
    PrepareTop();
    const double floorScore = std::max(0.15, 0.5 * least / 100.0);
    CoarseSearch(floorScore);
    if (merged.empty()) {
        return false;
    }
    const int top = nLevels - 1;
    for (int l = top; l >= 0; --l) {
        double bestScore = -1.0;
        for (Pose& p : merged) {
            if (l != top) {
                p.x *= 2.0;
                p.y *= 2.0;
            }
            if (!Align(l, p, l == 0 ? 30 : (l == top ? 6 : 8))) {
                p.score = -1.0;
                continue;
            }
            p.score = Score(l, p);
            bestScore = std::max(bestScore, p.score);
        }
        // Drop candidates clearly worse than the best one at this level, and narrow the field
        // towards full resolution where alignment costs most.
        const double keep = std::max(0.7 * bestScore, l == 0 ? -1.0 : 0.5 * floorScore);
        std::erase_if(merged, [&](const Pose& p) { return p.score < keep || p.score < 0.0; });
        if (merged.empty()) {
            return false;
        }
        std::sort(merged.begin(), merged.end(),
                  [](const Pose& a, const Pose& b) { return a.score > b.score; });
        // Candidates that converged onto the same pose count once.
        size_t kept = 0;
        for (size_t i = 0; i < merged.size(); ++i) {
            bool twin = false;
            for (size_t j = 0; j < kept && !twin; ++j) {
                twin = std::hypot(merged[i].x - merged[j].x, merged[i].y - merged[j].y) < 1.0 &&
                       std::abs(WrapAngle(merged[i].phi - merged[j].phi)) < 0.01;
            }
            if (!twin) {
                merged[kept++] = merged[i];
            }
        }
        const size_t limit = l == top ? 6 : (l > 1 ? 4 : 2);
        // A clearly different pose among the leaders is carried along, so that a part that is
        // not unique in the window can be told at full resolution.
        if (kept > limit) {
            bool distinct = false;
            for (size_t i = 1; i < limit && !distinct; ++i) {
                distinct = Distinct(merged[0], merged[i], l);
            }
            for (size_t i = limit; i < kept && !distinct; ++i) {
                if (Distinct(merged[0], merged[i], l)) {
                    std::swap(merged[limit - 1], merged[i]);
                    distinct = true;
                }
            }
        }
        merged.resize(std::min(kept, limit));
    }
    // The final score: edge agreement and the dense gradient check both well above what an
    // unrelated image of the same size gives over a search of this extent.
    const double chance = Chance(window.size());
    for (Pose& p : merged) {
        const double agreement = std::min(p.score, Check(p));
        p.score = std::clamp((agreement - chance) / (1.0 - chance), 0.0, 1.0) * 100.0;
    }
    std::sort(merged.begin(), merged.end(),
              [](const Pose& a, const Pose& b) { return a.score > b.score; });
    best = merged.front();
    runnerUp = 0.0;
    for (size_t i = 1; i < merged.size(); ++i) {
        if (Distinct(best, merged[i], 0)) {
            runnerUp = std::max(runnerUp, merged[i].score);
        }
    }
    best.x += offset.x;
    best.y += offset.y;
    return best.score >= least;
}

bool FindShape::Impl::Distinct(const Pose& a, const Pose& b, int level) const {
    const Level& lv = levels[static_cast<size_t>(level)];
    const double apart = std::max(3.0, 0.15 * lv.radius);
    return std::hypot(a.x - b.x, a.y - b.y) > apart ||
           std::abs(WrapAngle(a.phi - b.phi)) * lv.radius > apart;
}

double FindShape::Impl::Chance(cv::Size window) const {
    // The best of M unrelated poses agrees by about sqrt(2 ln M) standard deviations, and one
    // pose's agreement spreads as 1 / sqrt(area); the factor is measured on photographs.
    const Level& lv = levels.front();
    const double positions = std::max(16.0, (window.width - 0.6 * patternSize.width + 1.0) *
                                                (window.height - 0.6 * patternSize.height + 1.0));
    const double turns = std::max(1.0, 2.0 * std::min(angleRange, 180.0) * kPi / 180.0 * lv.radius);
    const double spread = std::sqrt(2.0 * std::log(positions * turns));
    return std::clamp(kChanceFactor * spread / std::sqrt(std::max(usableArea, 1.0)), 0.1, 0.5);
}

void FindShape::AllowAvx2(bool allowed) {
    gAllowAvx2 = allowed;
}

FindShape::FindShape() = default;
FindShape::~FindShape() = default;
FindShape::FindShape(FindShape&&) noexcept = default;
FindShape& FindShape::operator=(FindShape&&) noexcept = default;

bool FindShape::CreateShape(const cv::Mat& pattern, double angleStep, int numLevels,
                            double angleRange, double refX, double refY, bool ignorePolarity,
                            int maskValue, const cv::Mat& mask, double leastMatch,
                            int minContrast) {
    m_impl.reset();
    if (pattern.empty() || pattern.depth() != CV_8U) {
        return false;
    }
    cv::Mat gray;
    if (pattern.channels() == 1) {
        gray = pattern.clone();
    } else if (pattern.channels() == 3) {
        cv::cvtColor(pattern, gray, cv::COLOR_BGR2GRAY);
    } else if (pattern.channels() == 4) {
        cv::cvtColor(pattern, gray, cv::COLOR_RGBA2GRAY);
    } else {
        return false;
    }
    cv::Mat valid(gray.size(), CV_8UC1, cv::Scalar(255));
    if (!mask.empty()) {
        if (mask.size() != gray.size() || mask.type() != CV_8UC1) {
            return false;
        }
        if (maskValue == 0) {
            cv::compare(mask, 0, valid, cv::CMP_NE);
        } else {
            cv::compare(mask, maskValue, valid, cv::CMP_EQ);
        }
    }
    auto impl = std::make_unique<Impl>();
    impl->reference = cv::Point2d(refX, refY);
    impl->leastMatch = std::clamp(leastMatch, 0.0, 100.0);
    impl->angleRange = std::clamp(std::abs(angleRange), 0.0, 180.0);
    impl->ignorePolarity = ignorePolarity;
    if (!impl->Build(gray, angleStep, numLevels, valid, minContrast)) {
        return false;
    }
    m_impl = std::move(impl);
    return true;
}

bool FindShape::IsValid() const {
    return m_impl != nullptr;
}

void FindShape::Clear() {
    m_impl.reset();
}

int FindShape::NumLevels() const {
    return m_impl ? static_cast<int>(m_impl->levels.size()) : 0;
}

double FindShape::RunnerUpScore() const {
    return m_impl ? m_impl->runnerUp : 0.0;
}

bool FindShape::LastUnique() const {
    return !m_impl || m_impl->runnerUp < kAmbiguous * m_impl->lastScore;
}

cv::Point2d FindShape::LastPosition() const {
    return m_impl ? m_impl->lastPosition : cv::Point2d();
}

bool FindShape::Find(const cv::Mat& image, const cv::Rect& window, double leastMatch, double& x,
                     double& y, double& score, double& angle) {
    x = window.x;
    y = window.y;
    score = 0.0;
    angle = 0.0;
    if (!m_impl || image.empty()) {
        return false;
    }
    m_impl->runnerUp = 0.0;
    m_impl->lastScore = 0.0;
    const cv::Rect area = window & cv::Rect(0, 0, image.cols, image.rows);
    if (area.empty()) {
        return false;
    }
    cv::Mat view = image(area);
    if (view.type() != CV_8UC1) {
        return false;
    }
    Impl& d = *m_impl;
    const double least = leastMatch > 0.0 ? leastMatch : d.leastMatch;
    Pose best;
    const bool found = d.Run(view, area.tl(), least, best);
    // The anchor sits at the reference point; report the window origin moved with the part.
    const double shiftX = best.x - d.reference.x;
    const double shiftY = best.y - d.reference.y;
    score = best.score;
    angle = -WrapAngle(best.phi) * 180.0 / kPi;
    if (best.score > 0.0) {
        x = window.x + shiftX;
        y = window.y + shiftY;
    }
    if (found) {
        d.lastPosition = cv::Point2d(best.x, best.y);
    }
    d.lastScore = best.score;
    return found;
}

bool FindShape::Find(const cv::Mat& window, double leastMatch, double& x, double& y, double& score,
                     double& angle) {
    if (window.empty()) {
        x = y = score = angle = 0.0;
        return false;
    }
    cv::Size whole;
    cv::Point offset;
    window.locateROI(whole, offset);
    // Rebuild the parent view so that both forms share one code path.
    cv::Mat parent = window;
    parent.adjustROI(offset.y, whole.height - offset.y - window.rows, offset.x,
                     whole.width - offset.x - window.cols);
    return Find(parent, cv::Rect(offset, window.size()), leastMatch, x, y, score, angle);
}
