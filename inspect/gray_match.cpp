#include "inspect/gray_match.h"
#include "inspect/image_ops.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define GRAY_MATCH_AVX2 1
#endif

namespace {

constexpr int kStatRowStep = 5;        // Match samples every fifth row for the lighting estimate
constexpr int kMaxFitSamples = 2048;   // ...or fewer, plenty for a fit of three coefficients
constexpr double kDefaultShift = 0.3;  // residual misalignment (pixels) when none is measured
constexpr double kDefaultBlur = 0.25;  // resampling blur (share of the Laplacian) likewise
constexpr double kMinShift = 0.05;     // alignment is never assumed better than this
constexpr double kMinBlur = 0.05;
constexpr double kSpread = 2.5;  // band half-width in standard deviations of that change
constexpr double kMinFit = 0.5;  // squared correlation needed to fit the lighting
// Pixels this dark or this bright may be clipped, or mixed with a clipped neighbour by resampling:
// their level is only a bound.
constexpr uchar kClipDark = 10;
constexpr uchar kClipBright = 245;
// A 3 x 3 window is flagged when its mean leaves its band by this share of the sensitivity (its
// noise is a third of a pixel's; 0.7 let one good frame in a thousand through on the photographs
// of bench_detect_rates, 0.8 none, at the same spot rates); its pixels then when they lie beyond
// the templates' mean by kGate of the sensitivity in the same direction.
constexpr int kWindow = 3;
constexpr double kWindowShare = 0.8;
constexpr double kGate = 0.5;
constexpr double kHold = 3.0;  // see MatchWindows

#if GRAY_MATCH_AVX2
// The fixed-point lighting curve of MatchCurve, for processors that have AVX2.
struct Curve16 {
    int gain, bend, add, sub;
    bool bendUp;
};

// The images MatchCurve reads and writes.
struct CurveImages {
    const cv::Mat& src;
    const cv::Mat& lo;
    const cv::Mat& hi;
    const cv::Mat& screenLo;
    const cv::Mat& screenHi;
    cv::Mat& map;
    cv::Mat& out;
    uchar* rowOff;  // per row: 255 when a mapped pixel lies outside screenLo..screenHi
};

// MatchCurve on the whole crop, 32 pixels a step: maps the crop into `map`, flags in `out` what
// lies more than thr outside lo..hi (`anyFlagged` says whether anything did), marks the rows with
// a mapped pixel off the window screen and finds the darkest and brightest crop pixel. A row's
// last step overlaps the one before it. False (nothing done) for crops narrower than one step.
template <bool BendUp>
__attribute__((target("avx2"))) bool MapCompareAvx2(const CurveImages& im, const Curve16& c,
                                                    int thr, bool& anyFlagged, uchar& darkest,
                                                    uchar& brightest) {
    const int width = im.src.cols;
    if (width < 32) {
        return false;
    }
    const __m256i vGain = _mm256_set1_epi16(static_cast<short>(c.gain));
    const __m256i vBend = _mm256_set1_epi16(static_cast<short>(static_cast<ushort>(c.bend)));
    const __m256i vAdd = _mm256_set1_epi16(static_cast<short>(static_cast<ushort>(c.add)));
    const __m256i vSub = _mm256_set1_epi16(static_cast<short>(static_cast<ushort>(c.sub)));
    const __m256i vThr1 = _mm256_set1_epi8(static_cast<char>(thr + 1));
    const __m256i zero = _mm256_setzero_si256();
    __m256i vMin = _mm256_set1_epi8(-1);
    __m256i vMax = zero;
    __m256i any = zero;
    // (v gain + add -+ v^2 bend / 2^16 - sub) >> 7 with saturating steps, in 16-bit lanes.
#define GRAY_MATCH_MAP16(p, out)                                                          \
    {                                                                                     \
        const __m256i q = _mm256_mulhi_epu16(_mm256_mullo_epi16(p, p), vBend);            \
        const __m256i t = _mm256_adds_epu16(_mm256_mullo_epi16(p, vGain), vAdd);          \
        if constexpr (BendUp) {                                                           \
            out = _mm256_srli_epi16(_mm256_subs_epu16(_mm256_adds_epu16(t, q), vSub), 7); \
        } else {                                                                          \
            out = _mm256_srli_epi16(_mm256_subs_epu16(_mm256_subs_epu16(t, vSub), q), 7); \
        }                                                                                 \
    }
    for (int y = 0; y < im.src.rows; ++y) {
        const uchar* src = im.src.ptr<uchar>(y);
        const uchar* lo = im.lo.ptr<uchar>(y);
        const uchar* hi = im.hi.ptr<uchar>(y);
        const uchar* screenLo = im.screenLo.ptr<uchar>(y);
        const uchar* screenHi = im.screenHi.ptr<uchar>(y);
        uchar* map = im.map.ptr<uchar>(y);
        uchar* out = im.out.ptr<uchar>(y);
        __m256i off = zero;
        for (int next = 0; next < width; next += 32) {
            const int x = std::min(next, width - 32);
            const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
            vMin = _mm256_min_epu8(vMin, raw);
            vMax = _mm256_max_epu8(vMax, raw);
            // Unpacked within 128-bit lanes, packed back in order.
            __m256i q0, q1;
            GRAY_MATCH_MAP16(_mm256_unpacklo_epi8(raw, zero), q0)
            GRAY_MATCH_MAP16(_mm256_unpackhi_epi8(raw, zero), q1)
            const __m256i v = _mm256_packus_epi16(q0, q1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(map + x), v);
            off = _mm256_or_si256(
                off, _mm256_or_si256(
                         _mm256_subs_epu8(
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(screenLo + x)), v),
                         _mm256_subs_epu8(v, _mm256_loadu_si256(
                                                 reinterpret_cast<const __m256i*>(screenHi + x)))));
            const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + x));
            const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + x));
            const __m256i excess = _mm256_or_si256(_mm256_subs_epu8(l, v), _mm256_subs_epu8(v, u));
            const __m256i hit = _mm256_cmpeq_epi8(_mm256_max_epu8(excess, vThr1), excess);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), hit);
            any = _mm256_or_si256(any, hit);
        }
        im.rowOff[y] = _mm256_testz_si256(off, off) ? 0 : 255;
    }
#undef GRAY_MATCH_MAP16
    anyFlagged = !_mm256_testz_si256(any, any);
    alignas(32) uchar lanes[2][32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[0]), vMin);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[1]), vMax);
    darkest = std::min(darkest, *std::min_element(lanes[0], lanes[0] + 32));
    brightest = std::max(brightest, *std::max_element(lanes[1], lanes[1] + 32));
    return true;
}

