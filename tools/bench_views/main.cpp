// bench_views [repaints]: the GUI-thread cost of one refresh of eight tiled
// camera views on a 1280 x 800 panel, each with a new 1600 x 1200 frame and
// 20 labelled regions, against the same refresh with no frame and no region
// (the window's own overhead) and a bare scaled drawImage of the eight frames.
// A refresh must stay well below a frame period (33 ms at 30 fps).

#include "cameraviewstate.h"
#include "cammerwidget.h"
#include "globals.h"
#include "inspect/roiset.h"
#include "inspect/vision_globals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <vector>

namespace {

// Each of the eight views gets a quarter of the panel's width and half its height, so each tile is
// 320 x 400.
constexpr int kImageW = 1600, kImageH = 1200, kPanelW = 1280, kPanelH = 800, kRegions = 20;

// Takes the vector by value, so sorting leaves the caller's samples in their order. With an even
// count it returns the upper middle element, so 60 samples give index 30. The caller never passes
// an empty vector because repaints is at least 5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Lays out kRegions rectangles in image pixels on a grid of 5 columns and 4 rows, and scales each
// one to panel pixels by sx = 0.8 and sy = 2/3. For example, i = 7 is column 2, row 1, so
// imageRect is (660, 340, 240, 220) and rect is (528, 226.7, 192, 146.7). The last region, i = 19,
// ends at (1500, 1120), which is inside the 1600 x 1200 frame.
QVector<RegionView> regions() {
    const double sx = double(kPanelW) / kImageW, sy = double(kPanelH) / kImageH;
    QVector<RegionView> out;
    for (int i = 0; i < kRegions; ++i) {
        RegionView r;
        r.function = FuncDefect;
        r.shape = ShapeRect;
        r.imageRect = QRect(60 + (i % 5) * 300, 60 + (i / 5) * 280, 240, 220);
        r.rect = QRectF(r.imageRect.x() * sx, r.imageRect.y() * sy, r.imageRect.width() * sx,
                        r.imageRect.height() * sy);
        r.sensitivity = 45;
        r.area = 100;
        r.value = i;
        out << r;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, because that is when Qt picks the platform plugin;
    // the benchmark then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A missing number or a non-numeric argument makes atoi return 0, so the count is raised to
    // the floor of 5.
    const int repaints = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
    SetViewGeometry(kImageW, kImageH, kPanelW, kPanelH);
    loadTextTable();

    QWidget window;
    window.resize(kPanelW, kPanelH);
    // Identity gray palette: index i maps to gray level i, so 8-bit frames can be shown as
    // Indexed8 images.
    QVector<QRgb> gray(256);
    for (int i = 0; i < 256; ++i)
        gray[i] = qRgb(i, i, i);
    std::array<CammerWidget*, 8> views{};
    for (int c = 0; c < 8; ++c) {
        views[c] = new CammerWidget(c, &window);
        views[c]->setGrayTable(gray);
        // The views form 4 columns by 2 rows. For example, c = 5 is column 1, row 1, at (320, 400,
        // 320, 400).
        views[c]->setGeometry((c % 4) * kPanelW / 4, (c / 4) * kPanelH / 2, kPanelW / 4,
                              kPanelH / 2);
    }
    window.show();

    // a few frames to cycle through, as a live camera delivers them
    std::vector<cv::Mat> frames;
    // Each frame gets a different lower bound, 40 + k, so consecutive frames differ, as a live
    // stream's do.
    for (int k = 0; k < 4; ++k) {
        cv::Mat f(kImageH, kImageW, CV_8UC1);
        cv::randu(f, cv::Scalar(40 + k), cv::Scalar(200));
        frames.push_back(f);
    }
    // The window renders into this image rather than onto a screen, so only painting work is
    // measured.
    QImage target(kPanelW, kPanelH, QImage::Format_RGB32);

    // The view state is filled before the timer starts, so building regions() and assigning frames
    // stay outside the timed span; only painter setup and window.render are measured. Passing
    // content = false clears frames and regions, which leaves the window's own overhead.
    auto refresh = [&](bool content, int n) {
        for (int c = 0; c < 8; ++c) {
            CameraViewState& s = views[c]->state();
            // Frames rotate per view and per repaint: n = 2, c = 3 gives frame (2 + 3) % 4 = 1.
            s.frame = content ? frames[(n + c) % frames.size()] : cv::Mat();
            s.regions = content ? regions() : QVector<RegionView>();
            s.realtimeRoi = content;
        }
        QElapsedTimer t;
        t.start();
        QPainter p(&target);
        window.render(&p);
        return t.nsecsElapsed() / 1e6;
    };
    auto measure = [&](bool content) {
        std::vector<double> ms;
        for (int n = 0; n < repaints; ++n)
            ms.push_back(refresh(content, n));
        return ms;
    };
    // bare drawing: eight scaled frames, nothing else
    auto bare = [&] {
        std::vector<double> ms;
        for (int n = 0; n < repaints; ++n) {
            QElapsedTimer t;
            t.start();
            QPainter p(&target);
            for (int c = 0; c < 8; ++c) {
                const cv::Mat& f = frames[(n + c) % frames.size()];
                // This QImage wraps the Mat's buffer without copying it. Passing f.step keeps the
                // row stride right even if rows are padded.
                QImage img(f.data, f.cols, f.rows, int(f.step), QImage::Format_Indexed8);
                img.setColorTable(gray);
                p.drawImage(
                    QRect((c % 4) * kPanelW / 4, (c / 4) * kPanelH / 2, kPanelW / 4, kPanelH / 2),
                    img);
            }
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
        return ms;
    };

    // Its samples are thrown away; only the runs after it are reported.
    measure(true);  // warm-up (fonts, caches)
    const auto empty = measure(false);
    const auto base = bare();
    const auto full = measure(true);
    const double e = median(empty), b = median(base), f = median(full);
    std::printf("8 views, %d x %d frames, %d regions each, %d repaints\n", kImageW, kImageH,
                kRegions, repaints);
    std::printf("  views without frame or regions: median %.2f ms\n", e);
    std::printf("  bare scaled drawImage of 8 frames: median %.2f ms\n", b);
    // The ratio compares the full refresh with bare drawing: 6 ms against 2 ms prints 3.0x.
    std::printf("  full refresh: median %.2f ms, max %.2f ms (%.1fx the bare drawing)\n", f,
                *std::max_element(full.begin(), full.end()), f / b);
    // For example, a 4 ms median gives 250 refreshes per second.
    std::printf("  refreshes per second on one core: %.0f (live rate 30 per second)\n", 1000.0 / f);
    return 0;
}
