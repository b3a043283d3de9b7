#include "inspect/gray_match.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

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
// A 3 x 3 window is flagged when its mean leaves its band by this share of the sensitivity (its
// noise is a third of a pixel's); its pixels then when they lie beyond the templates' mean by
// kGate of the sensitivity in the same direction.
constexpr int kWindow = 3;
constexpr double kWindowShare = 0.7;
constexpr double kGate = 0.5;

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
    // Bring every template to the common brightness and contrast, then, against their mean, to
    // its lighting with the same map a frame gets, so that only what lighting cannot explain is
    // left as spread.
    const size_t n = m_templates.size();
    double meanSum = 0.0;
    double stdSum = 0.0;
    std::vector<cv::Vec2d> stats;
    for (const cv::Mat& t : m_templates) {
        stats.push_back(Statistics(t, 1));
        meanSum += stats.back()[0];
        stdSum += stats.back()[1];
    }
    m_mean = meanSum / static_cast<double>(n);
    m_std = stdSum / static_cast<double>(n);
    std::vector<cv::Mat> norms(n);
    cv::Mat sum(m_size, CV_32F, cv::Scalar(0));
    for (size_t i = 0; i < n; ++i) {
        const double a = stats[i][1] > 1e-6 ? m_std / stats[i][1] : 1.0;
        m_templates[i].convertTo(norms[i], CV_32F, a, m_mean - a * stats[i][0]);
        sum += norms[i];
    }
    cv::Mat mean = sum / static_cast<double>(n);
    mean.convertTo(m_ref, CV_8U);
    if (n >= 2) {
        cv::Mat lut, mapped;
        sum.setTo(0);
        for (size_t i = 0; i < n; ++i) {
            if (LightingMap(m_templates[i], lut)) {
                cv::LUT(m_templates[i], lut, mapped);
                mapped.convertTo(norms[i], CV_32F);
            }
            sum += norms[i];
        }
        mean = sum / static_cast<double>(n);
        mean.convertTo(m_ref, CV_8U);
    }
    cv::Mat low = norms[0].clone();
    cv::Mat high = norms[0].clone();
    for (size_t i = 1; i < n; ++i) {
        cv::min(low, norms[i], low);
        cv::max(high, norms[i], high);
    }
    cv::Mat grad2, lap2;
    Roughness(mean, grad2, lap2);

    // How far the good parts really move: the templates' spread about their mean, explained as
    // sensor noise plus gradient times a residual misalignment plus curvature times the blur of
    // resampling (var = noise + e^2 |grad|^2 + b^2 lap^2, fitted by least squares over the
    // inspected pixels off the crop edge). Without a second template nothing can be measured and
    // typical values stand in.
    double e2 = kDefaultShift * kDefaultShift;
    double b2 = kDefaultBlur * kDefaultBlur;
    if (n >= 2 && m_size.width > 2 && m_size.height > 2) {
        cv::Mat var(m_size, CV_32F, cv::Scalar(0)), d;
        for (const cv::Mat& t : norms) {
            cv::subtract(t, mean, d);
            cv::accumulateSquare(d, var);
        }
        var *= 1.0 / static_cast<double>(n - 1);
        cv::Mat inner(m_size, CV_8UC1, cv::Scalar(0));
        const cv::Rect core(1, 1, m_size.width - 2, m_size.height - 2);
        m_inspect(core).copyTo(inner(core));
        cv::Mat off;
        cv::bitwise_not(inner, off);
        cv::Mat g = grad2.clone(), l = lap2.clone();
        g.setTo(0, off);
        l.setTo(0, off);
        var.setTo(0, off);
        const double count = cv::countNonZero(inner);
        const double sg = cv::sum(g)[0], sl = cv::sum(l)[0];
        const cv::Matx33d h(count, sg, sl, sg, g.dot(g), g.dot(l), sl, g.dot(l), l.dot(l));
        const cv::Vec3d rhs(cv::sum(var)[0], g.dot(var), l.dot(var));
        cv::Vec3d c;
        if (count > 16 && cv::solve(h, rhs, c, cv::DECOMP_SVD)) {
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
    // that misalignment and blur, `edgeTolerance` percent of kSpread of it.
    const double share = std::clamp(edgeTolerance, 0, 400) / 100.0 * kSpread;
    const double cap = std::max(maxWiden, 0);
    auto widening = [&](const cv::Mat& g, const cv::Mat& l, cv::Mat& w) {
        cv::Mat m;
        cv::addWeighted(g, e2, l, b2, 0.0, m);
        cv::sqrt(m, w);
        w *= share;
        cv::min(w, cap, w);
    };
    cv::Mat w;
    widening(grad2, lap2, w);
    cv::Mat outside;
    cv::bitwise_not(m_inspect, outside);
    cv::subtract(low, w, low);
    cv::add(high, w, high);
    low.convertTo(m_low, CV_8U, 1.0, -0.5);   // rounded down
    high.convertTo(m_high, CV_8U, 1.0, 0.5);  // rounded up
    m_low.setTo(0, outside);
    m_high.setTo(255, outside);

    // The band of the 3 x 3 sums, from the templates' window means widened likewise, with the
    // window's share of the sensitivity already added. Windows reaching past the crop or the
    // inspected area are never flagged.
    const cv::Size win(kWindow, kWindow);
    cv::Mat wLow, wHigh, box;
    for (size_t i = 0; i < n; ++i) {
        cv::blur(norms[i], box, win, cv::Point(-1, -1), cv::BORDER_REPLICATE);
        if (i == 0) {
            wLow = box.clone();
            wHigh = box.clone();
        } else {
            cv::min(wLow, box, wLow);
            cv::max(wHigh, box, wHigh);
        }
    }
    cv::blur(mean, box, win, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    Roughness(box, grad2, lap2);
    widening(grad2, lap2, w);
    const double area = kWindow * kWindow;
    const double margin = kWindowShare * m_threshold;
    cv::subtract(wLow, w, wLow);
    cv::add(wHigh, w, wHigh);
    wLow.convertTo(m_sumLow, CV_16S, area, -area * margin - 0.5);
    wHigh.convertTo(m_sumHigh, CV_16S, area, area * margin + 0.5);
    cv::Mat whole;
    cv::erode(m_inspect, whole, cv::getStructuringElement(cv::MORPH_RECT, win), cv::Point(-1, -1),
              1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::bitwise_not(whole, whole);
    m_sumLow.setTo(std::numeric_limits<short>::min(), whole);
    m_sumHigh.setTo(std::numeric_limits<short>::max(), whole);
    mean.convertTo(m_gateLow, CV_8U, 1.0, -kGate * m_threshold);
    mean.convertTo(m_gateHigh, CV_8U, 1.0, kGate * m_threshold);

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
    m_trained = true;
    return true;
}

bool GrayMatch::LightingMap(const cv::Mat& crop, cv::Mat& lut) const {
    // Fit ref ~ c0 + c1 v + c2 v^2 over unclipped inspected pixels of every kStatRowStep-th row:
    // brightness, contrast and gamma of the frame brought to the templates'. Clipped pixels
    // carry no level and stay out of the fit. The pixels are first gathered by their gray level
    // (count, sum and square sum of the templates' mean there); uninspected ones go to bin 256.
    std::array<std::uint32_t, 257> count{};
    std::array<std::uint32_t, 257> refSum{};
    std::array<std::uint64_t, 257> refSquares{};
    for (int y = 0; y < crop.rows; y += kStatRowStep) {
        const uchar* p = crop.ptr<uchar>(y);
        const uchar* r = m_ref.ptr<uchar>(y);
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
    return flagged + MatchWindows(diff);
}

int GrayMatch::MatchWindows(cv::Mat& diff) {
    const cv::Size win(kWindow, kWindow);
    cv::boxFilter(m_mapped, m_sum, CV_16S, win, cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
    bool any = false;
    for (int y = 0; y < m_size.height && !any; ++y) {
        const short* v = m_sum.ptr<short>(y);
        const short* lo = m_sumLow.ptr<short>(y);
        const short* hi = m_sumHigh.ptr<short>(y);
        int x = 0;
#if CV_SIMD
        const int lanes = cv::v_int16::nlanes;
        cv::v_int16 out = cv::vx_setzero_s16();
        for (; x <= m_size.width - lanes; x += lanes) {
            const cv::v_int16 s = cv::vx_load(v + x);
            out |= (s > cv::vx_load(hi + x)) | (s < cv::vx_load(lo + x));
        }
        any = cv::v_check_any(out);
#endif
        for (; x < m_size.width; ++x) {
            any = any || v[x] > hi[x] || v[x] < lo[x];
        }
    }
    if (!any) {
        return 0;
    }
    cv::compare(m_sum, m_sumHigh, m_up, cv::CMP_GT);
    cv::compare(m_sum, m_sumLow, m_down, cv::CMP_LT);
    // A window holding a pixel clipped dark may look too bright, one clipped bright too dark;
    // where the templates were clipped as well, either.
    if (std::getenv("EXP_DEBUG")) {
        cv::Mat u = m_up.clone(), d = m_down.clone();
        std::fprintf(stderr, "fires up %d down %d; at dark: up %d down %d; at bright: up %d down %d\n",
            cv::countNonZero(u), cv::countNonZero(d), cv::countNonZero(u & m_dark), cv::countNonZero(d & m_dark),
            cv::countNonZero(u & m_bright), cv::countNonZero(d & m_bright));
        for (int y = 0; y < d.rows; ++y) for (int x = 0; x < d.cols; ++x) if (d.at<uchar>(y,x) && !m_bright.at<uchar>(y,x)) {
            std::fprintf(stderr, " down at %d,%d sum %d low %d ref %d mapped %d raw %d\n", x, y, m_sum.at<short>(y,x), m_sumLow.at<short>(y,x), m_ref.at<uchar>(y,x), m_mapped.at<uchar>(y,x), 0);
        }
    }
    m_up.setTo(0, m_dark);
    m_down.setTo(0, m_bright);
    cv::bitwise_and(m_bright, m_clipHigh, m_near);
    m_up.setTo(0, m_near);
    cv::bitwise_and(m_dark, m_clipLow, m_near);
    m_down.setTo(0, m_near);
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