// MatchWindows' search on the rows y where rows[y] is not 0: whether the 3 x 3 sum of `held` at
// any pixel off the crop edge leaves lo..hi. Column sums of three rows go to `col` (16 a step), the
// window sums are compared 16 a step; a row's last step overlaps the one before it. -1 (nothing
// done) for crops too narrow for one step.
__attribute__((target("avx2"))) int WindowsAvx2(const cv::Mat& held, const cv::Mat& lo,
                                                const cv::Mat& hi, const uchar* rows, ushort* col) {
    const int width = held.cols;
    if (width < 18) {
        return -1;
    }
    for (int y = 1; y < held.rows - 1; ++y) {
        if (!rows[y]) {
            continue;
        }
        const uchar* r0 = held.ptr<uchar>(y - 1);
        const uchar* r1 = held.ptr<uchar>(y);
        const uchar* r2 = held.ptr<uchar>(y + 1);
        const short* l = lo.ptr<short>(y);
        const short* h = hi.ptr<short>(y);
        for (int next = 0; next < width; next += 16) {
            const int x = std::min(next, width - 16);
            const __m256i a =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + x)));
            const __m256i b =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + x)));
            const __m256i c =
                _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + x)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(col + x),
                                _mm256_add_epi16(_mm256_add_epi16(a, b), c));
        }
        __m256i any = _mm256_setzero_si256();
        for (int next = 1; next < width - 1; next += 16) {
            const int x = std::min(next, width - 1 - 16);
            const __m256i s = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + x - 1)),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + x))),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(col + x + 1)));
            const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + x));
            const __m256i down = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l + x));
            any = _mm256_or_si256(
                any, _mm256_or_si256(_mm256_cmpgt_epi16(s, up), _mm256_cmpgt_epi16(down, s)));
        }
        if (!_mm256_testz_si256(any, any)) {
            return 1;
        }
    }
    return 0;
}

std::atomic<bool> gAvx2Allowed{true};

bool UseAvx2() {
    return CpuHasAvx2() && gAvx2Allowed.load(std::memory_order_relaxed);
}
#endif

}  // namespace

void GrayMatch::AllowAvx2(bool allowed) {
#if GRAY_MATCH_AVX2
    gAvx2Allowed.store(allowed, std::memory_order_relaxed);
#else
    (void)allowed;
#endif
}

bool GrayMatch::Create(int width, int height, const cv::Mat& mask, int border) {
    Clear();
    if (width <= 0 || height <= 0) {
        return false;
    }
    m_size = cv::Size(width, height);
    m_rowOff.assign(static_cast<size_t>(height), 255);
    if (!mask.empty() && (mask.size() != m_size || mask.type() != CV_8UC1)) {
        m_size = cv::Size();
        return false;
    }
    if (mask.empty()) {
        m_inspect = cv::Mat(m_size, CV_8UC1, cv::Scalar(255));
    } else {
        cv::compare(mask, 0, m_inspect, cv::CMP_NE);
    }
    if (border > 0) {
        const int bx = std::min(border, width);
        const int by = std::min(border, height);
        m_inspect.rowRange(0, by).setTo(0);
        m_inspect.rowRange(height - by, height).setTo(0);
        m_inspect.colRange(0, bx).setTo(0);
        m_inspect.colRange(width - bx, width).setTo(0);
    }
    return true;
}

bool GrayMatch::AddTemp(const cv::Mat& crop) {
    if (m_size.empty() || crop.size() != m_size || crop.type() != CV_8UC1) {
        return false;
    }
    m_templates.push_back(crop.clone());
    m_trained = false;
    return true;
}

void GrayMatch::Clear() {
    m_templates.clear();
    m_low.release();
    m_high.release();
    m_trained = false;
}

cv::Vec2d GrayMatch::Statistics(const cv::Mat& img, int rowStep) const {
    std::uint64_t s = 0;
    std::uint64_t s2 = 0;
    std::uint64_t n = 0;
    for (int y = 0; y < img.rows; y += rowStep) {
        const uchar* p = img.ptr<uchar>(y);
        const uchar* m = m_inspect.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD
        const int lanes = cv::v_uint8::nlanes;
        cv::v_uint32 vs = cv::vx_setzero_u32();
        cv::v_int32 vs2 = cv::vx_setzero_s32();
        cv::v_uint32 vn = cv::vx_setzero_u32();
        for (; x <= img.cols - lanes; x += lanes) {
            const cv::v_uint8 mk = cv::vx_load(m + x);
            const cv::v_uint8 v = cv::vx_load(p + x) & mk;
            cv::v_uint16 lo, hi;
            cv::v_expand(v, lo, hi);
            cv::v_uint32 a, b, c, d;
            cv::v_expand(lo + hi, a, b);
            vs += a + b;
            const cv::v_int16 slo = cv::v_reinterpret_as_s16(lo);
            const cv::v_int16 shi = cv::v_reinterpret_as_s16(hi);
            vs2 += cv::v_dotprod(slo, slo) + cv::v_dotprod(shi, shi);
            cv::v_uint16 mlo, mhi;
            cv::v_expand(mk & cv::vx_setall_u8(1), mlo, mhi);
            cv::v_expand(mlo + mhi, c, d);
            vn += c + d;
        }
        s += cv::v_reduce_sum(vs);
        s2 += static_cast<std::uint32_t>(cv::v_reduce_sum(vs2));
        n += cv::v_reduce_sum(vn);
#endif
        for (; x < img.cols; ++x) {
            const std::uint32_t v = p[x] & m[x];
            s += v;
            s2 += v * v;
            n += m[x] & 1u;
        }
    }
    if (n == 0) {
        return {0.0, 0.0};
    }
    const double mean = static_cast<double>(s) / static_cast<double>(n);
    const double var = static_cast<double>(s2) / static_cast<double>(n) - mean * mean;
    return {mean, std::sqrt(std::max(var, 0.0))};
}

namespace {

// Rows of an image with the edge rows standing in for those beyond it.
template <class T>
const T* ClampedRow(const cv::Mat& m, int y) {
    return m.ptr<T>(std::clamp(y, 0, m.rows - 1));
}

// The rows LightingMap samples: every FitRowStep-th from the first.
int FitRowStep(const cv::Size& size) {
    return std::max(kStatRowStep, size.area() / kMaxFitSamples);
}

// Squared gradient (central differences, halved) and squared Laplacian (five-point) at column x
// of row `c` of a sum of `scale`-fold pixel values, with rows `up` and `down` above and below it
// and the edge columns standing in for those beyond.
struct Roughness {
    float grad2;
    float lap2;
};

template <class T>
Roughness RoughnessAt(const T* up, const T* c, const T* down, int x, int width, float scale) {
    const int xl = std::max(x - 1, 0);
    const int xr = std::min(x + 1, width - 1);
    const float gx = 0.5f * scale * static_cast<float>(c[xr] - c[xl]);
    const float gy = 0.5f * scale * static_cast<float>(down[x] - up[x]);
    const float lap = scale * static_cast<float>(c[xl] + c[xr] + up[x] + down[x] - 4 * c[x]);
    return {gx * gx + gy * gy, lap * lap};
}

}  // namespace

