#include "inspect/image_ops.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <immintrin.h>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

void MoveImage(const cv::Mat& image, double dx, double dy, cv::Mat& out) {
    CV_Assert(!image.empty());
    const bool whole = dx == std::round(dx) && dy == std::round(dy);
    if (!whole) {
        const cv::Matx23d m(1, 0, dx, 0, 1, dy);
        cv::warpAffine(image, out, m, image.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        return;
    }
    const int ix = static_cast<int>(dx);
    const int iy = static_cast<int>(dy);
    if (out.data == image.data) {
        out = cv::Mat();
    }
    out.create(image.size(), image.type());
    out.setTo(cv::Scalar::all(0));
    const cv::Rect full(0, 0, image.cols, image.rows);
    const cv::Rect dstRect = (full + cv::Point(ix, iy)) & full;
    if (dstRect.empty()) {
        return;
    }
    image(dstRect - cv::Point(ix, iy)).copyTo(out(dstRect));
}

cv::Mat MoveImage(const cv::Mat& image, double dx, double dy) {
    cv::Mat out;
    MoveImage(image, dx, dy, out);
    return out;
}

cv::Matx23d TransformMatrix(cv::Point2d shift, cv::Point2d centre, double angleDeg) {
    cv::Mat r = cv::getRotationMatrix2D(centre, angleDeg, 1.0);
    cv::Matx23d m = r;
    m(0, 2) += shift.x;
    m(1, 2) += shift.y;
    return m;
}

cv::Mat TransformImage(const cv::Mat& image, cv::Point2d shift, cv::Point2d centre,
                       double angleDeg) {
    cv::Mat out;
    cv::warpAffine(image, out, TransformMatrix(shift, centre, angleDeg), image.size(),
                   cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    return out;
}

namespace {

// Wraps a packed caller buffer without copying.
cv::Mat Wrap(const std::uint8_t* data, int width, int height, int channels) {
    return cv::Mat(height, width, CV_8UC(channels), const_cast<std::uint8_t*>(data));
}

}  // namespace

void RGBA2Gray(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
    cv::Mat out = Wrap(dst, width, height, 1);
    cv::cvtColor(Wrap(src, width, height, 4), out, cv::COLOR_RGBA2GRAY);
}

void RGBA2Hue(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
    cv::Mat rgb;
    cv::cvtColor(Wrap(src, width, height, 4), rgb, cv::COLOR_RGBA2RGB);
    cv::Mat hsv;
    cv::cvtColor(rgb, hsv, cv::COLOR_RGB2HSV_FULL);
    cv::Mat out = Wrap(dst, width, height, 1);
    cv::extractChannel(hsv, out, 0);
}

void Gray2RGBA(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
    cv::Mat out = Wrap(dst, width, height, 4);
    cv::cvtColor(Wrap(src, width, height, 1), out, cv::COLOR_GRAY2RGBA);
}

void RGB2RGBA(std::uint8_t* dst, const std::uint8_t* src, int width, int height) {
    cv::Mat out = Wrap(dst, width, height, 4);
    cv::cvtColor(Wrap(src, width, height, 3), out, cv::COLOR_RGB2RGBA);
}

// --- RegionWarp -------------------------------------------------------------------------------
//
// cv::warpAffine (bilinear, constant border) inverts the matrix, then for every output pixel
// (x, y) forms X = round((M1 y + M2) 2^10) + 16 + round(M0 x 2^10) and likewise Y, keeps the
// integer part of X >> 5 as the source pixel and the low 5 bits as the interpolation weight
// index, and remaps with those fixed-point maps. The same sums with the absolute x and y give
// the same maps for any part of the output.

namespace {
constexpr int kAbBits = 10;
constexpr int kAbScale = 1 << kAbBits;
constexpr int kInterBits = 5;
constexpr int kInterTab = 1 << kInterBits;
constexpr int kRoundDelta = kAbScale / kInterTab / 2;
constexpr int kBlockRows = 16;

// remap's bilinear sum for 8-bit pixels is (sum of p w + 2^14) >> 15 with w from a table of
// (32 - fx)(32 - fy) 32 and its neighbours; every entry is a multiple of 32 except the one for
// fx = fy = 0 (32767, the table's short cannot hold 32768), which still yields p itself. So the
// same result is (sum of p (32 - fx)(32 - fy) ... + 512) >> 10, a sum that separates into the
// two rows.
inline std::uint8_t Bilinear(int p00, int p01, int p10, int p11, int fx, int fy) {
    const int top = p00 * (kInterTab - fx) + p01 * fx;
    const int bottom = p10 * (kInterTab - fx) + p11 * fx;
    return static_cast<std::uint8_t>((top * (kInterTab - fy) + bottom * fy + 512) >> 10);
}

// One output pixel of a gray warp as remap gives it, borders included: the map's source pixel
// is saturated to short; a pixel with a neighbour outside the source takes 0 for that neighbour,
// and 0 outright when all four are outside.
inline std::uint8_t WarpPixel(const cv::Mat& src, int X, int Y) {
    const int sx = cv::saturate_cast<short>(X >> kInterBits);
    const int sy = cv::saturate_cast<short>(Y >> kInterBits);
    const int fx = X & (kInterTab - 1), fy = Y & (kInterTab - 1);
    const int w = src.cols, h = src.rows;
    if (static_cast<unsigned>(sx) < static_cast<unsigned>(std::max(w - 1, 0)) &&
        static_cast<unsigned>(sy) < static_cast<unsigned>(std::max(h - 1, 0))) {
        const std::uint8_t* s0 = src.ptr(sy) + sx;
        const std::uint8_t* s1 = s0 + src.step;
        return Bilinear(s0[0], s0[1], s1[0], s1[1], fx, fy);
    }
    if (sx >= w || sx + 1 < 0 || sy >= h || sy + 1 < 0)
        return 0;
    const auto at = [&](int x, int y) -> int {
        return x >= 0 && x < w && y >= 0 && y < h ? src.ptr(y)[x] : 0;
    };
    return Bilinear(at(sx, sy), at(sx + 1, sy), at(sx, sy + 1), at(sx + 1, sy + 1), fx, fy);
}

// A gathered word's first two bytes (a pixel and its right neighbour) as two 16-bit halves.
__attribute__((target("avx2"))) inline __m256i PixelPairs(__m256i g) {
    return _mm256_or_si256(_mm256_and_si256(g, _mm256_set1_epi32(0xFF)),
                           _mm256_slli_epi32(_mm256_and_si256(g, _mm256_set1_epi32(0xFF00)), 8));
}

// Sixteen bytes in both 128-bit halves.
__attribute__((target("avx2"))) inline __m256i SixteenBytes(const std::uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Eight gray output pixels at a time: the two source rows' pixel pairs gathered as 32-bit words,
// weighted with the same integer sums as WarpPixel. A group with any pixel near or past the
// source's edges (the gather reads four bytes) goes through WarpPixel.
__attribute__((target("avx2"))) void WarpGrayRowAvx2(const cv::Mat& src, std::uint8_t* out,
                                                     int width, int X0, int Y0, const int* ad,
                                                     const int* bd) {
    const auto* base = reinterpret_cast<const int*>(src.data);
    const auto* below = reinterpret_cast<const int*>(src.data + src.step);
    const __m256i x0v = _mm256_set1_epi32(X0), y0v = _mm256_set1_epi32(Y0);
    const __m256i low = _mm256_set1_epi32(kInterTab - 1), tab = _mm256_set1_epi32(kInterTab);
    const __m256i minus1 = _mm256_set1_epi32(-1);
    const __m256i xEnd = _mm256_set1_epi32(src.cols - 3), yEnd = _mm256_set1_epi32(src.rows - 1);
    const __m256i step = _mm256_set1_epi32(static_cast<int>(src.step));
    const __m256i half = _mm256_set1_epi32(512);
    const __m256i firsts = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    // shuffle control of a lane whose pixel is byte d: bytes d and d + 1, each with a zero byte
    const __m256i pairZero = _mm256_set1_epi32(static_cast<int>(0x80018000u));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i X = _mm256_srai_epi32(
            _mm256_add_epi32(x0v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ad + x))),
            kAbBits - kInterBits);
        const __m256i Y = _mm256_srai_epi32(
            _mm256_add_epi32(y0v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bd + x))),
            kAbBits - kInterBits);
        const __m256i ix = _mm256_srai_epi32(X, kInterBits), iy = _mm256_srai_epi32(Y, kInterBits);
        // the two source rows' pixel pairs, as 16-bit halves of each lane
        __m256i upper, lower;
        const int ixA = (X0 + ad[x]) >> kAbBits, ixB = (X0 + ad[x + 7]) >> kAbBits;
        const int iyA = (Y0 + bd[x]) >> kAbBits, iyB = (Y0 + bd[x + 7]) >> kAbBits;
        const int bx = std::min(ixA, ixB), by = std::min(iyA, iyB);
        if (bx >= 0 && by >= 0 && std::max(ixA, ixB) - bx <= 14 && std::max(iyA, iyB) - by <= 1 &&
            bx + 16 <= src.cols && by + 2 < src.rows) {
            // The maps are monotonic along a row, so the eight pixels lie within 16 bytes of
            // at most three source rows from (bx, by): shuffle them out of those.
            const __m256i d = _mm256_sub_epi32(ix, _mm256_set1_epi32(bx));
            const __m256i pick =
                _mm256_add_epi32(_mm256_or_si256(d, _mm256_slli_epi32(d, 16)), pairZero);
            const __m256i second = _mm256_cmpgt_epi32(iy, _mm256_set1_epi32(by));
            const __m256i r0 = _mm256_shuffle_epi8(SixteenBytes(src.ptr(by) + bx), pick);
            const __m256i r1 = _mm256_shuffle_epi8(SixteenBytes(src.ptr(by + 1) + bx), pick);
            const __m256i r2 = _mm256_shuffle_epi8(SixteenBytes(src.ptr(by + 2) + bx), pick);
            upper = _mm256_blendv_epi8(r0, r1, second);
            lower = _mm256_blendv_epi8(r1, r2, second);
        } else {
            const __m256i inside = _mm256_and_si256(
                _mm256_and_si256(_mm256_cmpgt_epi32(ix, minus1), _mm256_cmpgt_epi32(xEnd, ix)),
                _mm256_and_si256(_mm256_cmpgt_epi32(iy, minus1), _mm256_cmpgt_epi32(yEnd, iy)));
            if (_mm256_movemask_epi8(inside) != -1) {
                alignas(32) int xs[8], ys[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(xs), X);
                _mm256_store_si256(reinterpret_cast<__m256i*>(ys), Y);
                for (int k = 0; k < 8; ++k)
                    out[x + k] = WarpPixel(src, xs[k], ys[k]);
                continue;
            }
            // further apart (a scaled or steeply turned frame): gathered, four bytes at a time
            const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(iy, step), ix);
            upper = PixelPairs(_mm256_i32gather_epi32(base, offset, 1));
            lower = PixelPairs(_mm256_i32gather_epi32(below, offset, 1));
        }
        const __m256i fx = _mm256_and_si256(X, low), fy = _mm256_and_si256(Y, low);
        const __m256i wx = _mm256_or_si256(_mm256_sub_epi32(tab, fx), _mm256_slli_epi32(fx, 16));
        const __m256i wy = _mm256_or_si256(_mm256_sub_epi32(tab, fy), _mm256_slli_epi32(fy, 16));
        const __m256i top = _mm256_madd_epi16(upper, wx);
        const __m256i bottom = _mm256_madd_epi16(lower, wx);
        const __m256i sum =
            _mm256_madd_epi16(_mm256_or_si256(top, _mm256_slli_epi32(bottom, 16)), wy);
        const __m256i v = _mm256_srli_epi32(_mm256_add_epi32(sum, half), 10);
        const __m256i words = _mm256_packus_epi32(v, v);  // each 128-bit half packs alone
        const __m256i bytes = _mm256_packus_epi16(words, words);
        const __m256i both = _mm256_permutevar8x32_epi32(bytes, firsts);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(both));
    }
    for (; x < width; ++x)
        out[x] = WarpPixel(src, (X0 + ad[x]) >> (kAbBits - kInterBits),
                           (Y0 + bd[x]) >> (kAbBits - kInterBits));
}

