/*
 * Finds edges along a rotated rectangular strip of an image. measureEdges samples the strip with a
 * perspective warp, averages it across its width into a profile, and passes that profile through
 * caliperPeaksInto and scanPeaksInto to get edge positions, which it maps back to image
 * coordinates. A thread-local scratch set holds every buffer, so repeated measurements on one
 * thread reuse memory. caliperPeaks and scanPeaks expose the two stages on their own.
 */
#include "inspect/caliper.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

// The centre uses integer division, so x=10, w=21 gives centreX=20. Direction 0 lays the strip
// along the width; any other value turns it by 90 degrees to lie along the height.
CaliperBox boxFromRoi(int x, int y, int w, int h, int direction) {
    CaliperBox b;
    b.centreX = x + w / 2;
    b.centreY = y + h / 2;
    if (direction == 0) {
        b.angle = 0;
        b.length = static_cast<float>(w);
        b.width = static_cast<float>(h);
    } else {
        b.angle = 90;
        b.length = static_cast<float>(h);
        b.width = static_cast<float>(w);
    }
    return b;
}

namespace {

// Buffers of one thread's measurements, reused from call to call: a cycle measures without
// allocating once their sizes have settled.
struct CaliperScratch {
    cv::Mat strip, gray, profile;
    std::vector<float> values;
    std::vector<double> strength, sum, smooth;
    std::vector<int> plateau, peaks;
};

// One instance per thread, so cameras measured on parallel threads never share buffers.
CaliperScratch& scratch() {
    thread_local CaliperScratch s;
    return s;
}

void scanPeaksInto(const std::vector<double>& smooth, std::vector<int>& plateau,
                   std::vector<int>& results);

// s[k] is the step between samples k-1 and k, and s[0] stays 0. Steps below minStep count as 0.
// Near the ends the averaging window is cut short: k=0 averages s[0..2], three samples. The peaks
// are left in w.peaks.
void caliperPeaksInto(const float* profile, int n, int minStep, CaliperScratch& w) {
    std::vector<double>& s = w.strength;
    s.assign(static_cast<size_t>(n), 0.0);
    for (int k = 1; k < n; ++k) {
        const double d = std::abs(static_cast<double>(profile[k]) - profile[k - 1]);
        s[k] = d < minStep ? 0.0 : d;
    }
    // centred moving average of 5 samples from running sums
    std::vector<double>& sum = w.sum;
    sum.assign(static_cast<size_t>(n) + 1, 0.0);
    for (int k = 0; k < n; ++k)
        sum[k + 1] = sum[k] + s[k];
    std::vector<double>& smooth = w.smooth;
    smooth.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const int lo = std::max(0, k - 2), hi = std::min(n - 1, k + 2);
        smooth[k] = (sum[hi + 1] - sum[lo]) / (hi - lo + 1);
    }
    scanPeaksInto(smooth, w.plateau, w.peaks);
}

}  // namespace

// Uses a fresh scratch set, so the buffers are allocated on every call.
std::vector<int> caliperPeaks(const std::vector<float>& profile, int minStep) {
    CaliperScratch w;
    caliperPeaksInto(profile.data(), static_cast<int>(profile.size()), minStep, w);
    return w.peaks;
}

namespace {

void scanPeaksInto(const std::vector<double>& smooth, std::vector<int>& plateau,
                   std::vector<int>& results) {
    plateau.clear();
    results.clear();
    const int n = static_cast<int>(smooth.size());
    double m = 0;
    for (double v : smooth)
        m = std::max(m, v);
    // The threshold is about 1% of the highest smoothed value. If every value is 0, t is 0 and no
    // sample rises above it, so no peak is found.
    const double t = 1.0 * m / 100.5;

    enum class State { None, Below, Rising } state = State::None;
    // The plateau holds the indices of a flat top, and a peak sits at its middle: indices 7, 8 and
    // 9 give 8.
    const auto middle = [&] { return (plateau.front() + plateau.back()) / 2; };
    for (int k = 0; k < n; ++k) {
        const double v = smooth[k];
        if (v <= t) {
            state = State::Below;
            continue;
        }
        if (k == n - 1) {
            plateau.push_back(k);
            results.push_back(middle());
            break;
        }
        const double next = smooth[k + 1];
        // A peak is only recorded when a fall follows a rise or a flat run that was seen above t.
        if (next > v) {
            plateau.clear();
            state = State::Rising;
        } else if (next == v) {
            if (state == State::Below || state == State::Rising) {
                plateau.push_back(k);
                state = State::Rising;
            }
        } else if (state == State::Rising) {
            plateau.push_back(k);
            // Falling peaks keep the first one found and replace the second with the latest, so
            // the first and the last peak survive.
            if (results.size() == 2)
                results.pop_back();
            results.push_back(middle());
            plateau.clear();
            state = State::None;
        }
    }
}

}  // namespace

std::vector<int> scanPeaks(const std::vector<double>& smooth) {
    std::vector<int> plateau, results;
    scanPeaksInto(smooth, plateau, results);
    return results;
}

CaliperResult measureEdges(const cv::Mat& image, const CaliperBox& box, int minStep) {
    CaliperResult r;
    if (box.length < 1 || box.width < 1 || image.empty())
        return r;
    // The four source corners are the strip's corners turned by the angle about its centre, in the
    // same order as dst. At angle 0 they are centre±(c, e), starting at the top-left.
    const double a = box.angle * CV_PI / 180.0;
    const double c = box.length / 2.0, e = box.width / 2.0, co = std::cos(a), si = std::sin(a);
    const cv::Point2f centre(static_cast<float>(box.centreX), static_cast<float>(box.centreY));
    const auto at = [&](double x, double y) {
        return centre + cv::Point2f(static_cast<float>(x), static_cast<float>(y));
    };
    const cv::Point2f src[4] = {
        at(-c * co + e * si, -c * si - e * co), at(c * co + e * si, c * si - e * co),
        at(c * co - e * si, c * si + e * co), at(-c * co - e * si, -c * si + e * co)};
    const cv::Point2f dst[4] = {{0, 0}, {box.length, 0}, {box.length, box.width}, {0, box.width}};
    const cv::Mat transform = cv::getPerspectiveTransform(src, dst);
    CaliperScratch& w = scratch();
    cv::warpPerspective(image, w.strip, transform,
                        cv::Size(static_cast<int>(box.length), static_cast<int>(box.width)),
                        cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    const cv::Mat* strip = &w.strip;
    if (w.strip.channels() == 3 || w.strip.channels() == 4) {
        cv::cvtColor(w.strip, w.gray,
                     w.strip.channels() == 3 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY);
        strip = &w.gray;
    }
    // Averaging each column over the strip's width leaves one row whose length is the strip's
    // length.
    cv::reduce(*strip, w.profile, 0, cv::REDUCE_AVG, CV_32F);
    const int n = w.profile.cols;
    caliperPeaksInto(w.profile.ptr<float>(0), n, minStep, w);
    if (w.peaks.empty())
        return r;
    r.points.reserve(w.peaks.size());
    for (int q : w.peaks)
        r.points.emplace_back(box.centreX + (q - n / 2) * co, box.centreY + (q - n / 2) * si);
    r.found = true;
    return r;
}
