#include "inspect/gray_match.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kStatRowStep = 5;        // Match samples every fifth row for the lighting estimate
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

}  // namespace

bool GrayMatch::Create(int width, int height, const cv::Mat& mask, int border) {
    Clear();
    if (width <= 0 || height <= 0) {
        return false;
    }
    m_size = cv::Size(width, height);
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

// Squared gradient (central differences) and squared Laplacian (five-point) of `m`.
void Roughness(const cv::Mat& m, cv::Mat& grad2, cv::Mat& lap2) {
    cv::Mat gx, gy, lap;
    cv::Sobel(m, gx, CV_32F, 1, 0, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
    cv::Sobel(m, gy, CV_32F, 0, 1, 1, 0.5, 0.0, cv::BORDER_REPLICATE);
    cv::Laplacian(m, lap, CV_32F, 1, 1.0, 0.0, cv::BORDER_REPLICATE);
    grad2 = gx.mul(gx) + gy.mul(gy);
    lap2 = lap.mul(lap);
}

}  // namespace

bool GrayMatch::Train(double sensitivity, double amplify, int edgeTolerance, int maxWiden) {
    m_trained = false;
    if (m_templates.empty()) {
        return false;
    }
    // Bring every template to the common brightness and contrast.
    double meanSum = 0.0;
    double stdSum = 0.0;
    std::vector<cv::Vec2d> stats;
    for (const cv::Mat& t : m_templates) {
        stats.push_back(Statistics(t, 1));
        meanSum += stats.back()[0];
        stdSum += stats.back()[1];
    }
    m_mean = meanSum / static_cast<double>(m_templates.size());
    m_std = stdSum / static_cast<double>(m_templates.size());
    const size_t n = m_templates.size();
    cv::Mat low(m_size, CV_32F, cv::Scalar(1e9));
    cv::Mat high(m_size, CV_32F, cv::Scalar(-1e9));
    cv::Mat sum(m_size, CV_32F, cv::Scalar(0));
    std::vector<cv::Mat> norms(n);
    for (size_t i = 0; i < n; ++i) {
        const double a = stats[i][1] > 1e-6 ? m_std / stats[i][1] : 1.0;
        m_templates[i].convertTo(norms[i], CV_32F, a, m_mean - a * stats[i][0]);
        cv::min(low, norms[i], low);
        cv::max(high, norms[i], high);
        sum += norms[i];
    }
    const cv::Mat mean = sum / static_cast<double>(n);
    mean.convertTo(m_ref, CV_8U);
    cv::Mat grad2, lap2;
    Roughness(mean, grad2, lap2);

    // How far the good parts really move: the templates' spread about their mean, explained as
    // sensor noise plus gradient times a residual misalignment plus curvature times the blur of
    // resampling (var = noise + e^2 |grad|^2 + b^2 lap^2, fitted by least squares). Without a
    // second template nothing can be measured and typical values stand in.
    double e2 = kDefaultShift * kDefaultShift;
    double b2 = kDefaultBlur * kDefaultBlur;
    if (n >= 2) {
        cv::Matx33d h = cv::Matx33d::zeros();
        cv::Vec3d rhs(0, 0, 0);
        const double unbias = static_cast<double>(n) / static_cast<double>(n - 1);
        for (int y = 1; y < m_size.height - 1; ++y) {
            const uchar* in = m_inspect.ptr<uchar>(y);
            const float* g = grad2.ptr<float>(y);
            const float* l = lap2.ptr<float>(y);
            const float* mu = mean.ptr<float>(y);
            for (int x = 1; x < m_size.width - 1; ++x) {
                if (!in[x]) {
                    continue;
                }
                double r2 = 0.0;
                for (size_t i = 0; i < n; ++i) {
                    const double r = norms[i].ptr<float>(y)[x] - mu[x];
                    r2 += r * r;
                }
                r2 *= unbias / static_cast<double>(n);
                const cv::Vec3d f(1.0, g[x], l[x]);
                h += f * f.t();
                rhs += f * r2;
            }
        }
        cv::Vec3d c;
        if (h(0, 0) > 16 && cv::solve(h, rhs, c, cv::DECOMP_SVD)) {
            e2 = std::max(c[1], kMinShift * kMinShift);
            b2 = std::max(c[2], kMinBlur * kMinBlur);
        }
    }
    m_shift = std::sqrt(e2);
    m_blur = std::sqrt(b2);

    // Widen the band where the image really moves: by the expected change of each pixel under
    // that misalignment and blur, `edgeTolerance` percent of kSpread of it.
    const float share = static_cast<float>(std::clamp(edgeTolerance, 0, 400)) / 100.0f *
                        static_cast<float>(kSpread);
    const float cap = static_cast<float>(std::max(maxWiden, 0));
    m_low.create(m_size, CV_8UC1);
    m_high.create(m_size, CV_8UC1);
    for (int y = 0; y < m_size.height; ++y) {
        const float* l = low.ptr<float>(y);
        const float* h = high.ptr<float>(y);
        const float* g = grad2.ptr<float>(y);
        const float* c = lap2.ptr<float>(y);
        const uchar* in = m_inspect.ptr<uchar>(y);
        uchar* ol = m_low.ptr<uchar>(y);
        uchar* oh = m_high.ptr<uchar>(y);
        for (int x = 0; x < m_size.width; ++x) {
            if (!in[x]) {
                ol[x] = 0;
                oh[x] = 255;
                continue;
            }
            const float w = std::min(
                share * std::sqrt(static_cast<float>(e2) * g[x] + static_cast<float>(b2) * c[x]),
                cap);
            ol[x] = cv::saturate_cast<uchar>(std::floor(l[x] - w));
            oh[x] = cv::saturate_cast<uchar>(std::ceil(h[x] + w));
        }
    }
    // Pixels (nearly) clipped in every template: a clipped frame there says nothing new.
    cv::Mat allLow(m_size, CV_8UC1, cv::Scalar(255)), allHigh(m_size, CV_8UC1, cv::Scalar(255));
    for (const cv::Mat& t : m_templates) {
        cv::Mat c;
        cv::compare(t, kClipDark, c, cv::CMP_LE);
        cv::bitwise_and(allLow, c, allLow);
        cv::compare(t, kClipBright, c, cv::CMP_GE);
        cv::bitwise_and(allHigh, c, allHigh);
    }
    m_clipLow = allLow;
    m_clipHigh = allHigh;
    const double gain = 1.0 + std::clamp(amplify, 0.0, 4.0);
    m_threshold =
        std::clamp(static_cast<int>(std::floor(std::max(sensitivity, 0.0) / gain)), 0, 254);
    m_trained = true;
    return true;
}

bool GrayMatch::LightingMap(const cv::Mat& crop, cv::Mat& lut) const {
    // Fit ref ~ c0 + c1 v + c2 v^2 over unclipped inspected pixels of every kStatRowStep-th row:
    // brightness, contrast and gamma of the frame brought to the templates'. Clipped pixels
    // carry no level and stay out of the fit.
    double s[5] = {0, 0, 0, 0, 0};
    double sr[3] = {0, 0, 0};
    double srr = 0.0;
    for (int y = 0; y < crop.rows; y += kStatRowStep) {
        const uchar* p = crop.ptr<uchar>(y);
        const uchar* r = m_ref.ptr<uchar>(y);
        const uchar* m = m_inspect.ptr<uchar>(y);
        for (int x = 0; x < crop.cols; ++x) {
            if (!m[x] || p[x] <= kClipDark || p[x] >= kClipBright) {
                continue;
            }
            const double v = p[x] / 255.0;
            const double t = r[x];
            const double v2 = v * v;
            s[0] += 1.0;
            s[1] += v;
            s[2] += v2;
            s[3] += v2 * v;
            s[4] += v2 * v2;
            sr[0] += t;
            sr[1] += t * v;
            sr[2] += t * v2;
            srr += t * t;
        }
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
    const cv::Matx33d h(s[0], s[1], s[2], s[1], s[2], s[3], s[2], s[3], s[4]);
    cv::Vec3d c;
    if (!cv::solve(h, cv::Vec3d(sr[0], sr[1], sr[2]), c, cv::DECOMP_CHOLESKY)) {
        return false;
    }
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
    return true;
}

int GrayMatch::Match(const cv::Mat& crop, cv::Mat& diff) {
    if (!m_trained || crop.size() != m_size || crop.type() != CV_8UC1) {
        return -1;
    }
    if (!LightingMap(crop, m_lut)) {
        // v' = a * v + b with a kept within 0.25..2: brightness and contrast matched.
        const cv::Vec2d st = Statistics(crop, kStatRowStep);
        const double a = std::clamp(st[1] > 1e-6 ? m_std / st[1] : 1.0, 0.25, 2.0);
        const double b = m_mean - a * st[0];
        m_lut.create(1, 256, CV_8UC1);
        for (int v = 0; v < 256; ++v) {
            m_lut.at<uchar>(v) = cv::saturate_cast<uchar>(a * v + b);
        }
    }
    cv::LUT(crop, m_lut, m_mapped);
    const uchar thr = static_cast<uchar>(m_threshold);
    // (Nearly) clipped pixels and their neighbours, which resampling mixed with them.
    double darkest = 0.0, brightest = 0.0;
    cv::minMaxIdx(crop, &darkest, &brightest);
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
    int flagged = 0;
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
        const cv::v_uint8 vOne = cv::vx_setall_u8(1);
        cv::v_uint8 count = cv::vx_setzero_u8();  // per-lane flag count, emptied every 255 steps
        int steps = 0;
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
            const cv::v_uint8 hit = (under | over) > vThr;
            cv::v_store(out + x, hit);
            count += hit & vOne;
            if (++steps == 255) {
                flagged += static_cast<int>(cv::v_reduce_sum(count));
                count = cv::vx_setzero_u8();
                steps = 0;
            }
        }
        flagged += static_cast<int>(cv::v_reduce_sum(count));
#endif
        for (; x < m_size.width; ++x) {
            const int v = map[x];
            const bool darkClip = dark[x] != 0;
            const bool brightClip = bright[x] != 0;
            const int under = (brightClip || (darkClip && cl[x])) ? 0 : lo[x] - v;
            const int over = (darkClip || (brightClip && ch[x])) ? 0 : v - hi[x];
            const int excess = std::max({under, over, 0});
            out[x] = excess > thr ? 255 : 0;
            flagged += excess > thr;
        }
    }
    return flagged;
}
