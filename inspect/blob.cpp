#include "inspect/blob.h"

#include <algorithm>
#include <limits>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

CBlob::CBlob(int id, double area, const cv::Rect& box, const cv::Point2d& centroid)
    : m_id(id), m_area(area), m_box(box), m_centroid(centroid) {}

CBlobResult::CBlobResult(const cv::Mat& image, const cv::Mat& mask, int background) {
    Compute(image, mask, background);
}

void CBlobResult::Compute(const cv::Mat& image, const cv::Mat& mask, int background) {
    m_blobs.clear();
    CV_Assert(image.type() == CV_8UC1);
    CV_Assert(mask.empty() || (mask.type() == CV_8UC1 && mask.size() == image.size()));
    if (background == 0 && mask.empty()) {
        m_foreground = image;
    } else {
        cv::compare(image, cv::Scalar(background), m_foreground, cv::CMP_NE);
        if (!mask.empty()) {
            m_foreground.setTo(0, mask == 0);
        }
    }
    // Most images of a good cycle hold no foreground at all: a vectorised count settles them
    // without labelling.
    if (cv::countNonZero(m_foreground) == 0) {
        return;
    }
    // Only the box around the foreground is labelled. Its corner stays on even coordinates so
    // the labelling's 2 x 2 blocks fall where they fall on the whole picture: labels come in
    // the same order.
    cv::Rect box = cv::boundingRect(m_foreground);
    box.width += box.x & 1;
    box.height += box.y & 1;
    box.x &= ~1;
    box.y &= ~1;
    const int n = cv::connectedComponents(m_foreground(box), m_labels, 8, CV_32S);
    // Area, box and centroid per label from one pass over the runs of foreground (much cheaper
    // than OpenCV's per-pixel statistics).
    m_stats.resize(static_cast<size_t>(std::max(n, 1)));
    for (Stats& st : m_stats) {
        st = Stats{};
    }
    // A run of foreground along a row is one blob: its label is read at its first pixel, and
    // the background between runs is skipped 16 bytes at a time.
    const cv::Mat fg = m_foreground(box);
    const int cols = m_labels.cols;
    for (int r = 0; r < m_labels.rows; ++r) {
        const int* row = m_labels.ptr<int>(r);
        const uchar* on = fg.ptr<uchar>(r);
        const int y = box.y + r;
        int x = 0;
        for (;;) {
#if CV_SIMD128
            while (x + 16 <= cols && cv::v_check_all(cv::v_load(on + x) == cv::v_setzero_u8()))
                x += 16;
#endif
            while (x < cols && on[x] == 0) {
                ++x;
            }
            if (x >= cols) {
                break;
            }
            const int start = x;
            while (x < cols && on[x] != 0) {
                ++x;
            }
            Stats& st = m_stats[static_cast<size_t>(row[start])];
            const std::int64_t len = x - start;
            const int first = box.x + start, last = box.x + x - 1;
            st.area += len;
            st.sumX += len * (first + last) / 2.0;
            st.sumY += static_cast<double>(len) * y;
            st.minX = std::min(st.minX, first);
            st.maxX = std::max(st.maxX, last);
            st.minY = std::min(st.minY, y);
            st.maxY = std::max(st.maxY, y);
        }
    }
    m_blobs.reserve(static_cast<size_t>(n > 0 ? n - 1 : 0));
    for (int i = 1; i < n; ++i) {
        const Stats& st = m_stats[static_cast<size_t>(i)];
        const double area = static_cast<double>(st.area);
        m_blobs.emplace_back(
            i, area, cv::Rect(st.minX, st.minY, st.maxX - st.minX + 1, st.maxY - st.minY + 1),
            cv::Point2d(st.sumX / area, st.sumY / area));
    }
}

const CBlob& CBlobResult::GetBlob(int index) const {
    CV_Assert(index >= 0 && index < GetNumBlobs());
    return m_blobs[static_cast<size_t>(index)];
}