std::atomic<bool> gAllowAvx2{true};
}  // namespace

bool CpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

void RegionWarp::AllowAvx2(bool allowed) {
    gAllowAvx2 = allowed;
}

void RegionWarp::setAffine(const cv::Matx23d& forward, cv::Size size) {
    m_affine = true;
    m_size = size;
    double* M = m_inv;
    for (int i = 0; i < 6; ++i)
        M[i] = forward.val[i];
    double D = M[0] * M[4] - M[1] * M[3];
    D = D != 0 ? 1. / D : 0;
    const double A11 = M[4] * D, A22 = M[0] * D;
    M[0] = A11;
    M[1] *= -D;
    M[3] *= -D;
    M[4] = A22;
    const double b1 = -M[0] * M[2] - M[1] * M[5];
    const double b2 = -M[3] * M[2] - M[4] * M[5];
    M[2] = b1;
    M[5] = b2;
    m_adelta.resize(static_cast<size_t>(size.width));
    m_bdelta.resize(static_cast<size_t>(size.width));
    for (int x = 0; x < size.width; ++x) {
        m_adelta[static_cast<size_t>(x)] = cv::saturate_cast<int>(M[0] * x * kAbScale);
        m_bdelta[static_cast<size_t>(x)] = cv::saturate_cast<int>(M[3] * x * kAbScale);
    }
}

