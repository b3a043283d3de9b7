/*
 * Renders synthetic 8-bit gray frames of a mould with a grid of cavities, with optional planted
 * faults. The constructor fixes everything random once: the steel texture (from a picture or from
 * seeded noise), the Layout rectangles and the foreign-object patch. ideal() paints recesses,
 * parts, runner, marker plate, slider bars and at most one fault onto a copy of the steel and
 * blurs it. applyPose() then moves, turns, scales and adds noise to any such frame, and render()
 * chains the two. The drawing methods are const and draw on fresh images, so one scene can render
 * any number of frames.
 */
#include "mouldscene.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace mouldscene {

namespace {

// Gray levels of the painted elements. The steel is normalised to mean 105 and spread 16, so
// recesses and plate sit below it and parts, bars and markers sit above it.
constexpr int kRecessGray = 48;
constexpr int kPartGray = 168;
constexpr int kPlateGray = 40;
constexpr int kMarkerGray = 245;
constexpr int kBarGray = 200;

// Brings a texture to the mould steel's mean and contrast.
cv::Mat normalised(const cv::Mat& src, cv::Size size, double mean, double stddev) {
    cv::Mat f;
    cv::resize(src, f, size, 0, 0, cv::INTER_AREA);
    f.convertTo(f, CV_32F);
    cv::Scalar m, s;
    cv::meanStdDev(f, m, s);
    // Shifts the image to zero mean, scales it to the target spread and adds the target mean. A
    // spread under 1 counts as 1, so a flat picture is not divided by zero. Example: source mean
    // 100 and spread 8 with target 105/16 maps 108 to 8*2+105 = 121.
    f = (f - m[0]) * (stddev / std::max(s[0], 1.0)) + mean;
    cv::Mat out;
    f.convertTo(out, CV_8U);
    return out;
}

}  // namespace

