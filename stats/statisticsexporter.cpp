/*
 * Runs the statistics export from the screen. prepare() asks the operator, waits for a target
 * folder and builds a Job from a copy of the running day plus the archive folder. The Job can
 * write the workbook on any thread, and finish() releases the target and tells the operator the
 * result. runHere() chains all three on the calling thread. A caller that runs the job elsewhere
 * still calls finish() afterwards.
 */
#include "statisticsexporter.h"

#include "exporttarget.h"
#include "globals.h"
#include "operatorprompt.h"
#include "platform.h"
#include "resstatistics.h"

#include <glog/logging.h>

namespace {
constexpr int kMsgAskExport = 1554, kMsgNoStick = 1555, kMsgExported = 1556;
constexpr int kMsgExportFailed = 2100;

QString text(int id) {
    return tx(id);
}
}  // namespace

StatisticsExporter::StatisticsExporter(ResStatistics& stats, ExportTarget& target,
                                       OperatorPrompt& prompt, Clock& clock)
    : m_stats(stats), m_target(target), m_prompt(prompt), m_clock(clock) {}

bool StatisticsExporter::Job::run(QString* why) const {
    return exportStatistics(path, cameras, running, archiveDir, why);
}

std::optional<StatisticsExporter::Job> StatisticsExporter::prepare() {
    if (!m_prompt.ask(text(kMsgAskExport)))
        return std::nullopt;
    QString folder = m_target.folder();
    // An empty folder means no target yet. Each round asks again, and declining returns no job, so
    // every Job carries a non-empty folder.
    while (folder.isEmpty()) {
        if (!m_prompt.ask(text(kMsgNoStick)))
            return std::nullopt;
        folder = m_target.folder();
    }
    Job job;
    // The name is the current time to the second. Two exports in the same second get the same
    // path, and the later one replaces the earlier, because writeStatsWorkbook removes an existing
    // file.
    job.path = folder + u'/' + m_clock.now().toString(QStringLiteral("yyyy-MM-dd_hh.mm.ss")) +
               QStringLiteral(".xlsx");
    job.cameras = m_stats.cameras();
    // The running day is copied into the job here. Results counted while the job runs are
    // therefore not in the workbook.
    job.running = sheetDayFrom(m_stats.counting(), m_stats.currentDate());
    job.archiveDir = m_stats.archiveDir();
    return job;
}

StatisticsExporter::Outcome StatisticsExporter::finish(bool written, const QString& why) {
    // The target is released before the result is checked, so a failed write releases it too.
    m_target.release();
    if (!written) {
        LOG(WARNING) << "statistics export: " << why.toStdString();
        m_prompt.warn(text(kMsgExportFailed));
        return Outcome::Failed;
    }
    m_prompt.warn(text(kMsgExported));
    return Outcome::Written;
}

StatisticsExporter::Outcome StatisticsExporter::runHere() {
    const auto job = prepare();
    if (!job)
        return Outcome::Declined;
    QString why;
    const bool ok = job->run(&why);
    return finish(ok, why);
}