bool GrayMatch::Train(double sensitivity, double amplify, int edgeTolerance, int maxWiden) {
    m_trained = false;
    if (m_templates.empty()) {
        return false;
    }
    const int n = static_cast<int>(m_templates.size());
    const int width = m_size.width;
    const int height = m_size.height;

    // Every template is brought to the common brightness and contrast, then, against their mean,
    // to its lighting with the same map a frame gets, so that only what lighting cannot explain
    // is left as spread. Both are gray maps, applied row by row below.
    double meanSum = 0.0;
    double stdSum = 0.0;
    std::vector<cv::Vec2d> stats;
    for (const cv::Mat& t : m_templates) {
        stats.push_back(Statistics(t, 1));
        meanSum += stats.back()[0];
        stdSum += stats.back()[1];
    }
    m_mean = meanSum / n;
    m_std = stdSum / n;
    std::vector<std::array<uchar, 256>> maps(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = stats[i][1] > 1e-6 ? m_std / stats[i][1] : 1.0;
        const double b = m_mean - a * stats[i][0];
        const float fa = static_cast<float>(a), fb = static_cast<float>(b);
        for (int v = 0; v < 256; ++v) {
            maps[i][v] = cv::saturate_cast<uchar>(static_cast<float>(v) * fa + fb);
        }
    }
    if (n >= 2) {
        // The lighting fit reads only every FitRowStep-th row of the mean.
        cv::Mat ref(m_size, CV_8UC1);
        for (int y = 0; y < height; y += FitRowStep(m_size)) {
            uchar* r = ref.ptr<uchar>(y);
            for (int x = 0; x < width; ++x) {
                int s = 0;
                for (int i = 0; i < n; ++i) {
                    s += maps[i][m_templates[i].ptr<uchar>(y)[x]];
                }
                r[x] = cv::saturate_cast<uchar>(static_cast<float>(s) / static_cast<float>(n));
            }
        }
        cv::Mat lut;
        std::vector<std::array<uchar, 256>> lit = maps;
        for (int i = 0; i < n; ++i) {
            cv::Vec3d fit;
            if (LightingMap(m_templates[i], ref, fit)) {
                CurveLut(fit, lut);
                std::copy_n(lut.ptr<uchar>(), 256, lit[i].begin());
            }
        }
        maps = std::move(lit);
    }

    // One pass over the rows: each template's mapped row (the last three kept for the 3 x 3
    // sums), their sum, minimum, maximum and spread, the clipping in every template; one row
    // behind, the templates' 3 x 3 sums and the sums of the fit below.
    m_low.create(m_size, CV_8UC1);   // the templates' minimum until widened
    m_high.create(m_size, CV_8UC1);  // ...maximum
    m_sumLow.create(m_size, CV_16S);
    m_sumHigh.create(m_size, CV_16S);
    m_ref.create(m_size, CV_8UC1);
    m_clipLow.create(m_size, CV_8UC1);
    m_clipHigh.create(m_size, CV_8UC1);
    m_trainSum.create(m_size, CV_32S);  // sum of the mapped templates
    std::vector<uchar> mapped(static_cast<size_t>(n) * 3 * width);
    std::vector<float> spread(2 * static_cast<size_t>(width));  // variance about the mean
    std::vector<ushort> columns(static_cast<size_t>(width));
    std::vector<short> windows(static_cast<size_t>(width));
    auto mappedRow = [&](int i, int y) {
        return mapped.data() + (static_cast<size_t>(i) * 3 + static_cast<size_t>(y % 3)) * width;
    };
    const float invN = 1.0f / static_cast<float>(n);
    // A (nearly) clipped template pixel carries no level, only a bound: where other templates
    // saw the pixel unclipped, it takes their mean unless its bound says more, so that clipped
    // templates neither widen the band nor pull the mean.
    std::vector<const uchar*> raw(static_cast<size_t>(n));
    auto FillClipped = [&](int y, const auto& rowOf) {
        for (int i = 0; i < n; ++i) {
            raw[i] = m_templates[i].ptr<uchar>(y);
        }
        for (int x = 0; x < width; ++x) {
            int seen = 0, sum = 0;
            for (int i = 0; i < n; ++i) {
                if (raw[i][x] > kClipDark && raw[i][x] < kClipBright) {
                    ++seen;
                    sum += rowOf(i, y)[x];
                }
            }
            if (seen == 0 || seen == n) {
                continue;
            }
            const int mean = (sum + seen / 2) / seen;
            for (int i = 0; i < n; ++i) {
                uchar& v = rowOf(i, y)[x];
                if (raw[i][x] >= kClipBright) {
                    v = static_cast<uchar>(std::max<int>(v, mean));
                } else if (raw[i][x] <= kClipDark) {
                    v = static_cast<uchar>(std::min<int>(v, mean));
                }
            }
        }
    };
    // Sums of the least-squares fit: count, g, l, g g, g l, l l, var, g var, l var.
    std::array<double, 9> fit{};
    auto behind = [&](int y) {
        const int up = std::max(y - 1, 0);
        const int down = std::min(y + 1, height - 1);
        short* lo = m_sumLow.ptr<short>(y);
        short* hi = m_sumHigh.ptr<short>(y);
        for (int i = 0; i < n; ++i) {
            const uchar* r0 = mappedRow(i, up);
            const uchar* r1 = mappedRow(i, y);
            const uchar* r2 = mappedRow(i, down);
            for (int x = 0; x < width; ++x) {
                columns[x] = static_cast<ushort>(r0[x] + r1[x] + r2[x]);
            }
            for (int x = 0; x < width; ++x) {
                windows[x] = static_cast<short>(columns[std::max(x - 1, 0)] + columns[x] +
                                                columns[std::min(x + 1, width - 1)]);
            }
            for (int x = 0; x < width; ++x) {
                lo[x] = i == 0 ? windows[x] : std::min(lo[x], windows[x]);
                hi[x] = i == 0 ? windows[x] : std::max(hi[x], windows[x]);
            }
        }
        // How far the good parts really move is measured off the crop edge only.
        if (n < 2 || y < 1 || y > height - 2) {
            return;
        }
        const int* s0 = m_trainSum.ptr<int>(up);
        const int* s1 = m_trainSum.ptr<int>(y);
        const int* s2 = m_trainSum.ptr<int>(down);
        const float* var = spread.data() + static_cast<size_t>(y % 2) * width;
        const uchar* in = m_inspect.ptr<uchar>(y);
        std::array<double, 9> row{};
        for (int x = 1; x < width - 1; ++x) {
            if (!in[x]) {
                continue;
            }
            const Roughness r = RoughnessAt(s0, s1, s2, x, width, invN);
            const double g = r.grad2, l = r.lap2, v = var[x];
            row[0] += 1.0;
            row[1] += g;
            row[2] += l;
            row[3] += g * g;
            row[4] += g * l;
            row[5] += l * l;
            row[6] += v;
            row[7] += g * v;
            row[8] += l * v;
        }
        for (size_t k = 0; k < fit.size(); ++k) {
            fit[k] += row[k];
        }
    };
    const float spreadScale = n >= 2 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    for (int y = 0; y < height; ++y) {
        int* sum = m_trainSum.ptr<int>(y);
        uchar* lo = m_low.ptr<uchar>(y);
        uchar* hi = m_high.ptr<uchar>(y);
        uchar* clipLo = m_clipLow.ptr<uchar>(y);
        uchar* clipHi = m_clipHigh.ptr<uchar>(y);
        float* var = spread.data() + static_cast<size_t>(y % 2) * width;
        bool anyClip = false;
        for (int i = 0; i < n; ++i) {
            const uchar* src = m_templates[i].ptr<uchar>(y);
            const uchar* map = maps[i].data();
            uchar* out = mappedRow(i, y);
            uchar clipped = 0;
            for (int x = 0; x < width; ++x) {
                out[x] = map[src[x]];
                clipped |= static_cast<uchar>(src[x] <= kClipDark) | (src[x] >= kClipBright);
            }
            anyClip = anyClip || clipped != 0;
        }
        if (anyClip) {
            FillClipped(y, mappedRow);
        }
        for (int i = 0; i < n; ++i) {
            const uchar* src = m_templates[i].ptr<uchar>(y);
            const uchar* out = mappedRow(i, y);
            if (i == 0) {
                for (int x = 0; x < width; ++x) {
                    sum[x] = out[x];
                    var[x] = static_cast<float>(out[x] * out[x]);
                    lo[x] = hi[x] = out[x];
                    clipLo[x] = src[x] <= kClipDark ? 255 : 0;
                    clipHi[x] = src[x] >= kClipBright ? 255 : 0;
                }
                continue;
            }
            for (int x = 0; x < width; ++x) {
                sum[x] += out[x];
                var[x] += static_cast<float>(out[x] * out[x]);
                lo[x] = std::min(lo[x], out[x]);
                hi[x] = std::max(hi[x], out[x]);
                clipLo[x] &= src[x] <= kClipDark ? 255 : 0;
                clipHi[x] &= src[x] >= kClipBright ? 255 : 0;
            }
        }
        // var = (sum of squares - sum^2 / n) / (n - 1)
        uchar* ref = m_ref.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            const float s = static_cast<float>(sum[x]);
            var[x] = (var[x] - s * s * invN) * spreadScale;
            ref[x] = cv::saturate_cast<uchar>(s * invN);
        }
        if (y >= 1) {
            behind(y - 1);
        }
    }
    behind(height - 1);

    // The residual misalignment and resampling blur: the templates' spread about their mean,
    // explained as sensor noise plus gradient times a residual misalignment plus curvature times
    // the blur of resampling (var = noise + e^2 |grad|^2 + b^2 lap^2, fitted by least squares over
    // the inspected pixels off the crop edge). Without a second template nothing can be measured
    // and typical values stand in.
    double e2 = kDefaultShift * kDefaultShift;
    double b2 = kDefaultBlur * kDefaultBlur;
    if (n >= 2 && fit[0] > 16) {
        const cv::Matx33d h(fit[0], fit[1], fit[2], fit[1], fit[3], fit[4], fit[2], fit[4], fit[5]);
        const cv::Vec3d rhs(fit[6], fit[7], fit[8]);
        cv::Vec3d c;
        if (cv::solve(h, rhs, c, cv::DECOMP_SVD)) {
            e2 = std::max(c[1], kMinShift * kMinShift);
            b2 = std::max(c[2], kMinBlur * kMinBlur);
        }
    }
    m_shift = std::sqrt(e2);
    m_blur = std::sqrt(b2);

    const double gain = 1.0 + std::clamp(amplify, 0.0, 4.0);
    m_threshold =
        std::clamp(static_cast<int>(std::floor(std::max(sensitivity, 0.0) / gain)), 0, 254);

    // Widen the band where the image really moves: by the expected change of each pixel under
    // that misalignment and blur, `edgeTolerance` percent of kSpread of it, at most `maxWiden`,
    // times `scale` plus `extra` (which also rounds the band outwards).
    const float share = static_cast<float>(std::clamp(edgeTolerance, 0, 400) / 100.0 * kSpread);
    const float cap = static_cast<float>(std::max(maxWiden, 0));
    const float fe2 = static_cast<float>(e2);
    const float fb2 = static_cast<float>(b2);
    auto widening = [&](const Roughness& r, float scale, float extra) {
        return std::min(std::sqrt(r.grad2 * fe2 + r.lap2 * fb2) * share, cap) * scale + extra;
    };
    // The 3 x 3 sums have a band of their own, from the templates' window sums widened likewise
    // by the movement of the mean's 3 x 3 average, with the window's share of the sensitivity
    // already added. Windows reaching past the crop or the inspected area are never flagged.
    const float area = kWindow * kWindow;
    const float windowExtra = static_cast<float>(area * kWindowShare * m_threshold + 0.5);
    const float invWindowN = invN / area;
    std::vector<int> boxRows(3 * static_cast<size_t>(width));  // 3 x 3 sums of the sum, by row
    std::vector<ushort> colSums(static_cast<size_t>(width));
    auto boxRow = [&](int y) {
        int* out = boxRows.data() + static_cast<size_t>((y + 3) % 3) * width;
        const int* s0 = ClampedRow<int>(m_trainSum, y - 1);
        const int* s1 = ClampedRow<int>(m_trainSum, y);
        const int* s2 = ClampedRow<int>(m_trainSum, y + 1);
        for (int x = 0; x < width; ++x) {
            const int xl = std::max(x - 1, 0), xr = std::min(x + 1, width - 1);
            out[x] = s0[xl] + s0[x] + s0[xr] + s1[xl] + s1[x] + s1[xr] + s2[xl] + s2[x] + s2[xr];
        }
    };
    boxRow(0);
    boxRow(std::min(1, height - 1));
    std::vector<uchar> whole(static_cast<size_t>(width));  // inspected in the rows y-1..y+1
    constexpr short kNever[2] = {std::numeric_limits<short>::min(),
                                 std::numeric_limits<short>::max()};
    for (int y = 0; y < height; ++y) {
        const int up = std::max(y - 1, 0);
        const int down = std::min(y + 1, height - 1);
        if (y + 1 < height) {
            boxRow(y + 1);
        }
        const int* s0 = m_trainSum.ptr<int>(up);
        const int* s1 = m_trainSum.ptr<int>(y);
        const int* s2 = m_trainSum.ptr<int>(down);
        const int* b0 = boxRows.data() + static_cast<size_t>(up % 3) * width;
        const int* b1 = boxRows.data() + static_cast<size_t>(y % 3) * width;
        const int* b2r = boxRows.data() + static_cast<size_t>(down % 3) * width;
        const uchar* in = m_inspect.ptr<uchar>(y);
        const uchar* inUp = m_inspect.ptr<uchar>(up);
        const uchar* inDown = m_inspect.ptr<uchar>(down);
        const bool inner = y >= 1 && y <= height - 2;
        for (int x = 0; x < width; ++x) {
            whole[x] = inner ? (in[x] & inUp[x] & inDown[x]) : 0;
        }
        uchar* lo = m_low.ptr<uchar>(y);
        uchar* hi = m_high.ptr<uchar>(y);
        short* sumLo = m_sumLow.ptr<short>(y);
        short* sumHi = m_sumHigh.ptr<short>(y);
        for (int x = 0; x < width; ++x) {
            if (in[x]) {
                const float w = widening(RoughnessAt(s0, s1, s2, x, width, invN), 1.0f, 0.5f);
                lo[x] = cv::saturate_cast<uchar>(static_cast<float>(lo[x]) - w);
                hi[x] = cv::saturate_cast<uchar>(static_cast<float>(hi[x]) + w);
            } else {
                lo[x] = 0;
                hi[x] = 255;
            }
            if (x >= 1 && x <= width - 2 && (whole[x - 1] & whole[x] & whole[x + 1])) {
                const float w =
                    widening(RoughnessAt(b0, b1, b2r, x, width, invWindowN), area, windowExtra);
                sumLo[x] = cv::saturate_cast<short>(static_cast<float>(sumLo[x]) - w);
                sumHi[x] = cv::saturate_cast<short>(static_cast<float>(sumHi[x]) + w);
            } else {
                sumLo[x] = kNever[0];
                sumHi[x] = kNever[1];
            }
        }
    }
    m_trainSum.release();

    // The screen: the 3 x 3 sum of a window can leave its band only when its pixels together lie
    // further from the templates' mean than the room (slack) between the mean's window sum and
    // the band, so each pixel may lie a ninth of the least slack of its windows away without a
    // look at its windows. Windows out of their band even at the mean screen nothing.
    const cv::Size win(kWindow, kWindow);
    cv::Mat refSums, slack, room;
    cv::boxFilter(m_ref, refSums, CV_16S, win, cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
    cv::subtract(m_sumHigh, refSums, slack);
    cv::subtract(refSums, m_sumLow, room);
    cv::min(slack, room, slack);
    cv::erode(slack, slack, cv::getStructuringElement(cv::MORPH_RECT, win));
    m_screenLow.create(m_size, CV_8UC1);
    m_screenHigh.create(m_size, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        const short* sl = slack.ptr<short>(y);
        const uchar* r = m_ref.ptr<uchar>(y);
        uchar* lo = m_screenLow.ptr<uchar>(y);
        uchar* hi = m_screenHigh.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            if (sl[x] < 0) {
                lo[x] = 255;
                hi[x] = 0;
                continue;
            }
            const int margin = std::min(sl[x] / (kWindow * kWindow), 255);
            lo[x] = static_cast<uchar>(std::max(r[x] - margin, 0));
            hi[x] = static_cast<uchar>(std::min(r[x] + margin, 255));
        }
    }
    const float hold = static_cast<float>(kHold * m_threshold);
    const float gate = static_cast<float>(kGate * m_threshold);
    std::array<uchar, 256> holdLow, holdHigh, gateLow, gateHigh;
    for (int v = 0; v < 256; ++v) {
        holdLow[v] = cv::saturate_cast<uchar>(static_cast<float>(v) - hold);
        holdHigh[v] = cv::saturate_cast<uchar>(static_cast<float>(v) + hold);
        gateLow[v] = cv::saturate_cast<uchar>(static_cast<float>(v) - gate);
        gateHigh[v] = cv::saturate_cast<uchar>(static_cast<float>(v) + gate);
    }
    m_holdLow.create(m_size, CV_8UC1);
    m_holdHigh.create(m_size, CV_8UC1);
    m_gateLow.create(m_size, CV_8UC1);
    m_gateHigh.create(m_size, CV_8UC1);
    for (int y = 0; y < height; ++y) {
        const uchar* r = m_ref.ptr<uchar>(y);
        uchar* hl = m_holdLow.ptr<uchar>(y);
        uchar* hh = m_holdHigh.ptr<uchar>(y);
        uchar* gl = m_gateLow.ptr<uchar>(y);
        uchar* gh = m_gateHigh.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            hl[x] = holdLow[r[x]];
            hh[x] = holdHigh[r[x]];
            gl[x] = gateLow[r[x]];
            gh[x] = gateHigh[r[x]];
        }
    }
    m_trained = true;
    return true;
}

