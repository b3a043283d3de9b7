/*
 * Scores how well a gray crop matches trained templates by normalised gradient correlation over a
 * small window of shifts. Create sets the frame size and mask, AddTemp stores template crops, and
 * Train turns each crop into a model: PyrDown to its octave, an optional Gaussian blur, Sobel
 * gradients, then the strongest masked gradient pixels kept in row-grouped lists. Match prepares
 * the query crop's gradients and energy again whenever the octave changes from the previous model.
 * Correlate scores every shift in a (2r+1)² window and refines the peak with parabolas, and the
 * models' scores are combined by mean or maximum. Calls must come in the order Create, AddTemp,
 * Train, Match; Create and AddTemp clear the trained state.
 */
#include "inspect/surf.h"
#include "inspect/image_ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <immintrin.h>
#include <opencv2/imgproc.hpp>

namespace {

// Checked once at start-up; the vector path also needs AllowAvx to be left on.
const bool kHasAvx = __builtin_cpu_supports("avx");
std::atomic<bool> gAllowAvx{true};

// Sums of the correlation at `lanes` (1..8) neighbouring shifts of S neighbouring shift rows
// at once: lane i of out[s * side] gets, row by row, exactly the float sums the portable loop
// forms for shift (sx0 + i, sy0 + s) (the same products and additions in the same order, one
// shift per vector lane; the S rows only share the pass over the kept points and keep the
// vector unit busy with independent sums). Gradients: the numerator from a (gx) and b (gy);
// otherwise the denominator from a (the energy). The crop rows are read 8 floats wide from
// column ox0: past the last lane the reads may reach into the next row, which the caller
// guarantees exists.
template <int S, bool Gradients, class Kept>
__attribute__((target("avx"))) void CorrelateLanes(const Kept* kept, const int* rowStart, int rows,
                                                   const cv::Mat& a, const cv::Mat& b, int oy,
                                                   int ox0, int lanes, int side, float* out) {
    const float* pa[S];
    const float* pb[S];
    __m256 sum[S];
#pragma GCC unroll 8
    for (int s = 0; s < S; ++s)
        sum[s] = _mm256_setzero_ps();
    for (int y = 0; y < rows; ++y) {
        __m256 row[S];
#pragma GCC unroll 8
        for (int s = 0; s < S; ++s) {
            // One row pointer pair per shift row s; the kept x offsets then index each row
            // directly.
            pa[s] = a.ptr<float>(y + oy + s) + ox0;
            pb[s] = Gradients ? b.ptr<float>(y + oy + s) + ox0 : nullptr;
            row[s] = _mm256_setzero_ps();
        }
        // Only this template row's kept points, delimited by the rowStart prefix counts.
        for (const Kept* k = kept + rowStart[y]; k != kept + rowStart[y + 1]; ++k) {
            if constexpr (Gradients) {
                const __m256 gx = _mm256_set1_ps(k->gx), gy = _mm256_set1_ps(k->gy);
#pragma GCC unroll 8
                for (int s = 0; s < S; ++s)
                    row[s] = _mm256_add_ps(
                        row[s], _mm256_add_ps(_mm256_mul_ps(gx, _mm256_loadu_ps(pa[s] + k->x)),
                                              _mm256_mul_ps(gy, _mm256_loadu_ps(pb[s] + k->x))));
            } else {
#pragma GCC unroll 8
                for (int s = 0; s < S; ++s)
                    row[s] = _mm256_add_ps(row[s], _mm256_loadu_ps(pa[s] + k->x));
            }
        }
#pragma GCC unroll 8
        for (int s = 0; s < S; ++s)
            sum[s] = _mm256_add_ps(sum[s], row[s]);
    }
    // The vector is stored whole and then only `lanes` values are copied, so the last block never
    // writes past the side's columns.
    for (int s = 0; s < S; ++s) {
        alignas(32) float v[8];
        _mm256_store_ps(v, sum[s]);
        std::copy(v, v + lanes, out + s * side);
    }
}

}  // namespace

void SURF::AllowAvx(bool allowed) {
    gAllowAvx = allowed;
}

bool SURF::Create(int width, int height, const cv::Mat& mask) {
    // Models and size are dropped before the checks, so a failed Create leaves an object that
    // AddTemp and Match refuse.
    Clear();
    m_size = cv::Size();
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (!mask.empty() && (mask.size() != cv::Size(width, height) || mask.type() != CV_8UC1)) {
        return false;
    }
    m_size = cv::Size(width, height);
    // Any non-zero mask pixel becomes 255; without a mask every pixel counts.
    m_mask = mask.empty() ? cv::Mat(m_size, CV_8UC1, cv::Scalar(255)) : (mask != 0);
    return true;
}