void RegionWarp::setShift(int dx, int dy, cv::Size size) {
    m_affine = false;
    m_size = size;
    m_dx = dx;
    m_dy = dy;
}

void RegionWarp::setMove(double dx, double dy, cv::Size size) {
    if (dx == std::round(dx) && dy == std::round(dy))
        setShift(static_cast<int>(dx), static_cast<int>(dy), size);
    else
        setAffine(cv::Matx23d(1, 0, dx, 0, 1, dy), size);
}

void RegionWarp::apply(const cv::Mat& src, cv::Mat& dst, const cv::Rect& rect) {
    CV_Assert(dst.size() == m_size && dst.type() == src.type() && dst.data != src.data);
    const cv::Rect r = rect & cv::Rect(cv::Point(), m_size);
    if (r.empty())
        return;
    if (!m_affine) {
        cv::Mat out = dst(r);
        const cv::Rect from = (r - cv::Point(m_dx, m_dy)) & cv::Rect(cv::Point(), src.size());
        if (from.area() != r.area())
            out.setTo(cv::Scalar::all(0));
        if (!from.empty())
            src(from).copyTo(dst(from + cv::Point(m_dx, m_dy)));
        return;
    }
    const double* M = m_inv;
    if (src.type() == CV_8UC1 && CpuHasAvx2() && gAllowAvx2) {
        for (int y = r.y; y < r.y + r.height; ++y) {
            const int X0 = cv::saturate_cast<int>((M[1] * y + M[2]) * kAbScale) + kRoundDelta;
            const int Y0 = cv::saturate_cast<int>((M[4] * y + M[5]) * kAbScale) + kRoundDelta;
            WarpGrayRowAvx2(src, dst.ptr(y) + r.x, r.width, X0, Y0, m_adelta.data() + r.x,
                            m_bdelta.data() + r.x);
        }
        return;
    }
    for (int y = r.y; y < r.y + r.height; y += kBlockRows) {
        const int bh = std::min(kBlockRows, r.y + r.height - y);
        m_xy.create(bh, r.width, CV_16SC2);
        m_alpha.create(bh, r.width, CV_16UC1);
        for (int y1 = 0; y1 < bh; ++y1) {
            short* xy = m_xy.ptr<short>(y1);
            ushort* alpha = m_alpha.ptr<ushort>(y1);
            const int X0 =
                cv::saturate_cast<int>((M[1] * (y + y1) + M[2]) * kAbScale) + kRoundDelta;
            const int Y0 =
                cv::saturate_cast<int>((M[4] * (y + y1) + M[5]) * kAbScale) + kRoundDelta;
            const int* ad = m_adelta.data() + r.x;
            const int* bd = m_bdelta.data() + r.x;
            int x1 = 0;
            // eight pixels at a time; packing saturates to short as saturate_cast does
            const __m128i x0v = _mm_set1_epi32(X0), y0v = _mm_set1_epi32(Y0);
            const __m128i low = _mm_set1_epi32(kInterTab - 1);
            for (; x1 + 8 <= r.width; x1 += 8) {
                const auto fixed = [&](const int* d, __m128i base, int at) {
                    return _mm_srai_epi32(
                        _mm_add_epi32(base,
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + at))),
                        kAbBits - kInterBits);
                };
                const __m128i X0a = fixed(ad, x0v, x1), X0b = fixed(ad, x0v, x1 + 4);
                const __m128i Y0a = fixed(bd, y0v, x1), Y0b = fixed(bd, y0v, x1 + 4);
                const __m128i xs = _mm_packs_epi32(_mm_srai_epi32(X0a, kInterBits),
                                                   _mm_srai_epi32(X0b, kInterBits));
                const __m128i ys = _mm_packs_epi32(_mm_srai_epi32(Y0a, kInterBits),
                                                   _mm_srai_epi32(Y0b, kInterBits));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(xy + x1 * 2),
                                 _mm_unpacklo_epi16(xs, ys));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(xy + x1 * 2 + 8),
                                 _mm_unpackhi_epi16(xs, ys));
                const auto weight = [&](__m128i X, __m128i Y) {
                    return _mm_add_epi32(_mm_slli_epi32(_mm_and_si128(Y, low), kInterBits),
                                         _mm_and_si128(X, low));
                };
                _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + x1),
                                 _mm_packs_epi32(weight(X0a, Y0a), weight(X0b, Y0b)));
            }
            for (; x1 < r.width; ++x1) {
                const int X = (X0 + ad[x1]) >> (kAbBits - kInterBits);
                const int Y = (Y0 + bd[x1]) >> (kAbBits - kInterBits);
                xy[x1 * 2] = cv::saturate_cast<short>(X >> kInterBits);
                xy[x1 * 2 + 1] = cv::saturate_cast<short>(Y >> kInterBits);
                alpha[x1] =
                    static_cast<ushort>((Y & (kInterTab - 1)) * kInterTab + (X & (kInterTab - 1)));
            }
        }
        cv::Mat part = dst(cv::Rect(r.x, y, r.width, bh));
        cv::remap(src, part, m_xy, m_alpha, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar());
    }
}