bool GrayMatch::LightingMap(const cv::Mat& crop, const cv::Mat& ref, cv::Vec3d& fit) const {
    // Fit ref ~ c0 + c1 v + c2 v^2 over unclipped inspected pixels of every kStatRowStep-th row
    // (of fewer rows in large crops, about kMaxFitSamples pixels):
    // brightness, contrast and gamma of the frame brought to the templates'. Clipped pixels
    // carry no level and stay out of the fit. The pixels are first gathered by their gray level
    // (count, sum and square sum of the templates' mean there); uninspected ones go to bin 256.
    std::array<std::uint32_t, 257> count{};
    std::array<std::uint32_t, 257> refSum{};
    std::array<std::uint64_t, 257> refSquares{};
    const int rowStep = FitRowStep(crop.size());
    for (int y = 0; y < crop.rows; y += rowStep) {
        const uchar* p = crop.ptr<uchar>(y);
        const uchar* r = ref.ptr<uchar>(y);
        const uchar* m = m_inspect.ptr<uchar>(y);
        for (int x = 0; x < crop.cols; ++x) {
            const int bin = m[x] ? p[x] : 256;
            const std::uint32_t t = r[x];
            ++count[bin];
            refSum[bin] += t;
            refSquares[bin] += t * t;
        }
    }
    double s[5] = {0, 0, 0, 0, 0};
    double sr[3] = {0, 0, 0};
    double srr = 0.0;
    for (int v = kClipDark + 1; v < kClipBright; ++v) {
        if (count[v] == 0) {
            continue;
        }
        const double c = count[v];
        const double x = v / 255.0;
        const double x2 = x * x;
        s[0] += c;
        s[1] += c * x;
        s[2] += c * x2;
        s[3] += c * x2 * x;
        s[4] += c * x2 * x2;
        sr[0] += refSum[v];
        sr[1] += refSum[v] * x;
        sr[2] += refSum[v] * x2;
        srr += static_cast<double>(refSquares[v]);
    }
    if (s[0] < 64) {
        return false;
    }
    // The frame must look like the templates for the fit to mean lighting; else the plain
    // brightness and contrast match below decides.
    const double mv = s[1] / s[0];
    const double mt = sr[0] / s[0];
    const double vv = s[2] / s[0] - mv * mv;
    const double tt = srr / s[0] - mt * mt;
    const double tv = sr[1] / s[0] - mt * mv;
    if (vv <= 1e-9 || tt <= 1e-6 || tv <= 0.0 || tv * tv < kMinFit * vv * tt) {
        return false;
    }
    // The normal equations by Cramer's rule (symmetric, positive definite when the gray levels
    // spread at all).
    const double a00 = s[0], a01 = s[1], a02 = s[2], a11 = s[2], a12 = s[3], a22 = s[4];
    const double m00 = a11 * a22 - a12 * a12;
    const double m01 = a02 * a12 - a01 * a22;
    const double m02 = a01 * a12 - a02 * a11;
    const double det = a00 * m00 + a01 * m01 + a02 * m02;
    if (!(det > 1e-12 * s[0] * s[2] * s[4])) {
        return false;
    }
    const double m11 = a00 * a22 - a02 * a02;
    const double m12 = a01 * a02 - a00 * a12;
    const double m22 = a00 * a11 - a01 * a01;
    fit =
        cv::Vec3d(m00 * sr[0] + m01 * sr[1] + m02 * sr[2], m01 * sr[0] + m11 * sr[1] + m12 * sr[2],
                  m02 * sr[0] + m12 * sr[1] + m22 * sr[2]) /
        det;
    return true;
}

