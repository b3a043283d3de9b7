// Detection rates and false alarms of the whole engine (alignment and Defect regions) on
// photographs at their native contrast: scikit-image pictures (python3-skimage) as the camera
// image, taught on five templates, then judged on good frames (noise 3, light +-10 %, shift up to
// 0.5 px, turn up to 2 degrees, gain or gamma drift of +-30 %) and on frames with one small fault
// (a 3 x 3 spot of contrast 40, an 8 x 8 foreign object). Prints one table.
//
//   bench_detect_rates [trials per fault and picture (200)] [good frames per picture (1000)]
//                      [sensitivity (25)] [filter size (2)]
//
// Environment: RATE_ONLY=<picture> runs one picture; RATE_MISSES=1 describes every missed spot,
// RATE_ALARMS=1 every false alarm, RATE_DEBUG=1 every alignment (on stderr).
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "detect_support.h"
#include "inspect/gray_match.h"
#include "inspect/image_ops.h"
#include "test_support.h"

using namespace detect_test;

namespace {

const cv::Size kSize(512, 512);

struct Bench {
    Bench(const cv::Mat& picture, int sensitivity, int openSize) : picture(picture) {
        SystemParams p = allOn();
        p.angle = 3;
        p.location_adge = 40;
        p.minimum_size = openSize;
        p.minimum_area = 3;
        cam = std::make_unique<Camera>(kSize, p);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                const cv::Rect r(76 + 120 * x, 76 + 120 * y, 120, 120);
                regions.push_back(r);
                cam->add(0, rectRoi(FuncDefect, r, 3, sensitivity, 3));
            }
        cv::RNG rng(5);
        cam->libs[0]->storeTemplate(0, inspect_test::AddNoise(picture, 3.0, 1));
        cam->detectors->trainPositioning(0);
        for (int s = 1; s < 5; ++s)
            cam->libs[0]->storeTemplate(s, cam->align(0, good(rng)).clone());
        cam->detectors->trainRegions(0);
    }

    // A good frame; `fault` (when given) draws a fault into the camera's view before lighting
    // and noise.
    cv::Mat good(cv::RNG& rng, const std::function<void(cv::Mat&)>& fault = {}) const {
        const cv::Point2d shift(rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5));
        // Lanczos resampling stands in for the optics: a moved part seen by a camera is not
        // blurred the way a bilinear resample would blur it.
        cv::Mat f;
        cv::warpAffine(picture, f, TransformMatrix(shift, {256, 256}, rng.uniform(-2.0, 2.0)),
                       picture.size(), cv::INTER_LANCZOS4, cv::BORDER_REFLECT);
        if (fault)
            fault(f);
        const double light = rng.uniform(0.9, 1.1);
        const double drift = rng.uniform(0.7, 1.3);
        cv::Mat lut(1, 256, CV_8UC1);
        const bool gamma = rng.uniform(0, 2) == 1;
        for (int v = 0; v < 256; ++v) {
            const double x = v / 255.0;
            const double y = gamma ? std::pow(x, drift) : x * drift;
            lut.at<uchar>(v) = cv::saturate_cast<uchar>(255.0 * y * light);
        }
        cv::LUT(f, lut, f);
        lastDrift = (gamma ? 100 : 0) + drift * light;
        return inspect_test::AddNoise(f, 3.0, rng.next());
    }

    // Judges a frame; true when the detection failed.
    bool fails(const cv::Mat& frame) {
        cam->run(0, frame);
        if (std::getenv("RATE_DEBUG")) {
            cv::Mat a, t;
            cam->detectors->alignedImage()(cv::Rect(76, 76, 360, 360)).convertTo(a, CV_32F);
            picture(cv::Rect(76, 76, 360, 360)).convertTo(t, CV_32F);
            cv::Scalar ma, sa, mt, st;
            cv::meanStdDev(a, ma, sa);
            cv::meanStdDev(t, mt, st);
            cv::Mat r = (a - ma[0]) * (st[0] / sa[0]) + mt[0] - t;
            cv::Scalar mr, sr;
            cv::meanStdDev(r, mr, sr);
            std::fprintf(stderr, "shift %.3f %.3f angle %.3f residual rms %.2f ok %d\n",
                         cam->detectors->lastShift().x, cam->detectors->lastShift().y,
                         cam->detectors->lastAngle(), sr[0], cam->detectors->detectionOk(0));
        }
        return !cam->detectors->detectionOk(0);
    }

    // The difference model of the region holding `at`, taught anew, on the last aligned frame:
    // what it flagged there and why (on stderr).
    void explain(const cv::Rect& at) const {
        for (const cv::Rect& r : regions) {
            if ((r & at) != at)
                continue;
            GrayMatch m;
            m.Create(r.width, r.height, cv::Mat(), 0);
            for (int s = 0; s < 5; ++s)
                m.AddTemp(cam->libs[0]->image(s)(r));
            m.Train(18, 0, 100, 150);
            cv::Mat diff;
            const cv::Mat crop = cam->detectors->alignedImage()(r).clone();
            const int n = m.Match(crop, diff);
            const cv::Rect a = (at - r.tl()) + cv::Size(2, 2) - cv::Point(1, 1);
            auto dump = [&](const char* what, const cv::Mat& img) {
                std::fprintf(stderr, "  %-6s", what);
                for (int y = 0; y < a.height; ++y) {
                    for (int x = 0; x < a.width; ++x)
                        std::fprintf(stderr, " %3d", img.at<uchar>(a.y + y, a.x + x));
                    std::fprintf(stderr, " |");
                }
                std::fprintf(stderr, "\n");
            };
            std::fprintf(stderr, "  flagged %d, shift %.2f blur %.2f\n", n, m.MeasuredShift(),
                         m.MeasuredBlur());
            dump("crop", crop);
            dump("low", m.LowerBand());
            dump("high", m.UpperBand());
            dump("diff", diff);
        }
    }

    cv::Mat picture;
    mutable double lastDrift = 0;
    mutable cv::Rect lastFault;  // where drawFault put the last fault
    std::unique_ptr<Camera> cam;
    std::vector<cv::Rect> regions;
};