// --- PyrDown ----------------------------------------------------------------------------------
//
// pyrDown filters with (1 4 6 4 1) / 16 along both axes, reflecting at the borders without
// repeating the edge pixel, keeps the even rows and columns and rounds (sum + 128) >> 8. The
// sums are integers, so their order does not matter: each output row is summed down the five
// source rows first (at most 16 * 255, 16 bits), then across; the final sum stays below 2^16.

namespace {

// Sixteen pixels as 16-bit words.
__attribute__((target("avx2"))) inline __m256i Widened(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) void PyrDownGrayAvx2(const cv::Mat& src, cv::Mat& dst,
                                                     std::vector<std::uint16_t>& sums) {
    const int w = src.cols, h = src.rows, dw = dst.cols;
    // sums[2 + x] for source column x, with two reflected columns either side and room for a
    // group of eight outputs to read one past them (with weight 0)
    sums.resize(static_cast<size_t>(w + 4 + 32));
    std::uint16_t* c = sums.data() + 2;
    const __m256i four = _mm256_set1_epi16(4), six = _mm256_set1_epi16(6);
    const __m256i near = _mm256_setr_epi16(1, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4, 1, 4);
    const __m256i mid = _mm256_setr_epi16(6, 4, 6, 4, 6, 4, 6, 4, 6, 4, 6, 4, 6, 4, 6, 4);
    const __m256i far = _mm256_setr_epi16(1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0);
    const __m256i half = _mm256_set1_epi32(128);
    const __m256i firsts = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    for (int y = 0; y < dst.rows; ++y) {
        const std::uint8_t* s[5];
        for (int k = 0; k < 5; ++k)
            s[k] = src.ptr(cv::borderInterpolate(2 * y - 2 + k, h, cv::BORDER_REFLECT_101));
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            const __m256i v = _mm256_add_epi16(
                _mm256_add_epi16(Widened(s[0] + x), Widened(s[4] + x)),
                _mm256_add_epi16(_mm256_mullo_epi16(
                                     _mm256_add_epi16(Widened(s[1] + x), Widened(s[3] + x)), four),
                                 _mm256_mullo_epi16(Widened(s[2] + x), six)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(c + x), v);
        }
        for (; x < w; ++x)
            c[x] = static_cast<std::uint16_t>(s[0][x] + s[4][x] + 4 * (s[1][x] + s[3][x]) +
                                              6 * s[2][x]);
        c[-1] = c[1];
        c[-2] = c[2];
        c[w] = c[w - 2];
        c[w + 1] = c[w - 3];
        // output x reads c[2x - 2 .. 2x + 2]: as pairs, (c[2x-2], c[2x-1]) (1, 4),
        // (c[2x], c[2x+1]) (6, 4) and (c[2x+2], .) (1, 0)
        std::uint8_t* out = dst.ptr(y);
        int o = 0;
        for (; o + 8 <= dw && 2 * o + 16 <= w + 1; o += 8) {
            const std::uint16_t* b = c + 2 * o - 2;
            const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
            const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 2));
            const __m256i a2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 4));
            const __m256i sum = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_madd_epi16(a0, near), _mm256_madd_epi16(a1, mid)),
                _mm256_add_epi32(_mm256_madd_epi16(a2, far), half));
            const __m256i v = _mm256_srli_epi32(sum, 8);
            const __m256i words = _mm256_packus_epi32(v, v);
            const __m256i bytes = _mm256_packus_epi16(words, words);
            const __m256i both = _mm256_permutevar8x32_epi32(bytes, firsts);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm256_castsi256_si128(both));
        }
        for (; o < dw; ++o) {
            const std::uint16_t* b = c + 2 * o;
            out[o] = static_cast<std::uint8_t>(
                (b[-2] + b[2] + 4 * (b[-1] + b[1]) + 6 * b[0] + 128) >> 8);
        }
    }
}

}  // namespace