bool SURF::AddTemp(const cv::Mat& crop, int octave, int keepPercent, float minScore) {
    if (m_size.empty() || crop.size() != m_size || crop.type() != CV_8UC1) {
        return false;
    }
    Model m;
    // Cloned so the caller may reuse its buffer. The octave is clamped to 0..3, and a keep
    // percentage of 0 or below means keeping 100.
    m.source = crop.clone();
    m.octave = std::clamp(octave, 0, 3);
    m.keepPercent = keepPercent <= 0 ? 100 : std::min(keepPercent, 100);
    m.minScore = std::clamp(minScore, 0.0f, 100.0f);
    m_models.push_back(std::move(m));
    m_trained = false;
    return true;
}

void SURF::Clear() {
    m_models.clear();
    m_trained = false;
}

float SURF::MinScore() const {
    // The lowest minScore of all models, or 0 when there are none.
    float s = m_models.empty() ? 0.0f : 100.0f;
    for (const Model& m : m_models) {
        s = std::min(s, m.minScore);
    }
    return s;
}

void SURF::Prepare(const cv::Mat& crop, int octave, cv::Mat& gx, cv::Mat& gy) {
    const cv::Mat* src = &crop;
    for (int i = 0; i < octave; ++i) {
        // Alternates between m_work and m_blurred so PyrDown never writes into its own source;
        // octave 3 ends in m_work.
        PyrDown(*src, i % 2 == 0 ? m_work : m_blurred);
        src = i % 2 == 0 ? &m_work : &m_blurred;
    }
    if (m_blur > 0) {
        // The blur writes into whichever buffer is not the source; with octave 0 and no blur the
        // Sobel filters read the crop itself.
        cv::Mat& dst = src == &m_work ? m_blurred : m_work;
        cv::GaussianBlur(*src, dst, cv::Size(2 * m_blur + 1, 2 * m_blur + 1), 0.0, 0.0,
                         cv::BORDER_REPLICATE);
        src = &dst;
    }
    cv::Sobel(*src, gx, CV_32F, 1, 0, 3, 1.0 / 8.0, 0.0, cv::BORDER_REPLICATE);
    cv::Sobel(*src, gy, CV_32F, 0, 1, 3, 1.0 / 8.0, 0.0, cv::BORDER_REPLICATE);
}

bool SURF::BuildModel(Model& m, int minPoints) {
    cv::Mat gx, gy;
    Prepare(m.source, m.octave, gx, gy);
    const int scale = 1 << m.octave;
    // The shift range in this octave's pixels, rounded up and at least 1: maxShift 4 at octave 2
    // gives (4+3)/4 = 1, and maxShift 5 at octave 1 gives 3.
    m.radius = std::max(1, (m_maxShift + scale - 1) / scale);
    const int margin = m.radius + 1;
    // The template keeps a border of radius + 1, so every shift from −r to +r still reads inside
    // the crop's gradients.
    const cv::Rect inner(margin, margin, gx.cols - 2 * margin, gx.rows - 2 * margin);
    if (inner.width < 4 || inner.height < 4) {
        return false;
    }
    cv::Mat mask;
    cv::resize(m_mask, mask, gx.size(), 0.0, 0.0, cv::INTER_AREA);
    // INTER_AREA averages the mask, so only pixels whose whole footprint was inside the mask reach
    // 255 and are kept.
    mask = mask(inner) >= 255;
    const cv::Mat tgx = gx(inner), tgy = gy(inner);
    m.size = inner.size();
    cv::Mat mag;
    cv::magnitude(tgx, tgy, mag);
    std::vector<float> values;
    for (int y = 0; y < mag.rows; ++y) {
        for (int x = 0; x < mag.cols; ++x) {
            if (mask.at<uchar>(y, x)) {
                values.push_back(mag.at<float>(y, x));
            }
        }
    }
    if (values.empty()) {
        return false;
    }
    // Example: 1000 masked values at 30 percent gives drop 700; after nth_element the value at
    // index 700 is the threshold, and points at or above it are kept, so ties can keep more.
    const size_t drop = values.size() * static_cast<size_t>(100 - m.keepPercent) / 100;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(drop),
                     values.end());
    // The floor of 1e-3 keeps flat pixels out even when keepPercent is 100.
    const float cut = std::max(values[std::min(drop, values.size() - 1)], 1e-3f);
    m.energy = 0.0;
    m.kept.clear();
    m.rowStart.assign(1, 0);
    for (int y = 0; y < mag.rows; ++y) {
        for (int x = 0; x < mag.cols; ++x) {
            if (mask.at<uchar>(y, x) && mag.at<float>(y, x) >= cut) {
                m.kept.push_back({tgx.at<float>(y, x), tgy.at<float>(y, x), x});
                m.energy += static_cast<double>(mag.at<float>(y, x)) * mag.at<float>(y, x);
            }
        }
        // rowStart ends with rows + 1 prefix counts, which both correlation paths use to walk one
        // row's kept points.
        m.rowStart.push_back(static_cast<int>(m.kept.size()));
    }
    return static_cast<int>(m.kept.size()) >= minPoints && m.energy > 0.0;
}

