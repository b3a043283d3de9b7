#include "resultimages.h"

#include "atomicfile.h"

#include "globals.h"
#include "platform.h"
#include "threadpriority.h"

#include <glog/logging.h>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <utility>

namespace {
const QString kStampFormat = QStringLiteral("yyyy-MM-dd_hh.mm.ss.zzz");

// Numbers run from 100000 up by one per image; anything this large was not
// written by the saver and would make the next numbers overflow.
constexpr qint64 kLargestSequence = 999999999999999;

// Sequence number in front of the first '_'; -1 when there is none.
qint64 sequenceOf(const QString& name) {
    bool ok = false;
    const qint64 n = name.section(u'_', 0, 0).toLongLong(&ok);
    return ok && n >= 0 && n <= kLargestSequence ? n : -1;
}

bool isCurrentName(const QString& fileName) {
    const QStringList parts = QFileInfo(fileName).completeBaseName().split(u'_');
    return parts.size() > 2 && parts[2].size() >= 3 && sequenceOf(fileName) >= 0;
}
}  // namespace

void ResultImageSlots::request(int camera, int detection, ResultKind kind, const QImage& image,
                               const QImage& frame) {
    QMutexLocker lock(&gSaveLock);
    Slot& s = m_slots[index(camera, detection, kind)];
    s.image = image;  // implicitly shared: a copy of the handle
    s.frame = frame;
    s.pending = true;
}

QImage ResultImageSlots::take(int camera, int detection, ResultKind kind, QImage* frame) {
    QMutexLocker lock(&gSaveLock);
    Slot& s = m_slots[index(camera, detection, kind)];
    if (!s.pending)
        return {};
    s.pending = false;
    QImage f = std::exchange(s.frame, QImage());
    if (frame)
        *frame = std::move(f);
    return std::exchange(s.image, QImage());
}

bool ResultImageSlots::pending(int camera, int detection, ResultKind kind) const {
    QMutexLocker lock(&gSaveLock);
    return m_slots[index(camera, detection, kind)].pending;
}

QString resultFolder(const QString& dir, int camera, int detection, ResultKind kind) {
    return QStringLiteral("%1/alarmimage//camera%2//detect%3//%4")
        .arg(dir)
        .arg(camera + 1)
        .arg(detection + 1)
        .arg(kind == kNgImage ? QStringLiteral("NG") : QStringLiteral("OK"));
}

QString frameFolder(const QString& dir, int camera, int detection, ResultKind kind) {
    return resultFolder(dir, camera, detection, kind) + QStringLiteral("-frames");
}

QString frameFileOf(const QString& frames, const QString& pictureName) {
    return QDir(frames).absoluteFilePath(QFileInfo(pictureName).completeBaseName() +
                                         QStringLiteral(".png"));
}

void pruneFrameFolder(const QString& frames, const QString& pictures, int limit) {
    QFileInfoList files = QDir(frames).entryInfoList({QStringLiteral("*.png")}, QDir::Files);
    const QDir pictureDir(pictures);
    // a frame without its picture (pruned, or its write failed) is never replayed
    for (qsizetype i = files.size() - 1; i >= 0; --i) {
        if (!pictureDir.exists(files[i].completeBaseName() + QStringLiteral(".jpg"))) {
            QFile::remove(files[i].absoluteFilePath());
            files.removeAt(i);
        }
    }
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return sequenceOf(a.fileName()) > sequenceOf(b.fileName());
    });
    const qsizetype keep = std::max(limit - 1, 0);
    for (qsizetype i = keep; i < files.size(); ++i)
        QFile::remove(files[i].absoluteFilePath());
}

bool writeFrame(const QImage& frame, bool ok, const QString& path) {
    QImage tagged = frame;
    tagged.setText(QStringLiteral("verdict"), ok ? QStringLiteral("OK") : QStringLiteral("NG"));
    // a fast compression level: the saver writes up to five pictures a second
    return writeFileAtomically(path, [&](QIODevice& d) { return tagged.save(&d, "PNG", 80); });
}

QImage readFrame(const QString& path, bool* ok) {
    QImage img;
    if (!img.load(path, "PNG"))
        return {};
    const QString verdict = img.text(QStringLiteral("verdict"));
    if (verdict != QLatin1String("OK") && verdict != QLatin1String("NG"))
        return {};
    if (ok)
        *ok = verdict == QLatin1String("OK");
    if (img.format() == QImage::Format_Grayscale8 || img.format() == QImage::Format_RGBA8888)
        return img;
    if (img.isGrayscale())
        return img.convertToFormat(QImage::Format_Grayscale8);
    return img.convertToFormat(QImage::Format_RGBA8888);
}

QString resultFileName(qint64 sequence, const QDateTime& when) {
    return QStringLiteral("%1_%2.jpg").arg(sequence).arg(when.toString(kStampFormat));
}

void pruneResultFolder(const QString& folder, int limit) {
    QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files);
    std::sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return sequenceOf(a.fileName()) > sequenceOf(b.fileName());
    });
    const qsizetype keep = std::max<qsizetype>(qsizetype(limit) - 1, 0);
    for (qsizetype i = keep; i < files.size() && files.size() >= limit; ++i)
        QFile::remove(files[i].absoluteFilePath());
}