void PyrDown(const cv::Mat& src, cv::Mat& dst) {
    CV_Assert(dst.empty() || dst.data != src.data);
    if (src.type() != CV_8UC1 || src.cols < 3 || src.rows < 3 || !CpuHasAvx2()) {
        cv::pyrDown(src, dst);
        return;
    }
    dst.create((src.rows + 1) / 2, (src.cols + 1) / 2, CV_8UC1);
    thread_local std::vector<std::uint16_t> sums;
    PyrDownGrayAvx2(src, dst, sums);
}

void SelectBand(const cv::Mat& src, int low, int high, const cv::Mat& maskA, const cv::Mat& maskB,
                cv::Mat& dst) {
    CV_Assert(src.type() == CV_8UC1 && maskA.type() == CV_8UC1 && maskB.type() == CV_8UC1);
    CV_Assert(maskA.size() == src.size() && maskB.size() == src.size());
    dst.create(src.size(), CV_8UC1);
    const int lo = std::max(low, 0), hi = std::min(high, 255);
    if (lo > hi) {
        dst.setTo(0);  // no gray level lies in the band
        return;
    }
    const auto l = static_cast<uchar>(lo), h = static_cast<uchar>(hi);
    for (int y = 0; y < src.rows; ++y) {
        const uchar* s = src.ptr<uchar>(y);
        const uchar* a = maskA.ptr<uchar>(y);
        const uchar* b = maskB.ptr<uchar>(y);
        uchar* out = dst.ptr<uchar>(y);
        int x = 0;
#if CV_SIMD
        const cv::v_uint8 vl = cv::vx_setall_u8(l), vh = cv::vx_setall_u8(h);
        for (; x <= src.cols - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
            const cv::v_uint8 v = cv::vx_load(s + x);
            cv::v_store(out + x, (v >= vl) & (v <= vh) & cv::vx_load(a + x) & cv::vx_load(b + x));
        }
#endif
        for (; x < src.cols; ++x)
            out[x] = static_cast<uchar>((s[x] >= l && s[x] <= h ? 255 : 0) & a[x] & b[x]);
    }
}