MouldScene::MouldScene(const SceneOptions& options) : m_opt(options) {
    // The count is forced into 1..8, so the grid below always has a cavity and the std::min picks
    // of fault cavities stay in range.
    m_opt.cavities = std::clamp(m_opt.cavities, 1, 8);
    const int W = m_opt.size.width, H = m_opt.size.height;
    cv::RNG rng(m_opt.seed);
    // Steel.
    if (!m_opt.steelTexture.empty()) {
        m_steel = normalised(m_opt.steelTexture, m_opt.size, 105, 16);
    } else {
        cv::Mat fine(m_opt.size, CV_32F), coarse(m_opt.size, CV_32F);
        rng.fill(fine, cv::RNG::NORMAL, 0, 1);
        rng.fill(coarse, cv::RNG::NORMAL, 0, 1);
        cv::GaussianBlur(fine, fine, cv::Size(0, 0), 1.2);
        cv::GaussianBlur(coarse, coarse, cv::Size(0, 0), 7);
        // Fine grain (sigma 1.2) lies over broad mottling (sigma 7), weighted 3 to 12.
        // normalised() then sets mean 105 and spread 16 whatever these weights are.
        cv::Mat sum = fine * 3.0 + coarse * 12.0;
        m_steel = normalised(sum, m_opt.size, 105, 16);
        for (int i = 0; i < 25; ++i) {  // machining marks
            const cv::Point a(rng.uniform(0, W), rng.uniform(0, H));
            const cv::Point b = a + cv::Point(rng.uniform(-W / 6, W / 6), rng.uniform(-4, 4));
            cv::line(m_steel, a, b, cv::Scalar(rng.uniform(80, 135)), 1, cv::LINE_AA);
        }
    }
    // Cavities in two rows.
    const int n = m_opt.cavities;
    // Cavities fill the top row first. n = 6 gives 3 columns and 2 rows, n = 5 leaves the second
    // row one short, and n = 1 gives a single cell.
    const int cols = (n + 1) / 2;
    const int rows = n > 1 ? 2 : 1;
    // The cavity field covers 7 % to 93 % of the width and 10 % to 60 % of the height. At 800 x
    // 600 that is 688 x 300 starting at (56, 60), so 3 columns give cells of 229 x 150.
    const int ax = W * 7 / 100, ay = H * 10 / 100, aw = W * 86 / 100, ah = H * 50 / 100;
    const int cw = aw / cols, ch = ah / rows;
    const int inset = std::max(6, std::min(W, H) / 100);
    for (int i = 0; i < n; ++i) {
        const int c = i % cols, r = i / cols;
        const cv::Rect cell(ax + c * cw, ay + r * ch, cw, ch);
        // A 229 x 150 cell yields a 183 x 112 recess, and with inset 6 a part box of 171 x 100.
        const cv::Rect recess(cell.x + cw / 10, cell.y + ch / 8, cw * 8 / 10, ch * 6 / 8);
        m_layout.cavities.push_back(recess);
        m_layout.parts.push_back(cv::Rect(recess.x + inset, recess.y + inset,
                                          recess.width - 2 * inset, recess.height - 2 * inset));
    }
    // cw, ch and inset are shared, so every part box has the same size and the area of cavity 0's
    // unmirrored mask stands for all of them.
    m_layout.partArea = cv::countNonZero(partMask(m_layout.parts[0], false));
    const int runnerH = std::max(6, H / 60);
    // The runner joins the centres of the first and last columns along the row boundary. With one
    // row it lies at 15/16 of the cell height, below the recess, which ends at 7/8.
    m_layout.runner = cv::Rect(ax + cw / 2, ay + ch - runnerH / 2, (cols - 1) * cw + 1, runnerH);
    if (rows == 1)
        m_layout.runner = cv::Rect(ax + cw / 2, ay + ch * 15 / 16, (cols - 1) * cw + 1, runnerH);
    m_layout.plate = cv::Rect(W / 10, H * 72 / 100, W * 3 / 10, H * 14 / 100);
    m_layout.gapWidth = std::max(8, W / 40);
    const int yc = H * 79 / 100;
    const int g = m_layout.gapWidth;
    // The strip is 20 px tall, centred at 79 % (the middle of the bar band), and spans three gap
    // widths starting one gap left of the gap at 70 %. At W = 800 and g = 20 it covers x 540 to
    // 600, with the gap at 560 to 580.
    m_layout.gapStrip = cv::Rect(W * 70 / 100 - g, yc - 10, 3 * g, 20);
    const cv::Rect& rc = m_layout.cavities[std::min(2, n - 1)];
    m_layout.flash = cv::Point(rc.x + rc.width + 4, rc.y + rc.height / 2);

    // Foreign object: a coin cut from the picture, else a struck disc.
    const int dia = std::max(12, std::min(rc.width, rc.height) * 6 / 10);
    // The coin is 60 % of the recess's shorter side, at least 12 px, so 183 x 112 gives 67. Otsu
    // splits the picture into bright blobs and background. The largest roughly square blob that
    // touches no border is kept.
    if (!m_opt.coinPicture.empty()) {
        cv::Mat bin;
        cv::threshold(m_opt.coinPicture, bin, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        std::vector<std::vector<cv::Point>> cs;
        cv::findContours(bin, cs, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
        double best = 0;
        cv::Rect box;
        for (const auto& c : cs) {
            const cv::Rect b = cv::boundingRect(c);
            const double a = cv::contourArea(c);
            const double aspect = double(b.width) / std::max(b.height, 1);
            if (a > best && aspect > 0.75 && aspect < 1.33 && b.x > 0 && b.y > 0 &&
                b.br().x < bin.cols && b.br().y < bin.rows) {
                best = a;
                box = b;
            }
        }
        if (best > 0)
            cv::resize(m_opt.coinPicture(box), m_coin, cv::Size(dia, dia), 0, 0, cv::INTER_AREA);
    }
    // Without a usable picture, a disc of gray 175 is drawn with rings 3 px apart. The odd step
    // flips r's parity, so the rings alternate between 210 and 150.
    if (m_coin.empty()) {
        m_coin = cv::Mat(dia, dia, CV_8UC1, cv::Scalar(175));
        for (int r = dia / 2; r > 2; r -= 3)
            cv::circle(m_coin, {dia / 2, dia / 2}, r, cv::Scalar(150 + (r % 2) * 60), 1,
                       cv::LINE_AA);
    }
    m_coinMask = cv::Mat::zeros(dia, dia, CV_8UC1);
    cv::circle(m_coinMask, {dia / 2, dia / 2}, dia / 2 - 1, cv::Scalar(255), cv::FILLED);
}

// The mask is the box with its top-left corner cut along a diagonal of 45 % of the shorter side;
// mirroring moves the cut to the top-right. For 171 x 100 the cut is 45, giving vertices (45,0),
// (170,0), (170,99), (0,99), (0,45).
cv::Mat MouldScene::partMask(const cv::Rect& box, bool mirrored) const {
    cv::Mat m = cv::Mat::zeros(box.size(), CV_8UC1);
    const int w = box.width, h = box.height;
    const int cut = std::min(w, h) * 45 / 100;
    std::vector<cv::Point> poly{{cut, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}, {0, cut}};
    if (mirrored)
        for (auto& p : poly)
            p.x = w - 1 - p.x;
    cv::fillPoly(m, std::vector<std::vector<cv::Point>>{poly}, cv::Scalar(255), cv::LINE_8);
    return m;
}

void MouldScene::drawPart(cv::Mat& img, int cavity, bool mirrored, double missingShare) const {
    const cv::Rect box = m_layout.parts[cavity];
    cv::Mat mask = partMask(box, mirrored);
    if (missingShare > 0) {
        const int total = cv::countNonZero(mask);
        int removed = 0;
        // Whole columns are cleared from the right until at least the requested share of mask
        // pixels is gone. An unmirrored 171 x 100 mask has about 16 090 pixels, so a share of 0.1
        // needs 1 609, reached after 17 full columns of 100.
        for (int x = box.width - 1; x >= 0 && removed < total * missingShare; --x) {
            removed += cv::countNonZero(mask.col(x));
            mask.col(x).setTo(0);
        }
    }
    const int w = box.width, h = box.height;
    cv::Mat part(box.size(), CV_8UC1);
    // A 35-level Gaussian highlight (sigma 15 % of the width) sits at 35 % height and 65 % across,
    // or 35 % when mirrored, so the gloss turns with the part. It lies over a ramp from 168 to
    // 186.
    const double sx = w * (mirrored ? 0.35 : 0.65), sy = h * 0.35, s = 0.15 * w;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double gloss =
                35.0 * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * s * s));
            part.at<uchar>(y, x) = cv::saturate_cast<uchar>(kPartGray + 18.0 * x / w + gloss);
        }
    cv::circle(part, {w / 2, h * 6 / 10}, std::min(w, h) / 8, cv::Scalar(kRecessGray + 10),
               cv::FILLED, cv::LINE_AA);
    std::vector<std::vector<cv::Point>> outline;
    cv::findContours(mask.clone(), outline, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
    cv::drawContours(part, outline, -1, cv::Scalar(130), 2, cv::LINE_AA);
    part.copyTo(img(box), mask);
}

