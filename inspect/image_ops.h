#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// Image helpers shared by the inspection steps. Rotation angles follow the camera view: a positive
// angle turns the picture counter-clockwise on screen (y axis pointing down).

// Whether this processor runs the AVX2 paths of the inspection steps.
bool CpuHasAvx2();

// Returns `image` shifted by (dx, dy) pixels; fractional shifts interpolate bilinearly. Pixels
// uncovered by the shift are 0. Any depth and channel count.
cv::Mat MoveImage(const cv::Mat& image, double dx, double dy);
// Same, writing into `out` (reused when it already has the right size and type).
void MoveImage(const cv::Mat& image, double dx, double dy, cv::Mat& out);

// Returns `image` rotated by `angleDeg` degrees about `centre` (pixels) and then shifted by
// `shift` (pixels): a point p of the input lands at R(p - centre) + centre + shift.
// Uncovered pixels are 0; interpolation is bilinear.
cv::Mat TransformImage(const cv::Mat& image, cv::Point2d shift, cv::Point2d centre,
                       double angleDeg);
// The 2x3 matrix used by TransformImage (maps input points to output points).
cv::Matx23d TransformMatrix(cv::Point2d shift, cv::Point2d centre, double angleDeg);

// Pixel format conversions on packed buffers. dst: destination pixels; src: source pixels;
// width, height: image size in pixels; rows have no padding. RGBA is 4 bytes per pixel in the
// order R, G, B, A; RGB is 3 bytes; gray and hue are 1 byte.
// Gray = 0.299 R + 0.587 G + 0.114 B.
void RGBA2Gray(std::uint8_t* dst, const std::uint8_t* src, int width, int height);
// Hue scaled to the full byte: 0 red, 85 green, 170 blue; gray pixels have hue 0.
void RGBA2Hue(std::uint8_t* dst, const std::uint8_t* src, int width, int height);
// Gray to RGBA with R = G = B = gray and A = 255.
void Gray2RGBA(std::uint8_t* dst, const std::uint8_t* src, int width, int height);
// RGB to RGBA with A = 255.
void RGB2RGBA(std::uint8_t* dst, const std::uint8_t* src, int width, int height);

// The alignment's warp, one rectangle of the output at a time: apply(src, dst, rect) writes into
// dst(rect) exactly the pixels cv::warpAffine(src, out, forward, size, INTER_LINEAR,
// BORDER_CONSTANT, 0) writes there (the same fixed-point coordinates, the same interpolation
// tables), so a caller can warp first what it reads and the rest later.
class RegionWarp {
public:
    // A bilinear affine warp; `forward` maps input points to output points.
    void setAffine(const cv::Matx23d& forward, cv::Size size);
    // A whole-pixel shift by (dx, dy) as MoveImage does it (uncovered pixels 0).
    void setShift(int dx, int dy, cv::Size size);
    // MoveImage's warp: whole shifts copy, fractional ones interpolate.
    void setMove(double dx, double dy, cv::Size size);
    cv::Size size() const { return m_size; }
    // dst must have size() and src's type; rect is clipped to size().
    void apply(const cv::Mat& src, cv::Mat& dst, const cv::Rect& rect);
    // Gray frames are warped with AVX2 where the processor has it; tests compare both paths.
    static void AllowAvx2(bool allowed);

private:
    bool m_affine = false;
    int m_dx = 0, m_dy = 0;
    cv::Size m_size;
    double m_inv[6] = {};
    std::vector<int> m_adelta, m_bdelta;
    cv::Mat m_xy, m_alpha;
};

// cv::pyrDown(src, dst) with the default size and border, the same pixels; 8-bit gray pictures
// are filtered with AVX2 where the processor has it. dst must not share src's pixels.
void PyrDown(const cv::Mat& src, cv::Mat& dst);

// dst = 255 where low <= src <= high, else 0, then ANDed with maskA and maskB: the pixels of
// cv::inRange(src, low, high, dst) followed by two cv::bitwise_and, in one pass. src, maskA and
// maskB: 8-bit single channel of one size; dst is (re)created with that size.
void SelectBand(const cv::Mat& src, int low, int high, const cv::Mat& maskA, const cv::Mat& maskB,
                cv::Mat& dst);

// Rectangles merged until none overlaps or touches another (each one the bounding box of those
// it swallowed), clipped to `size`; empty ones dropped.
std::vector<cv::Rect> MergeRects(std::vector<cv::Rect> rects, cv::Size size);
// Disjoint rectangles covering every pixel of `size` outside `done` (done: disjoint rectangles
// inside size, as MergeRects gives them).
std::vector<cv::Rect> RectsOutside(const std::vector<cv::Rect>& done, cv::Size size);
