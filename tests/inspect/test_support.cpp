/*
 * Builds deterministic test images and loads known sample pictures for the inspection tests.
 * SyntheticPart, AddNoise and Lighting depend only on their arguments and seed, so one seed always
 * yields the same image. SampleImage looks a name up in the table of known pictures, reads it as
 * gray from the installed data folder and checks its size and, where a sum is given, its pixel
 * sum. It caches each picture that passes under a mutex; on any failure it returns an empty Mat
 * and says why in `why`.
 */
#include "test_support.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace inspect_test {

namespace fs = std::filesystem;

cv::Mat SyntheticPart(cv::Size size, std::uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat img(size, CV_8UC1);
    // Smooth shading across the part.
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            // Gray rises from 90 at the top left toward 155 at the bottom right, e.g. 250 x 180 at
            // (249, 179): 90 + 39.84 + 24.86 = 154.7, rounded to 155.
            img.at<uchar>(y, x) =
                cv::saturate_cast<uchar>(90 + 40.0 * x / size.width + 25.0 * y / size.height);
        }
    }
    const int area = size.width * size.height;
    // One shape per 2500 pixels, never fewer than 6: a 266 x 196 scene gets 52136 / 2500 = 20.
    const int shapes = std::max(6, area / 2500);
    for (int i = 0; i < shapes; ++i) {
        const cv::Point c(rng.uniform(0, size.width), rng.uniform(0, size.height));
        // cv::RNG::uniform excludes its upper bound, so crops narrower than 30 px always get r =
        // 4; a 120 x 90 scene gets r from 4 to 14.
        const int r = rng.uniform(4, std::max(5, std::min(size.width, size.height) / 6));
        const cv::Scalar gray(rng.uniform(20, 235));
        // Shapes cycle through circle, rectangle, rotated ellipse and thick line.
        switch (i % 4) {
            case 0:
                cv::circle(img, c, r, gray, cv::FILLED, cv::LINE_AA);
                break;
            case 1:
                cv::rectangle(img, cv::Rect(c.x, c.y, r * 2, r), gray, cv::FILLED, cv::LINE_AA);
                break;
            case 2: {
                const cv::RotatedRect rr(c, cv::Size2f(2.5f * r, 0.8f * r),
                                         static_cast<float>(rng.uniform(0, 180)));
                cv::ellipse(img, rr, gray, cv::FILLED, cv::LINE_AA);
                break;
            }
            default:
                cv::line(img, c, c + cv::Point(r * 2, r), gray, std::max(2, r / 3), cv::LINE_AA);
                break;
        }
    }
    // A slight blur leaves every edge a few pixels of gradient instead of a hard step.
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.8);
    return img;
}

cv::Mat AddNoise(const cv::Mat& img, double sigma, std::uint64_t seed) {
    cv::RNG rng(seed);
    cv::Mat noise(img.size(), CV_32F);
    // Zero-mean noise; the conversion to 8 bits below rounds and clips at 0 and 255.
    rng.fill(noise, cv::RNG::NORMAL, 0.0, sigma);
    cv::Mat f;
    img.convertTo(f, CV_32F);
    f += noise;
    cv::Mat out;
    f.convertTo(out, CV_8U);
    return out;
}

cv::Mat Lighting(const cv::Mat& img, double gain, double offset) {
    cv::Mat out;
    // convertTo saturates, so gain 1.3 on a 232 plateau gives 301.6, stored as 255: the clipping
    // some tests need.
    img.convertTo(out, CV_8U, gain, offset);
    return out;
}

namespace {

// The folder of the pictures that Debian's python3-skimage package installs.
constexpr const char* kDataDir = "/usr/lib/python3/dist-packages/skimage/data";

// Size and the sum of all pixel values (as 8-bit gray) of each picture this project uses, so that
// a different picture under a known name is noticed instead of silently changing the tests.
struct Known {
    const char* file;
    int width, height;
    double sum;
};

// JPEG pictures carry no sum: decoders may round differently.
const std::map<std::string, Known> kKnown = {
    {"brick", {"brick.png", 512, 512, 29217353}},
    {"grass", {"grass.png", 512, 512, 30991639}},
    {"gravel", {"gravel.png", 512, 512, 33173013}},
    {"coins", {"coins.png", 384, 303, 11269333}},
    {"camera", {"camera.png", 512, 512, 33832495}},
    {"moon", {"moon.png", 512, 512, 29404580}},
    {"text", {"text.png", 448, 172, 9960413}},
    {"page", {"page.png", 384, 191, 12581784}},
    {"astronaut", {"astronaut.png", 512, 512, 31402023}},
    {"chelsea", {"chelsea.png", 451, 300, 16486671}},
    {"coffee", {"coffee.png", 600, 400, 24751295}},
    {"motorcycle", {"motorcycle_left.png", 741, 500, 40074338}},
    {"cell", {"cell.png", 550, 660, 24669746}},
    {"rocket", {"rocket.jpg", 640, 427, 0}},
    {"hubble", {"hubble_deep_field.jpg", 1000, 872, 0}},
};

}  // namespace

// Names come out in the map's alphabetical key order.
std::vector<std::string> SampleNames() {
    std::vector<std::string> names;
    for (const auto& [name, known] : kKnown) {
        names.push_back(name);
    }
    return names;
}

cv::Mat SampleImage(const std::string& name, std::string& why) {
    // The returned Mat shares its pixels with the cached one, so writing into it changes later
    // results.
    static std::mutex mutex;
    static std::map<std::string, cv::Mat> cache;
    const std::lock_guard<std::mutex> guard(mutex);
    // Only pictures that passed every check are cached; a failing name is checked again on each
    // call.
    if (const auto it = cache.find(name); it != cache.end()) {
        return it->second;
    }
    const auto known = kKnown.find(name);
    if (known == kKnown.end()) {
        why = "not one of the known pictures";
        return {};
    }
    const fs::path file = fs::path(kDataDir) / known->second.file;
    std::error_code ec;
    // The error_code overload keeps an unreadable folder from throwing; it counts as missing.
    if (!fs::exists(file, ec)) {
        why = file.string() + " is missing: install python3-skimage (tools/install-deps.sh)";
        return {};
    }
    cv::Mat img = cv::imread(file.string(), cv::IMREAD_GRAYSCALE);
    if (img.empty()) {
        why = "cannot decode " + file.string();
        return {};
    }
    if (img.cols != known->second.width || img.rows != known->second.height) {
        why = file.string() + " is not the expected picture (size " + std::to_string(img.cols) +
              "x" + std::to_string(img.rows) + ")";
        return {};
    }
    // A sum of 0 skips this check; any other sum must match exactly.
    if (known->second.sum > 0 && std::abs(cv::sum(img)[0] - known->second.sum) > 0.5) {
        why = file.string() + " is not the expected picture (pixel sum)";
        return {};
    }
    cache[name] = img;
    return img;
}

}  // namespace inspect_test