cv::Mat MouldScene::ideal(bool product, Fault fault) const {
    cv::Mat img = m_steel.clone();
    const int n = static_cast<int>(m_layout.cavities.size());
    // Recesses and the runner channel: dark, polished, with a bright rim.
    auto recess = [&](const cv::Rect& r) {
        cv::Mat dst = img(r);
        // dst already has the right size and type, so convertTo writes through the view into img.
        // 0.3 times the steel plus 16.5 maps the steel mean 105 to 48 and keeps 30 % of the
        // contrast.
        m_steel(r).convertTo(dst, CV_8U, 0.3, kRecessGray - 0.3 * 105);
        cv::rectangle(img, r, cv::Scalar(150), 1, cv::LINE_AA);
    };
    for (const auto& r : m_layout.cavities)
        recess(r);
    recess(m_layout.runner);
    if (product) {
        cv::Mat runner = img(m_layout.runner);
        runner.setTo(kPartGray - 5);
        for (int i = 0; i < n; ++i) {
            // The turned part goes in cavity 3 and the short shot in cavity 1, each falling back
            // to the last cavity; with one cavity both land on cavity 0.
            const bool turned = fault == Fault::WrongWay && i == std::min(3, n - 1);
            const double missing = (fault == Fault::ShortShot && i == std::min(1, n - 1)) ? 0.1 : 0;
            drawPart(img, i, turned, missing);
        }
    } else if (fault == Fault::PartLeft) {
        drawPart(img, 0, false, 0);
    }
    // Marker plate.
    const cv::Rect& pl = m_layout.plate;
    img(pl).setTo(kPlateGray);
    int markers = m_layout.markers;
    if (product && fault == Fault::MissingSpot)
        markers -= 1;
    if (product && fault == Fault::ExtraSpot)
        markers += 1;
    const int rad = std::max(4, pl.width / 30);
    for (int i = 0; i < markers; ++i) {
        // Slots are spaced by the good count, not the drawn one, so a missing marker empties the
        // last slot and an extra marker takes the next slot. For a plate at x 80, width 240, the
        // centres are 140, 200 and 260.
        const int x = pl.x + pl.width * (2 * i + 1) / (2 * (m_layout.markers + 1)) + pl.width / 8;
        cv::circle(img, {x, pl.y + pl.height / 2}, rad, cv::Scalar(kMarkerGray), cv::FILLED,
                   cv::LINE_AA);
    }
    // Slider bars with the gap between them.
    const int W = m_opt.size.width, H = m_opt.size.height;
    const int y0 = H * 72 / 100, y1 = H * 86 / 100;
    const int gapX = W * 70 / 100;
    const int gap = m_layout.gapWidth + ((product && fault == Fault::GapChanged) ? 4 : 0);
    cv::rectangle(img, cv::Rect(W * 55 / 100, y0, gapX - W * 55 / 100, y1 - y0),
                  cv::Scalar(kBarGray), cv::FILLED);
    img(cv::Rect(gapX, y0, gap, y1 - y0)).setTo(55);
    cv::rectangle(img, cv::Rect(gapX + gap, y0, W * 88 / 100 - gapX - gap, y1 - y0),
                  cv::Scalar(kBarGray), cv::FILLED);
    if (!product && fault == Fault::ForeignObject) {
        const cv::Rect& r = m_layout.cavities[std::min(4, n - 1)];
        const cv::Rect at(r.x + (r.width - m_coin.cols) / 2, r.y + (r.height - m_coin.rows) / 2,
                          m_coin.cols, m_coin.rows);
        m_coin.copyTo(img(at), m_coinMask);
    }
    // The burr below is added after this blur, so its edges stay sharp. Its level is 40 above the
    // blurred local mean.
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.7);  // the lens
    if (product && fault == Fault::Flash) {
        cv::Mat burr = img(cv::Rect(m_layout.flash, cv::Size(3, 3)));
        const double local = cv::mean(burr)[0];
        burr.setTo(cv::saturate_cast<uchar>(local + 40));
    }
    return img;
}