qint64 scanResultFolders(const QString& dir, int cameraCount) {
    qint64 counter = 100000;
    int prefix = 99999;
    for (int c = 0; c < cameraCount; ++c)
        for (int d = 0; d < 8; ++d)
            for (ResultKind k : {kNgImage, kOkImage}) {
                QDir folder(resultFolder(dir, c, d, k));
                // what an interrupted write left: empty pictures and the
                // temporary files of writes that never finished
                for (const QFileInfo& f : folder.entryInfoList(
                         {QStringLiteral("*.jpg"), QStringLiteral("*.jpg.*")}, QDir::Files)) {
                    if (f.size() == 0 || !f.fileName().endsWith(QLatin1String(".jpg")))
                        QFile::remove(f.absoluteFilePath());
                }
                for (const QString& name :
                     folder.entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
                    if (!isCurrentName(name)) {
                        folder.rename(name, QStringLiteral("%1_%2").arg(prefix).arg(name));
                        prefix = std::max(prefix - 1, 100);
                        continue;
                    }
                    counter = std::max(counter, sequenceOf(name));
                }
                // temporary files of frame writes that never finished
                QDir frames(frameFolder(dir, c, d, k));
                for (const QFileInfo& f :
                     frames.entryInfoList({QStringLiteral("*.png.*")}, QDir::Files))
                    QFile::remove(f.absoluteFilePath());
            }
    return counter + 100;
}

ResultImageSaver::ResultImageSaver(QString dir, ResultImageSlots& imageSlots,
                                   SaverSettings settings, Clock& clock, qint64 firstSequence)
    : m_dir(std::move(dir)),
      m_slots(imageSlots),
      m_settings(settings),
      m_clock(clock),
      m_sequence(firstSequence) {}

// Written aside and renamed: an interrupted or failed write (a full disk)
// leaves no picture, not an empty or truncated one.
bool writeJpeg(const QImage& image, const QString& path) {
    return writeFileAtomically(path, [&](QIODevice& d) { return image.save(&d, "JPG"); });
}

int ResultImageSaver::savePass() {
    int written = 0;
    const int cameras = std::clamp(*m_settings.cameraCount, 0, ResultImageSlots::kCameras);
    const int detections = std::clamp(*m_settings.detections, 0, ResultImageSlots::kDetections);
    for (int c = 0; c < cameras; ++c) {
        for (int d = 0; d < detections; ++d) {
            const bool ng = m_slots.pending(c, d, kNgImage);
            const bool ok = m_slots.pending(c, d, kOkImage);
            for (ResultKind k : {kNgImage, kOkImage}) {
                QImage frame;
                const QImage image = m_slots.take(c, d, k, &frame);
                if (image.isNull())
                    continue;
                // an OK image right after an NG of the same pair goes beside it
                const bool toNg = k == kNgImage || ng;
                const QString folder = resultFolder(m_dir, c, d, toNg ? kNgImage : kOkImage);
                pruneResultFolder(folder, toNg ? *m_settings.ngLimit : *m_settings.okLimit);
                const qint64 seq = m_sequence++;
                const QString path =
                    QDir(folder).absoluteFilePath(resultFileName(seq, m_clock.now()));
                if (writeJpeg(image, path)) {
                    ++written;
                    m_failing = false;
                    if (!frame.isNull())
                        keepFrame(frame, k == kOkImage, folder, path, c, d, toNg);
                    if (m_stored)
                        m_stored(path);
                } else {
                    LOG(WARNING) << "result image lost: " << path.toStdString();
                    // told once until a picture is written again (a full disk
                    // would otherwise report every picture of every cycle)
                    if (!std::exchange(m_failing, true) && m_lost)
                        m_lost(path);
                }
                m_clock.sleepMs(k == kNgImage && ok ? 1000 : 200);
            }
        }
    }
    return written;
}

void ResultImageSaver::keepFrame(const QImage& frame, bool ok, const QString& pictureFolder,
                                 const QString& picture, int c, int d, bool toNg) {
    const QString frames = frameFolder(m_dir, c, d, toNg ? kNgImage : kOkImage);
    if (!QDir().mkpath(frames))
        return;
    const int limit = std::min(toNg ? *m_settings.ngLimit : *m_settings.okLimit, kKeptFrames);
    pruneFrameFolder(frames, pictureFolder, limit);
    const QString path = frameFileOf(frames, QFileInfo(picture).fileName());
    // a lost frame only makes its picture "not replayable"
    if (!writeFrame(frame, ok, path))
        LOG(WARNING) << "camera frame of a result image lost: " << path.toStdString();
}

SaveFialImageThread::~SaveFialImageThread() {
    requestInterruption();
    wait();
}

void SaveFialImageThread::run() {
    // Below the GUI thread and the judging threads: compressing pictures can wait a little,
    // a verdict cannot. Failing to lower it only costs that preference.
    (void)setThreadNice(kBackgroundNice);
    SystemClock clock;
    while (!isInterruptionRequested()) {
        m_saver.savePass();
        clock.sleepMs(100);
    }
}

void ProductionCounters::CountRead(const QString& dir) {
    QFile f(dir + QStringLiteral("/count.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    QTextStream in(&f);
    for (int c = 0; c < 8; ++c) {
        for (int* v : {&total[c], &ng[c]}) {
            qint64 x = 0;
            in >> x;
            if (in.status() != QTextStream::Ok)
                return;
            *v = (x > 100000000 || x < 0) ? 0 : static_cast<int>(x);
        }
    }
}

bool ProductionCounters::CountWrite(const QString& dir) const {
    QString line;
    for (int c = 0; c < 8; ++c)
        line += QStringLiteral("%1 %2 ").arg(total[c]).arg(ng[c]);
    // written aside and renamed over the old file: a power loss leaves the old
    // counts or the new ones, never an empty file
    const QByteArray bytes = line.toLatin1();
    return writeFileAtomically(dir + QStringLiteral("/count.txt"),
                               [&](QIODevice& d) { return d.write(bytes) == bytes.size(); });
}
