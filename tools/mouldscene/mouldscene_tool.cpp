// Writes a mould scene as PNG files: mouldscene_tool <out-dir> [width height cavities seed]
#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "mouldscene.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out-dir> [width height cavities seed]\n", argv[0]);
        // A missing output directory exits with status 2 before anything is rendered.
        return 2;
    }
    const std::string dir = argv[1];
    mouldscene::SceneOptions o;
    // The size is replaced only when both width and height are given; a lone width is ignored.
    // std::atoi yields 0 for text that is not a number.
    if (argc >= 4)
        o.size = cv::Size(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc >= 5)
        o.cavities = std::atoi(argv[4]);
    if (argc >= 6)
        o.seed = std::strtoull(argv[5], nullptr, 10);
    // Every image below comes from this one scene, so one seed gives one consistent set of files.
    const mouldscene::MouldScene scene(o);
    using F = mouldscene::Fault;
    const struct {
        const char* name;
        bool product;
        F fault;
    } shots[] = {{"product", true, F::None},         {"mould", false, F::None},
                 {"part_left", false, F::PartLeft},  {"short_shot", true, F::ShortShot},
                 {"flash", true, F::Flash},          {"wrong_way", true, F::WrongWay},
                 {"gap", true, F::GapChanged},       {"missing_spot", true, F::MissingSpot},
                 {"extra_spot", true, F::ExtraSpot}, {"foreign", false, F::ForeignObject}};
    // A fixed pose used only for product_moved.png, so that one shows the product moved away from
    // the ideal view.
    mouldscene::Pose pose{12, -7, 1.5, 1.08, 3.0, 1};
    for (const auto& s : shots) {
        // Each shot is written as <out-dir>/<name>.png, for example <out-dir>/short_shot.png for
        // the product with a short shot.
        cv::imwrite(dir + "/" + s.name + ".png", scene.ideal(s.product, s.fault));
    }
    cv::imwrite(dir + "/closed.png", scene.closed());
    cv::imwrite(dir + "/product_moved.png", scene.render(true, F::None, pose));
    return 0;
}