cv::Mat MouldScene::closed() const {
    cv::Mat img = m_steel.clone();
    const int W = m_opt.size.width, H = m_opt.size.height;
    cv::Mat moving = img(cv::Rect(0, 0, W / 2, H));
    moving.convertTo(moving, CV_8U, 0.85, 4);
    cv::line(img, {W / 2, 0}, {W / 2, H - 1}, cv::Scalar(45), std::max(2, W / 300));
    cv::GaussianBlur(img, img, cv::Size(0, 0), 0.7);
    return img;
}

cv::Mat MouldScene::applyPose(const cv::Mat& ideal, const Pose& pose) const {
    cv::Mat out;
    // A still pose copies the frame, so the result never shares data with the caller's image.
    if (pose.dx != 0 || pose.dy != 0 || pose.angle != 0) {
        const cv::Point2f c(ideal.cols / 2.0f, ideal.rows / 2.0f);
        // The shift is added to the matrix's translation column, so rotation about the centre
        // comes first. Reflected borders avoid black wedges at the edges.
        cv::Mat m = cv::getRotationMatrix2D(c, pose.angle, 1.0);
        m.at<double>(0, 2) += pose.dx;
        m.at<double>(1, 2) += pose.dy;
        cv::warpAffine(ideal, out, m, ideal.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT101);
    } else {
        out = ideal.clone();
    }
    if (pose.gain != 1.0 || pose.noise > 0) {
        cv::Mat f;
        out.convertTo(f, CV_32F, pose.gain);
        if (pose.noise > 0) {
            cv::Mat noise(f.size(), CV_32F);
            // The noise depends only on pose.seed, so equal poses give equal frames.
            cv::RNG rng(pose.seed * 7919 + 17);
            rng.fill(noise, cv::RNG::NORMAL, 0.0, pose.noise);
            f += noise;
        }
        f.convertTo(out, CV_8U);
    }
    return out;
}

cv::Mat MouldScene::render(bool product, Fault fault, const Pose& pose) const {
    return applyPose(ideal(product, fault), pose);
}

}  // namespace mouldscene