bool SURF::Train(int maxShift, int blurRadius, int minPoints, int combine) {
    m_trained = false;
    // A maxShift of 0 or below means 4, minPoints of 0 or below means 32, and the blur radius is
    // clamped to 0..8.
    m_maxShift = maxShift > 0 ? maxShift : 4;
    m_blur = std::clamp(blurRadius, 0, 8);
    m_combine = combine;
    if (m_models.empty()) {
        return false;
    }
    const int need = minPoints > 0 ? minPoints : 32;
    for (Model& m : m_models) {
        // Any model with too few kept points, or with no energy, fails the whole training.
        if (!BuildModel(m, need)) {
            return false;
        }
    }
    m_trained = true;
    return true;
}

float SURF::Correlate(const Model& m, cv::Mat* map) {
    const int r = m.radius;
    const int side = 2 * r + 1;
    // Grid index sy·side + sx is the shift (sx − r, sy − r); side 9 means shifts −4..4.
    m_num.assign(static_cast<size_t>(side * side), 0.0f);
    m_den.assign(static_cast<size_t>(side * side), 0.0f);
    const int rows = m.size.height;
    const int cols = m.size.width;
    // the vector path reads up to 8 floats from the last shift's column of a row; past the
    // crop's last row there must still be memory of the same buffers
    const bool avx = kHasAvx && gAllowAvx && m_gx.isContinuous() && m_gy.isContinuous() &&
                     m_energy.isContinuous() && side >= 3 && m_gx.cols >= cols + side + 1 &&
                     m_gx.rows >= rows + side + 1;
    if (avx) {
        // four shift rows per pass, the last three or five (side is odd and at least 3)
        using Pass = decltype(&CorrelateLanes<4, true, Model::Kept>);
        constexpr Pass kNum[] = {CorrelateLanes<3, true, Model::Kept>,
                                 CorrelateLanes<4, true, Model::Kept>,
                                 CorrelateLanes<5, true, Model::Kept>};
        constexpr Pass kDen[] = {CorrelateLanes<3, false, Model::Kept>,
                                 CorrelateLanes<4, false, Model::Kept>,
                                 CorrelateLanes<5, false, Model::Kept>};
        for (int sy = 0; sy < side;) {
            // Takes four shift rows at a time but finishes with the last 3 or 5 whole: side 9 runs
            // 4 then 5, and side 11 runs 4, 4, 3.
            const int S = side - sy == 3 || side - sy == 5 ? side - sy : 4;
            for (int sx0 = 0; sx0 < side; sx0 += 8) {
                const size_t at = static_cast<size_t>(sy * side + sx0);
                const int lanes = std::min(8, side - sx0);
                kNum[S - 3](m.kept.data(), m.rowStart.data(), rows, m_gx, m_gy, sy + 1, sx0 + 1,
                            lanes, side, &m_num[at]);
                kDen[S - 3](m.kept.data(), m.rowStart.data(), rows, m_energy, m_energy, sy + 1,
                            sx0 + 1, lanes, side, &m_den[at]);
            }
            sy += S;
        }
    }
    for (int sy = 0; sy < side && !avx; ++sy) {
        for (int sx = 0; sx < side; ++sx) {
            // Crop origin of this shift: margin (r + 1) plus the shift (sx - r).
            const int ox = sx + 1;
            const int oy = sy + 1;
            float num = 0.0f;
            float den = 0.0f;
            for (int y = 0; y < rows; ++y) {
                const float* __restrict cx = m_gx.ptr<float>(y + oy) + ox;
                const float* __restrict cy = m_gy.ptr<float>(y + oy) + ox;
                const float* __restrict ce = m_energy.ptr<float>(y + oy) + ox;
                float rn = 0.0f;
                float rd = 0.0f;
                for (int k = m.rowStart[static_cast<size_t>(y)];
                     k < m.rowStart[static_cast<size_t>(y) + 1]; ++k) {
                    const Model::Kept& p = m.kept[static_cast<size_t>(k)];
                    rn += p.gx * cx[p.x] + p.gy * cy[p.x];
                    rd += ce[p.x];  // the kept pixels' weight is 1
                }
                num += rn;
                den += rd;
            }
            m_num[static_cast<size_t>(sy * side + sx)] = num;
            m_den[static_cast<size_t>(sy * side + sx)] = den;
        }
    }
    // The scores overwrite m_num in place.
    std::vector<float>& corr = m_num;
    int best = 0;
    for (int i = 0; i < side * side; ++i) {
        const float den = m_den[static_cast<size_t>(i)];
        corr[static_cast<size_t>(i)] =
            den > 0.0f ? static_cast<float>(corr[static_cast<size_t>(i)] /
                                            std::sqrt(m.energy * static_cast<double>(den)))
                       : 0.0f;
        if (corr[static_cast<size_t>(i)] > corr[static_cast<size_t>(best)]) {
            best = i;
        }
    }
    // Refine the peak value with a parabola along each axis (shifts between the grid points).
    const int bx = best % side;
    const int by = best / side;
    const auto at = [&](int x, int y) { return corr[static_cast<size_t>(y * side + x)]; };
    float peak = at(bx, by);
    // Fits a parabola through three neighbouring scores; its vertex lies at offset d =
    // 0.5(a−c)/curve and rises −0.25(a−c)d above b. For example a 0.6, b 0.8, c 0.7 gives curve
    // −0.3, d ≈ 0.167, lift ≈ 0.004. A curve that does not bend down adds nothing.
    const auto lift = [](float a, float b, float c) {
        const float curve = a - 2.0f * b + c;
        if (curve >= 0.0f) {
            return 0.0f;
        }
        const float d = 0.5f * (a - c) / curve;
        return std::max(0.0f, -0.25f * (a - c) * d);
    };
    float gain = 0.0f;
    // A peak on the window's edge is not refined along that axis.
    if (bx > 0 && bx < side - 1) {
        gain += lift(at(bx - 1, by), peak, at(bx + 1, by));
    }
    if (by > 0 && by < side - 1) {
        gain += lift(at(bx, by - 1), peak, at(bx, by + 1));
    }
    // The refined peak is capped at 1, the correlation's upper bound.
    peak = std::min(peak + gain, 1.0f);
    if (map) {
        map->create(side, side, CV_32F);
        for (int i = 0; i < side * side; ++i) {
            // The map holds every shift's score in percent, with negative correlations shown as 0.
            map->at<float>(i / side, i % side) =
                100.0f * std::max(corr[static_cast<size_t>(i)], 0.0f);
        }
    }
    return 100.0f * std::max(peak, 0.0f);
}

float SURF::Match(const cv::Mat& crop, cv::Mat& similarity) {
    // Returns −1 when untrained or when the crop's size or type differs from Create.
    if (!m_trained || crop.size() != m_size || crop.type() != CV_8UC1) {
        return -1.0f;
    }
    int prepared = -1;
    float best = -1.0f;
    float sum = 0.0f;
    for (const Model& m : m_models) {
        // Gradients are recomputed only when the octave changes from the previous model, so models
        // of one octave added in a row share a single pass.
        if (m.octave != prepared) {
            Prepare(crop, m.octave, m_gx, m_gy);
            // The energy image is gx² + gy² per pixel, read by the denominator sums.
            cv::multiply(m_gx, m_gx, m_energy);
            cv::accumulateSquare(m_gy, m_energy);
            prepared = m.octave;
        }
        const float s = Correlate(m, &m_map);
        sum += s;
        if (s > best) {
            best = s;
            // similarity receives the map of the best-scoring model, even when the result is the
            // mean.
            m_map.copyTo(similarity);
        }
    }
    // A combine value of 1 returns the mean of the model scores; any other value returns the best
    // one.
    return m_combine == 1 ? sum / static_cast<float>(m_models.size()) : best;
}
