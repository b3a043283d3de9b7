// Match-score calibration of FindShape on real photographs: every scikit-image picture's centre
// crop searched in every other picture (absent pattern), in its own picture with the crop covered
// (part missing), and in its own picture moved, turned, lit and noisy (good view). Prints one row
// per case kind and crop size with the lowest, median and highest score.
//
//   bench_vision_scores                 all pictures (some 15 s)
//   SCORE_DETAIL=1 bench_vision_scores  also lists every absent or covered case scoring 5 or more
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "inspect/find_shape.h"
#include "inspect/image_ops.h"
#include "test_support.h"

namespace {

struct Row {
    std::string kind;
    std::vector<double> scores = {};
    int found = 0;  // at least match 5
};

void Print(const Row& r) {
    std::vector<double> s = r.scores;
    std::sort(s.begin(), s.end());
    if (s.empty()) {
        return;
    }
    std::printf("%-34s %5zu %7.1f %7.1f %7.1f   %4d\n", r.kind.c_str(), s.size(), s.front(),
                s[s.size() / 2], s.back(), r.found);
}

}  // namespace

int main() {
    cv::setNumThreads(1);
    std::vector<std::pair<std::string, cv::Mat>> pics;
    for (const std::string& n : inspect_test::SampleNames()) {
        std::string why;
        cv::Mat m = inspect_test::SampleImage(n, why);
        if (m.empty()) {
            std::printf("skipping %s: %s\n", n.c_str(), why.c_str());
            continue;
        }
        pics.emplace_back(n, m);
    }
    if (pics.size() < 2) {
        std::printf("too few pictures\n");
        return 1;
    }
    std::printf("%-34s %5s %7s %7s %7s   %4s\n", "case", "n", "lowest", "median", "highest", ">=5");
    struct Size {
        cv::Size size;
        double range;
    };
    for (const Size sz : {Size{{160, 120}, 10}, Size{{96, 96}, 180}, Size{{64, 64}, 10}}) {
        Row absent{"absent " + std::to_string(sz.size.width) + "x" +
                   std::to_string(sz.size.height) + " +-" + std::to_string(int(sz.range))};
        Row missing{"covered " + absent.kind.substr(7)};
        Row good{"good view " + absent.kind.substr(7)};
        for (size_t i = 0; i < pics.size(); ++i) {
            const cv::Mat& a = pics[i].second;
            const cv::Rect crop((a.cols - sz.size.width) / 2, (a.rows - sz.size.height) / 2,
                                sz.size.width, sz.size.height);
            FindShape f;
            if (!f.CreateShape(a(crop), 0.0, 0, sz.range, crop.x + crop.width / 2,
                               crop.y + crop.height / 2, false, 255, cv::Mat(), 5.0, 0)) {
                continue;
            }
            double x, y, score, angle;
            for (size_t j = 0; j < pics.size(); ++j) {
                if (j == i) {
                    continue;
                }
                const cv::Mat& b = pics[j].second;
                const cv::Rect w =
                    cv::Rect(crop.x - 60, crop.y - 60, crop.width + 120, crop.height + 120) &
                    cv::Rect(0, 0, b.cols, b.rows);
                absent.found += f.Find(b, w, 5.0, x, y, score, angle);
                absent.scores.push_back(score);
                if (std::getenv("SCORE_DETAIL") && score >= 5.0) {
                    std::printf("  %s in %s: %.1f\n", pics[i].first.c_str(), pics[j].first.c_str(),
                                score);
                }
            }
            const cv::Rect w(crop.x - 60, crop.y - 60, crop.width + 120, crop.height + 120);
            const cv::Rect win = w & cv::Rect(0, 0, a.cols, a.rows);
            // The part missing: its place covered by a plain plate.
            cv::Mat covered = a.clone();
            covered(crop).setTo(cv::mean(a(crop)));
            missing.found += f.Find(covered, win, 5.0, x, y, score, angle);
            missing.scores.push_back(score);
            if (std::getenv("SCORE_DETAIL") && score >= 5.0) {
                std::printf("  %s covered: %.1f at %.1f %.1f\n", pics[i].first.c_str(), score,
                            x - win.x, y - win.y);
            }
            cv::RNG rng(i + 1);
            for (int t = 0; t < 4; ++t) {
                const double ang = rng.uniform(-std::min(sz.range, 10.0), std::min(sz.range, 10.0));
                cv::Mat moved =
                    TransformImage(a, {rng.uniform(-20.0, 20.0), rng.uniform(-20.0, 20.0)},
                                   {crop.x + crop.width / 2.0, crop.y + crop.height / 2.0}, ang);
                moved = inspect_test::AddNoise(
                    inspect_test::Lighting(moved, rng.uniform(0.7, 1.3), 0.0), 3.0, 100 + t);
                good.found += f.Find(moved, win, 5.0, x, y, score, angle);
                good.scores.push_back(score);
            }
        }
        Print(absent);
        Print(missing);
        Print(good);
    }
    return 0;
}