// Draws a fault of `side` pixels at a random place inside a region.
void drawFault(const Bench& b, cv::RNG& rng, int side, bool object, cv::Mat& img) {
    const cv::Rect& r = b.regions[static_cast<size_t>(rng.uniform(0, 9))];
    const cv::Rect at(rng.uniform(r.x + 10, r.br().x - 10 - side),
                      rng.uniform(r.y + 10, r.br().y - 10 - side), side, side);
    b.lastFault = at;
    cv::Mat patch = img(at);
    const double mean = cv::mean(patch)[0];
    if (object) {
        // a foreign body of its own flat gray, 80 levels apart from what lies there on average
        patch.setTo(cv::Scalar(mean < 128 ? mean + 80.0 : mean - 80.0));
    } else {
        // a spot 40 levels brighter or darker, whichever stays unclipped
        patch.convertTo(patch, CV_8U, 1.0, mean < 128 ? 40.0 : -40.0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    cv::setNumThreads(1);
    const int trials = argc > 1 ? std::atoi(argv[1]) : 200;
    const int goods = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int sensitivity = argc > 3 ? std::atoi(argv[3]) : 25;
    const int openSize = argc > 4 ? std::atoi(argv[4]) : 2;
    std::printf("sensitivity %d, filter size %d, %d trials per fault, %d good frames per picture\n",
                sensitivity, openSize, trials, goods);
    std::printf("%-10s %6s %12s %12s %14s\n", "picture", "std", "spot 3x3/40", "object 8x8",
                "false alarms");
    const char* only = std::getenv("RATE_ONLY");
    for (const char* name : {"gravel", "brick", "grass", "camera", "astronaut", "coffee"}) {
        if (only && std::string(only) != name)
            continue;
        std::string why;
        const cv::Mat pic = inspect_test::SampleImage(name, why);
        if (pic.empty()) {
            std::printf("%-10s skipped: %s\n", name, why.c_str());
            continue;
        }
        cv::Mat gray;
        cv::resize(pic, gray, kSize, 0, 0, cv::INTER_AREA);
        Bench b(gray, sensitivity, openSize);
        cv::Scalar mean, dev;
        cv::meanStdDev(gray(cv::Rect(76, 76, 360, 360)), mean, dev);
        cv::RNG rng(42);
        int spots = 0, objects = 0, alarms = 0;
        for (int t = 0; t < trials; ++t) {
            cv::Mat spotView;
            const bool found = b.fails(b.good(rng, [&](cv::Mat& f) {
                drawFault(b, rng, 3, false, f);
                spotView = f(b.lastFault).clone();
            }));
            spots += found;
            if (!found && std::getenv("RATE_MISSES")) {
                const cv::Rect& at = b.lastFault;
                cv::Scalar m, sd;
                cv::meanStdDev(gray(at + cv::Size(2, 2) - cv::Point(1, 1)), m, sd);
                std::fprintf(stderr,
                             "missed spot at %d,%d: picture mean %.0f std %.0f, drift %.2f\n", at.x,
                             at.y, m[0], sd[0], b.lastDrift);
                if (std::string(std::getenv("RATE_MISSES")) == "2")
                    b.explain(at);
            }
            objects += b.fails(b.good(rng, [&](cv::Mat& f) { drawFault(b, rng, 8, true, f); }));
        }
        for (int g = 0; g < goods; ++g) {
            const bool f = b.fails(b.good(rng));
            alarms += f;
            if (f && std::getenv("RATE_ALARMS")) {
                int area = 0;
                for (int k = 0; k < 9; ++k)
                    area = std::max(area, b.cam->detectors->result(0, k).value);
                std::fprintf(stderr, "false alarm: drift %.2f largest area %d\n", b.lastDrift,
                             area);
            }
        }
        std::printf("%-10s %6.1f %11.1f%% %11.1f%% %8d / %d\n", name, dev[0],
                    100.0 * spots / std::max(trials, 1), 100.0 * objects / std::max(trials, 1),
                    alarms, goods);
        std::fflush(stdout);
    }
    return 0;
}