std::vector<cv::Rect> MergeRects(std::vector<cv::Rect> rects, cv::Size size) {
    const cv::Rect full(cv::Point(), size);
    std::vector<cv::Rect> out;
    for (cv::Rect r : rects) {
        r &= full;
        if (r.empty())
            continue;
        // swallow every kept rectangle that overlaps or touches r, until none does
        for (bool grown = true; grown;) {
            grown = false;
            for (size_t i = 0; i < out.size(); ++i) {
                const cv::Rect& o = out[i];
                const bool touch = o.x <= r.x + r.width && r.x <= o.x + o.width &&
                                   o.y <= r.y + r.height && r.y <= o.y + o.height;
                if (touch) {
                    r |= o;
                    out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
                    grown = true;
                    break;
                }
            }
        }
        out.push_back(r);
    }
    return out;
}

std::vector<cv::Rect> RectsOutside(const std::vector<cv::Rect>& done, cv::Size size) {
    // horizontal bands between the rectangles' top and bottom edges; in each band the spans
    // between the rectangles crossing it
    std::vector<int> ys{0, size.height};
    for (const cv::Rect& r : done) {
        ys.push_back(r.y);
        ys.push_back(r.y + r.height);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<cv::Rect> out;
    std::vector<std::pair<int, int>> spans;
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const int y0 = ys[i], y1 = ys[i + 1];
        if (y0 < 0 || y1 > size.height || y1 <= y0)
            continue;
        spans.clear();
        for (const cv::Rect& r : done)
            if (r.y <= y0 && r.y + r.height >= y1)
                spans.emplace_back(r.x, r.x + r.width);
        std::sort(spans.begin(), spans.end());
        int x = 0;
        for (const auto& [a, b] : spans) {
            if (a > x)
                out.emplace_back(x, y0, a - x, y1 - y0);
            x = std::max(x, b);
        }
        if (x < size.width)
            out.emplace_back(x, y0, size.width - x, y1 - y0);
    }
    return out;
}
