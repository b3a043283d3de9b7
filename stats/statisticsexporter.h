#pragma once

#include "statsexport.h"

#include <QString>
#include <optional>

class Clock;
class ExportTarget;
class OperatorPrompt;
class ResStatistics;

// The export dialogue of the statistics screen: ask, find the stick, write
// the workbook, release the stick and tell the operator how it went. The
// writing itself is a job that may run on a worker thread.
class StatisticsExporter {
public:
    enum class Outcome { Declined, NoTarget, Written, Failed };

    StatisticsExporter(ResStatistics& stats, ExportTarget& target, OperatorPrompt& prompt,
                       Clock& clock);

    // Asks whether to export and for a stick until one is there. Returns the
    // job that writes the workbook (empty when the operator declined).
    struct Job {
        QString path;  // <stick>/<yyyy-MM-dd_hh.mm.ss>.xlsx
        int cameras = 0;
        SheetDay running;
        QString archiveDir;
        bool run(QString* why) const;  // any thread
    };
    std::optional<Job> prepare();
    // Releases the stick and reports the result of the job.
    Outcome finish(bool written, const QString& why);
    // prepare(), the job and finish() on the calling thread.
    Outcome runHere();

private:
    ResStatistics& m_stats;
    ExportTarget& m_target;
    OperatorPrompt& m_prompt;
    Clock& m_clock;
};
