// bench_help [runs] [dir]: the help screen on the offscreen platform, 1280 x 800,
// over the shipped pages (or dir/help), median of the runs:
//   build   making the screen: listing the pages, nothing decoded (limit 20 ms)
//   flip    next page and its painting, the page decoded anew (limit 100 ms),
//           against decoding the same picture alone and repainting a held page
#include "display.h"
#include "globals.h"
#include "helpwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadTextTable();
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(MM_HELP_DIR);
    displaySize() = DisplaySize{1280, 800};
    language = 0;
    QWidget window;
    window.resize(1280, 800);
    window.show();

    std::vector<double> build, flip, decode, repaint;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        HelpWidget help(dir, language, &window);
        build.push_back(double(t.nsecsElapsed()) / 1e6);
        if (help.pages().count() < 3) {
            std::fprintf(stderr, "fewer than 3 pages in %s/help\n", qPrintable(dir));
            return 1;
        }
        help.open(false);
        help.grab();
        const QString file = HelpPages::list(HelpPages::folderFor(dir, language)).value(1);
        t.restart();
        QImage alone(file);
        decode.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        help.grab();  // the page on show, held
        repaint.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        help.SlotNext();  // page 1 is not held yet
        help.grab();
        flip.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    const double f = median(flip), d = median(decode);
    std::printf("build   %8.2f ms  %5.1f%% of the 20 ms limit\n", median(build),
                median(build) / 20.0 * 100);
    std::printf("flip    %8.2f ms  %5.1f%% of the 100 ms limit, %.1fx decoding the page alone\n", f,
                f, d > 0 ? f / d : 0.0);
    std::printf("repaint %8.2f ms  (the page on show, for comparison)\n", median(repaint));
    return 0;
}
