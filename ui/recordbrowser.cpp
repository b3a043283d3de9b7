/*
 * Lists the .jpg files of one result folder, orders them by the number before the first underscore
 * (highest first), and decodes the file at the current index into an RGBA picture. Each step
 * changes the index and then lists the folder again, so files written or pruned meanwhile are seen
 * before the picture is read.
 */
#include "recordbrowser.h"

#include <QDir>
#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {
// The sequence number in front of the first "_"; names without one go last.
qint64 sequenceOf(const QString& name) {
    bool ok = false;
    // A name like "123_a.jpg" gives 123. A name whose first part does not parse gives -1, which
    // sorts below any non-negative number.
    const qint64 n = name.section(QLatin1Char('_'), 0, 0).toLongLong(&ok);
    return ok ? n : -1;
}
}  // namespace

QString RecordBrowser::folder(const QString& dir, int camera, int detection, bool ok) {
    return QStringLiteral("%1/alarmimage/camera%2/detect%3/%4")
        .arg(dir)
        .arg(camera + 1)
        .arg(detection + 1)
        .arg(ok ? QStringLiteral("OK") : QStringLiteral("NG"));
}

void RecordBrowser::load(const QString& folder) {
    m_folder = folder;
    m_files = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::NoSort);
    std::vector<std::pair<qint64, QString>> keyed;
    keyed.reserve(std::size_t(m_files.size()));
    for (const QString& f : std::as_const(m_files))
        keyed.emplace_back(sequenceOf(f), f);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // Descending by number, and equal numbers fall back to descending name, so each listing
        // gives the same order.
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    m_files.clear();
    for (auto& [n, f] : keyed)
        m_files << f;
    loadCurrent();
}

void RecordBrowser::previous() {
    if (m_files.isEmpty())
        return;
    m_index = m_index <= 0 ? count() - 1 : m_index - 1;
    load(m_folder);
}

void RecordBrowser::next() {
    if (m_files.isEmpty())
        return;
    m_index = m_index + 1 >= count() ? 0 : m_index + 1;
    load(m_folder);
}

void RecordBrowser::loadCurrent() {
    m_picture.release();
    if (m_files.isEmpty()) {
        m_index = 0;
        m_name.clear();
        return;
    }
    // Clamping keeps the index valid when the folder shrank since the last step.
    m_index = std::clamp(m_index, 0, count() - 1);
    const QString file = m_files[m_index];
    // Drops the last four characters, the ".jpg" that the listing filtered on.
    m_name = file.left(file.size() - 4);
    // a file pruned meanwhile or half written decodes to nothing
    const cv::Mat bgr = cv::imread(QDir(m_folder).filePath(file).toStdString(), cv::IMREAD_COLOR);
    if (!bgr.empty())
        cv::cvtColor(bgr, m_picture, cv::COLOR_BGR2RGBA);
}