void GrayMatch::CurveLut(const cv::Vec3d& c, cv::Mat& lut) {
    lut.create(1, 256, CV_8UC1);
    uchar* out = lut.ptr<uchar>();
    double last = -1.0;
    for (int v = 0; v < 256; ++v) {
        const double x = v / 255.0;
        // Brightness never falls as the frame gets brighter.
        const double t = std::max(c[0] + c[1] * x + c[2] * x * x, last);
        last = t;
        out[v] = cv::saturate_cast<uchar>(t);
    }
}

int GrayMatch::MatchCurve(const cv::Mat& crop, cv::Vec3d curve, cv::Mat& diff) {
    // v' = (v * gain + v^2 * bend / 2^16 + add - sub) >> 7 with saturating 16-bit steps: the
    // curve in 8.7 fixed point; the bend is added or taken away by its sign.
    // Only curves whose fixed-point sums fit 16 bits without saturating early.
    if (!(curve[1] >= 0.0 && curve[1] <= 2.0 && std::abs(curve[2]) < 65536.0 / (128.0 * 65536.0) &&
          std::abs(curve[0]) <= 512.0)) {
        return -1;
    }
    const int gain = static_cast<int>(std::lround(curve[1] * 128.0));
    const int bend = static_cast<int>(std::lround(std::abs(curve[2]) * 128.0 * 65536.0));
    const int offset = static_cast<int>(std::lround(curve[0] * 128.0)) + 64;
    const int add = std::max(offset, 0);
    const int sub = std::max(-offset, 0);
    if (bend > 65535 || 255 * gain + add + ((bend * std::int64_t{65025}) >> 16) > 65535) {
        return -1;
    }
    const bool bendUp = curve[2] > 0.0;
    const uchar thr = static_cast<uchar>(m_threshold);
    m_mapped.create(m_size, CV_8UC1);
    diff.create(m_size, CV_8UC1);
    uchar darkest = 255;
    uchar brightest = 0;
#if GRAY_MATCH_AVX2
    // Only the rows with pixels off the window screen get held values, if windows need them.
    const CurveImages images{crop,         m_low,    m_high, m_screenLow,
                             m_screenHigh, m_mapped, diff,   m_rowOff.data()};
    const Curve16 fixed{gain, bend, add, sub, bendUp};
    bool anyFlagged = false;
    if (UseAvx2() &&
        (bendUp ? MapCompareAvx2<true>(images, fixed, thr, anyFlagged, darkest, brightest)
                : MapCompareAvx2<false>(images, fixed, thr, anyFlagged, darkest, brightest))) {
        m_heldRows = false;
        m_curveMapped = true;
        m_darkest = darkest;
        m_brightest = brightest;
        if (darkest <= kClipDark || brightest >= kClipBright) {
            return -1;
        }
        return anyFlagged ? cv::countNonZero(diff) : 0;
    }
#endif
    m_held.create(m_size, CV_8UC1);
    m_heldRows = true;
    std::fill(m_rowOff.begin(), m_rowOff.end(), 255);
    for (int y = 0; y < m_size.height; ++y) {
        const uchar* src = crop.ptr<uchar>(y);
        const uchar* lo = m_low.ptr<uchar>(y);
        const uchar* hi = m_high.ptr<uchar>(y);
        uchar* map = m_mapped.ptr<uchar>(y);
        uchar* out = diff.ptr<uchar>(y);
        const uchar* holdLo = m_holdLow.ptr<uchar>(y);
        const uchar* holdHi = m_holdHigh.ptr<uchar>(y);
        uchar* held = m_held.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD
        const int lanes = cv::v_uint8::nlanes;
        const cv::v_uint16 vGain = cv::vx_setall_u16(static_cast<ushort>(gain));
        const cv::v_uint16 vBend = cv::vx_setall_u16(static_cast<ushort>(bend));
        const cv::v_uint16 vAdd = cv::vx_setall_u16(static_cast<ushort>(add));
        const cv::v_uint16 vSub = cv::vx_setall_u16(static_cast<ushort>(sub));
        const cv::v_uint16 vZero = cv::vx_setzero_u16();
        const cv::v_uint16 vUp = bendUp ? cv::vx_setall_u16(0xffff) : vZero;
        const cv::v_uint8 vThr = cv::vx_setall_u8(thr);
        cv::v_uint8 vMin = cv::vx_setall_u8(255);
        cv::v_uint8 vMax = cv::vx_setzero_u8();
        for (; x <= m_size.width - lanes; x += lanes) {
            const cv::v_uint8 raw = cv::vx_load(src + x);
            vMin = cv::v_min(vMin, raw);
            vMax = cv::v_max(vMax, raw);
            cv::v_uint16 p0, p1;
            cv::v_expand(raw, p0, p1);
            const cv::v_uint16 q0 = cv::v_mul_hi(cv::v_mul_wrap(p0, p0), vBend);
            const cv::v_uint16 q1 = cv::v_mul_hi(cv::v_mul_wrap(p1, p1), vBend);
            p0 = cv::v_mul_wrap(p0, vGain) + vAdd + (q0 & vUp) - vSub - (q0 & ~vUp);
            p1 = cv::v_mul_wrap(p1, vGain) + vAdd + (q1 & vUp) - vSub - (q1 & ~vUp);
            const cv::v_uint8 v = cv::v_pack(cv::v_shr<7>(p0), cv::v_shr<7>(p1));
            cv::v_store(map + x, v);
            cv::v_store(held + x,
                        cv::v_min(cv::v_max(v, cv::vx_load(holdLo + x)), cv::vx_load(holdHi + x)));
            cv::v_store(out + x, ((cv::vx_load(lo + x) - v) | (v - cv::vx_load(hi + x))) > vThr);
        }
        darkest = std::min(darkest, cv::v_reduce_min(vMin));
        brightest = std::max(brightest, cv::v_reduce_max(vMax));
#endif
        for (; x < m_size.width; ++x) {
            darkest = std::min(darkest, src[x]);
            brightest = std::max(brightest, src[x]);
            const int q = static_cast<int>(
                (static_cast<std::uint32_t>(src[x] * src[x]) * static_cast<std::uint32_t>(bend)) >>
                16);
            const int v = std::clamp(
                (src[x] * gain + add + (bendUp ? q : 0) - sub - (bendUp ? 0 : q)) >> 7, 0, 255);
            map[x] = static_cast<uchar>(v);
            held[x] = std::clamp(map[x], holdLo[x], holdHi[x]);
            const int excess = std::max({lo[x] - v, v - hi[x], 0});
            out[x] = excess > thr ? 255 : 0;
        }
    }
    // Clipped pixels need the careful comparison.
    m_curveMapped = true;
    m_darkest = darkest;
    m_brightest = brightest;
    return darkest <= kClipDark || brightest >= kClipBright ? -1 : cv::countNonZero(diff);
}

