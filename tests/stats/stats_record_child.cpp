// Counts one OK result of camera 0 in detections 0 and 1 per save, in a loop,
// until it is killed. Both rows go into the same transaction.
//   stats_record_child <working dir>
#include "platform.h"
#include "resstatistics.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    SystemClock clock;
    ResStatistics::Settings s;
    s.dir = QString::fromLocal8Bit(argv[1]);
    s.clock = &clock;
    s.cameras = 1;
    s.detections = 2;
    ResStatistics stats(std::move(s));
    if (!stats.init())
        return 1;
    for (long n = 0;; ++n) {
        const int hour = clock.now().time().hour();
        stats.count(hour, true, 0, 0);
        stats.count(hour, true, 0, 1);
        stats.save();
        if (n == 0) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