int GrayMatch::Match(const cv::Mat& crop, cv::Mat& diff) {
    if (!m_trained || crop.size() != m_size || crop.type() != CV_8UC1) {
        return -1;
    }
    // The gray map per gray level v: c0 + c1 v + c2 v^2 (zeros when it does not rise throughout).
    cv::Vec3d fit, curve;
    const bool lit = LightingMap(crop, m_ref, fit);
    if (lit) {
        const bool rising = fit[1] > 0.0 && fit[1] + 2.0 * fit[2] > 0.0;
        curve = rising ? cv::Vec3d(fit[0], fit[1] / 255.0, fit[2] / (255.0 * 255.0)) : cv::Vec3d();
    } else {
        // v' = a * v + b with a kept within 0.25..2: brightness and contrast matched.
        const cv::Vec2d st = Statistics(crop, kStatRowStep);
        const double a = std::clamp(st[1] > 1e-6 ? m_std / st[1] : 1.0, 0.25, 2.0);
        const double b = m_mean - a * st[0];
        curve = cv::Vec3d(b, a, 0.0);
    }
    m_anyClip = false;
    m_curveMapped = false;
    if (curve[1] > 0.0) {
        // The usual case, nothing clipped, in one pass.
        const int flagged = MatchCurve(crop, curve, diff);
        if (flagged >= 0) {
            return flagged + MatchWindows(diff);
        }
    }
    // Clipped pixels need the careful comparison, of the frame as mapped already when it was.
    m_anyClip = true;
    double darkest = m_darkest, brightest = m_brightest;
    if (!m_curveMapped) {
        if (lit) {
            CurveLut(fit, m_lut);
        } else {
            m_lut.create(1, 256, CV_8UC1);
            for (int v = 0; v < 256; ++v) {
                m_lut.at<uchar>(v) = cv::saturate_cast<uchar>(curve[1] * v + curve[0]);
            }
        }
        cv::LUT(crop, m_lut, m_mapped);
        m_held.create(m_size, CV_8UC1);
        cv::max(m_mapped, m_holdLow, m_held);
        cv::min(m_held, m_holdHigh, m_held);
        m_heldRows = true;
        std::fill(m_rowOff.begin(), m_rowOff.end(), 255);
        cv::minMaxIdx(crop, &darkest, &brightest);
    }
    const uchar thr = static_cast<uchar>(m_threshold);
    // (Nearly) clipped pixels and their neighbours, which resampling mixed with them.
    auto nearClip = [&](bool any, int level, int cmp, cv::Mat& out) {
        if (!any) {
            out.create(m_size, CV_8UC1);
            out.setTo(0);
            return;
        }
        cv::compare(crop, level, out, cmp);
        cv::dilate(out, out, cv::Mat());
    };
    nearClip(brightest >= kClipBright, kClipBright, cv::CMP_GE, m_bright);
    nearClip(darkest <= kClipDark, kClipDark, cv::CMP_LE, m_dark);

    diff.create(m_size, CV_8UC1);
    for (int y = 0; y < m_size.height; ++y) {
        const uchar* bright = m_bright.ptr<uchar>(y);
        const uchar* dark = m_dark.ptr<uchar>(y);
        const uchar* map = m_mapped.ptr<uchar>(y);
        const uchar* lo = m_low.ptr<uchar>(y);
        const uchar* hi = m_high.ptr<uchar>(y);
        const uchar* cl = m_clipLow.ptr<uchar>(y);
        const uchar* ch = m_clipHigh.ptr<uchar>(y);
        uchar* out = diff.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD
        const int lanes = cv::v_uint8::nlanes;
        const cv::v_uint8 vThr = cv::vx_setall_u8(thr);
        for (; x <= m_size.width - lanes; x += lanes) {
            const cv::v_uint8 v = cv::vx_load(map + x);
            // A pixel clipped dark cannot be too bright, one clipped bright cannot be too dark,
            // and where the templates were clipped too a clipped pixel is as expected.
            const cv::v_uint8 darkClip = cv::vx_load(dark + x);
            const cv::v_uint8 brightClip = cv::vx_load(bright + x);
            const cv::v_uint8 under =
                (cv::vx_load(lo + x) - v) & ~(brightClip | (darkClip & cv::vx_load(cl + x)));
            const cv::v_uint8 over =
                (v - cv::vx_load(hi + x)) & ~(darkClip | (brightClip & cv::vx_load(ch + x)));
            cv::v_store(out + x, (under | over) > vThr);
        }
#endif
        for (; x < m_size.width; ++x) {
            const int v = map[x];
            const bool darkClip = dark[x] != 0;
            const bool brightClip = bright[x] != 0;
            const int under = (brightClip || (darkClip && cl[x])) ? 0 : lo[x] - v;
            const int over = (darkClip || (brightClip && ch[x])) ? 0 : v - hi[x];
            const int excess = std::max({under, over, 0});
            out[x] = excess > thr ? 255 : 0;
        }
    }
    const int flagged = cv::countNonZero(diff);
    return flagged + MatchWindows(diff);
}

void GrayMatch::HoldRows(int from, int to) {
    for (int y = from; y < to; ++y) {
        const uchar* map = m_mapped.ptr<uchar>(y);
        const uchar* lo = m_holdLow.ptr<uchar>(y);
        const uchar* hi = m_holdHigh.ptr<uchar>(y);
        uchar* held = m_held.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD
        for (; x <= m_size.width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
            cv::v_store(held + x, cv::v_min(cv::v_max(cv::vx_load(map + x), cv::vx_load(lo + x)),
                                            cv::vx_load(hi + x)));
        }
#endif
        for (; x < m_size.width; ++x) {
            held[x] = std::clamp(map[x], lo[x], hi[x]);
        }
    }
}

int GrayMatch::MatchWindows(cv::Mat& diff) {
    const int width = m_size.width;
    const int height = m_size.height;
    if (width < kWindow || height < kWindow) {
        return 0;
    }
    // Any window out of its band? Each row's 3 x 3 sums come from the column sums of three
    // mapped rows. Windows reaching past the crop have bands that can never be left, so the
    // outer rows and columns need no sum.
    // The sums are of m_held, where a pixel counts at most kHold sensitivities away from the
    // templates' mean: a single speck, however strong, cannot move its window's mean out of the
    // band alone.
    // Only windows touching a row with a pixel off the screen can have left their band (see
    // Train); without held values yet, those rows get them now.
    m_rowCheck.assign(static_cast<size_t>(height), 0);
    for (int y = 1; y < height - 1; ++y) {
        m_rowCheck[y] = m_rowOff[y - 1] | m_rowOff[y] | m_rowOff[y + 1];
    }
    if (!m_heldRows) {
        m_held.create(m_size, CV_8UC1);
        for (int y = 0; y < height; ++y) {
            if (m_rowCheck[std::max(y - 1, 0)] | m_rowCheck[y] |
                m_rowCheck[std::min(y + 1, height - 1)]) {
                HoldRows(y, y + 1);
            }
        }
    }
    m_columnSums.resize(static_cast<size_t>(width));
    ushort* col = m_columnSums.data();
    bool any = false;
#if GRAY_MATCH_AVX2
    const int found =
        UseAvx2() ? WindowsAvx2(m_held, m_sumLow, m_sumHigh, m_rowCheck.data(), col) : -1;
    any = found > 0;
    for (int y = 1; y < height - 1 && !any && found < 0; ++y) {
#else
    for (int y = 1; y < height - 1 && !any; ++y) {
#endif
        if (!m_rowCheck[y]) {
            continue;
        }
        const uchar* r0 = m_held.ptr<uchar>(y - 1);
        const uchar* r1 = m_held.ptr<uchar>(y);
        const uchar* r2 = m_held.ptr<uchar>(y + 1);
        const short* lo = m_sumLow.ptr<short>(y);
        const short* hi = m_sumHigh.ptr<short>(y);
        int x = 0;
#if CV_SIMD
        const int lanes = cv::v_uint8::nlanes;
        const int half = cv::v_uint16::nlanes;
        for (; x <= width - lanes; x += lanes) {
            cv::v_uint16 a0, a1, b0, b1, c0, c1;
            cv::v_expand(cv::vx_load(r0 + x), a0, a1);
            cv::v_expand(cv::vx_load(r1 + x), b0, b1);
            cv::v_expand(cv::vx_load(r2 + x), c0, c1);
            cv::v_store(col + x, a0 + b0 + c0);
            cv::v_store(col + x + half, a1 + b1 + c1);
        }
#endif
        for (; x < width; ++x) {
            col[x] = static_cast<ushort>(r0[x] + r1[x] + r2[x]);
        }
        x = 1;
#if CV_SIMD
        cv::v_int16 out = cv::vx_setzero_s16();
        for (; x <= width - 1 - half; x += half) {
            const cv::v_int16 sum = cv::v_reinterpret_as_s16(
                cv::vx_load(col + x - 1) + cv::vx_load(col + x) + cv::vx_load(col + x + 1));
            out |= (sum > cv::vx_load(hi + x)) | (sum < cv::vx_load(lo + x));
        }
        any = cv::v_check_any(out);
#endif
        for (; x < width - 1; ++x) {
            const int sum = col[x - 1] + col[x] + col[x + 1];
            any = any || sum > hi[x] || sum < lo[x];
        }
    }
    if (!any) {
        return 0;
    }
    // Something is there: the windows and pixels it concerns.
    if (!m_heldRows) {
        HoldRows(0, height);
        m_heldRows = true;
    }
    const cv::Size win(kWindow, kWindow);
    cv::boxFilter(m_held, m_sum, CV_16S, win, cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
    cv::compare(m_sum, m_sumHigh, m_up, cv::CMP_GT);
    cv::compare(m_sum, m_sumLow, m_down, cv::CMP_LT);
    // A window holding a pixel clipped dark may look too bright, one clipped bright too dark;
    // where the templates were clipped as well, either.
    if (m_anyClip) {
        m_up.setTo(0, m_dark);
        m_down.setTo(0, m_bright);
        cv::bitwise_and(m_bright, m_clipHigh, m_near);
        m_up.setTo(0, m_near);
        cv::bitwise_and(m_dark, m_clipLow, m_near);
        m_down.setTo(0, m_near);
    }
    // The pixels of a flagged window that lie beyond the templates' mean the same way.
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, win);
    cv::dilate(m_up, m_up, square);
    cv::dilate(m_down, m_down, square);
    cv::compare(m_mapped, m_gateHigh, m_near, cv::CMP_GT);
    cv::bitwise_and(m_up, m_near, m_up);
    cv::compare(m_mapped, m_gateLow, m_near, cv::CMP_LT);
    cv::bitwise_and(m_down, m_near, m_down);
    cv::bitwise_or(m_up, m_down, m_up);
    cv::bitwise_and(m_up, m_inspect, m_up);
    const int before = cv::countNonZero(diff);
    cv::bitwise_or(diff, m_up, diff);
    return cv::countNonZero(diff) - before;
}
