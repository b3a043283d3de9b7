/*
 * Keeps the template images of one camera and detection both in memory and as bitmap files, and
 * wraps the operator's add and delete actions with prompts and record lines. load fills the slots
 * from files and puts a synthetic reference into slot 0 when its file is missing. storeTemplate,
 * deleteSlot, keepOnlyReference and resample change memory, files, m_count and m_shown together.
 * Writes go through saveFrameBitmap, and the notifier is told afterwards. The archive and the demo
 * source produce rotating file names from their own counters.
 */
#include "inspect/templatelibrary.h"

#include "atomicfile.h"

#include "globals.h"
#include "inspect/roiset.h"
#include "operatorprompt.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>
#include <cstring>

namespace {
constexpr int kMsgMaxTemplateIsOne = 1229;
constexpr int kMsgConfirmAdd = 1230;
constexpr int kMsgAddedTemplate = 1231;
constexpr int kMsgCannotDeleteFirst = 1232;
constexpr int kMsgConfirmDelete = 1233;
constexpr int kMsgDeletedTemplate = 1234;
constexpr int kMsgDeletedAll = 1235;
constexpr int kArchiveSize = 200;
constexpr int kDemoImages = 50;

// Slot number of "template<j>.bmp"; -1 when the name is not of that form.
int slotOfFile(const QString& name) {
    if (!name.startsWith(QLatin1String("template")) || !name.endsWith(QLatin1String(".bmp")))
        return -1;
    bool ok = false;
    // "template" is 8 characters and ".bmp" is 4, so "template12.bmp" gives mid(8, 2) = "12".
    // "template.bmp" leaves an empty number, which fails toInt and gives -1.
    const int j = name.mid(8, name.size() - 12).toInt(&ok);
    return ok && j >= 0 ? j : -1;
}

// Whole file present? The bitmap header states its size.
bool completeBitmap(const QByteArray& bytes) {
    // Bytes 2..5 of the 14-byte file header hold the stated file size, so a file cut short, for
    // example while still being written, is refused.
    return bytes.size() >= 14 && bytes.startsWith("BM") &&
           qFromLittleEndian<quint32>(bytes.constData() + 2) <= static_cast<quint32>(bytes.size());
}
}  // namespace

bool saveFrameBitmap(const QString& path, const cv::Mat& frame) {
    if (frame.type() == CV_8UC1)
        return saveGrayBitmap(path, frame);
    if (frame.type() != CV_8UC4)
        return false;
    // RGBA bytes to a 32-bit RGB image
    QImage img(frame.cols, frame.rows, QImage::Format_RGB32);
    for (int y = 0; y < frame.rows; ++y) {
        const uchar* s = frame.ptr(y);
        auto* d = reinterpret_cast<QRgb*>(img.scanLine(y));
        // The alpha byte s[3] is dropped; qRgb makes every pixel opaque.
        for (int x = 0; x < frame.cols; ++x, s += 4)
            d[x] = qRgb(s[0], s[1], s[2]);
    }
    return writeFileAtomically(path, [&](QIODevice& d) { return img.save(&d, "BMP"); });
}

cv::Mat loadFrameBitmap(const QString& path, int width, int height, bool colour) {
    if (!colour)
        return loadGrayBitmap(path, width, height);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    QImage img;
    // A colour load accepts only 32-bit files of exactly the requested size; gray or 24-bit files
    // come back empty.
    if (!completeBitmap(bytes) || !img.loadFromData(bytes, "BMP") || img.depth() != 32 ||
        img.width() != width || img.height() != height)
        return {};
    // RGBA8888 puts bytes in R,G,B,A order, the layout saveFrameBitmap reads back.
    img = img.convertToFormat(QImage::Format_RGBA8888);
    cv::Mat out(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.ptr(y), img.constScanLine(y), static_cast<size_t>(width) * 4);
    return out;
}

TemplateLibrary::TemplateLibrary(QString dir, int camera, int detection, int slotCount, bool colour)
    : m_dir(std::move(dir)),
      m_camera(camera),
      m_detection(detection),
      m_colour(colour),
      m_images(static_cast<size_t>(std::max(slotCount, 1))) {}

TemplateLibrary TemplateLibrary::detachedCopy() const {
    // Copying a cv::Mat shares its pixel buffer, so each image is cloned below to make the copy
    // independent.
    TemplateLibrary copy = *this;
    for (cv::Mat& m : copy.m_images)
        m = m.clone();
    for (cv::Mat& m : copy.m_recentNg)
        m = m.clone();
    copy.m_notifier = nullptr;
    return copy;
}

QString TemplateLibrary::folder() const {
    return m_dir + QStringLiteral("/cammer%1%2").arg(m_camera + 1).arg(m_detection + 1);
}

QString TemplateLibrary::filePath(int slot) const {
    return folder() + QStringLiteral("/template%1.bmp").arg(slot);
}

void TemplateLibrary::load(int imageW, int imageH) {
    m_count = 0;
    for (int j = 0; j < slotCount(); ++j) {
        m_images[j] = loadFrameBitmap(filePath(j), imageW, imageH, m_colour);
        // Adds 1 for each slot whose file loaded.
        m_count += !m_images[j].empty();
    }
    if (m_images[0].empty()) {
        cv::Mat ref = cv::Mat::zeros(imageH, imageW, m_colour ? CV_8UC4 : CV_8UC1);
        // The rectangle spans w/4 to 3w/4 inclusive. For w = 640 that is x = 160 with width 321;
        // intersecting it with the frame keeps it inside for any size.
        const cv::Rect centre(imageW / 4, imageH / 4, 3 * imageW / 4 - imageW / 4 + 1,
                              3 * imageH / 4 - imageH / 4 + 1);
        ref(centre & cv::Rect(0, 0, imageW, imageH)).setTo(cv::Scalar::all(255));
        m_images[0] = ref;
        // The synthetic reference counts as a valid template.
        ++m_count;
    }
    m_shown = 0;
    // filled as failures come: eight cameras of eight detections would
    // otherwise hold some 200 blank pictures
    for (auto& img : m_recentNg)
        img.release();
    m_recentCount = 0;
}

bool TemplateLibrary::isValid(int slot) const {
    return slot >= 0 && slot < slotCount() && !m_images[slot].empty();
}

const cv::Mat& TemplateLibrary::image(int slot) const {
    static const cv::Mat none;
    return isValid(slot) ? m_images[slot] : none;
}

int TemplateLibrary::chooseSlotForNewTemplate() {
    const int n = slotCount();
    if (m_count < n) {
        for (int j = 0; j < n; ++j)
            if (!isValid(j))
                return j;
    }
    const QFileInfoList files = QDir(folder()).entryInfoList(
        {QStringLiteral("template*.bmp")}, QDir::Files, QDir::Time | QDir::Reversed);
    int pick = 0;
    if (!files.isEmpty() && files[0].fileName() == QLatin1String("template0.bmp"))
        pick = 1;
    // With at most one file, or a name not of the template<j>.bmp form, j is -1 and later becomes
    // the last slot. Example: with n = 5 and files template0, template3 and template1 from oldest
    // to newest, pick is 1 and the result is slot 3.
    int j = pick < files.size() ? slotOfFile(files[pick].fileName()) : -1;
    // A file numbered at or beyond the slot count has no slot, so it is removed and the last slot
    // takes its place.
    if (j >= n) {
        QFile::remove(files[pick].absoluteFilePath());
        if (m_notifier)
            m_notifier->templateDeleted(m_camera + 1, m_detection + 1, files[pick].fileName());
        j = n - 1;
    }
    // the reference is never replaced this way
    if (j <= 0)
        j = n - 1;
    return j;
}

bool TemplateLibrary::writeSlot(int slot) {
    // Creates the folder on the first write.
    QDir().mkpath(folder());
    const bool ok = saveFrameBitmap(filePath(slot), m_images[slot]);
    if (ok && m_notifier)
        m_notifier->templateWritten(QFileInfo(filePath(slot)).absoluteFilePath());
    return ok;
}

bool TemplateLibrary::storeTemplate(int slot, const cv::Mat& image) {
    if (slot < 0 || slot >= slotCount() || image.empty())
        return false;
    // The slot counts as filled from here on, even if the file write below fails.
    if (!isValid(slot))
        ++m_count;
    // A fresh buffer, never written into: a training running off the GUI thread may still
    // read the previous image.
    m_images[slot] = image.clone();
    if (!writeSlot(slot))
        return false;
    // templateAdded follows templateWritten, which writeSlot already sent, and only after a
    // successful write.
    if (m_notifier)
        m_notifier->templateAdded(m_camera + 1, m_detection + 1,
                                  QStringLiteral("template%1.bmp").arg(slot));
    return true;
}

bool TemplateLibrary::deleteSlot(int slot) {
    if (slot <= 0 || !isValid(slot))
        return false;
    m_images[slot].release();
    --m_count;
    QFile::remove(filePath(slot));
    if (m_notifier)
        m_notifier->templateDeleted(m_camera + 1, m_detection + 1,
                                    QStringLiteral("template%1.bmp").arg(slot));
    // Starting from the deleted slot, showNext moves to the next valid slot after it. Slot 0 is
    // never emptied here, so after load there is always one to find.
    m_shown = slot;
    showNext();
    return true;
}

void TemplateLibrary::keepOnlyReference() {
    for (int j = 1; j < slotCount(); ++j)
        m_images[j].release();
    m_count = 1;
    m_shown = 0;
    QDir d(folder());
    // The first file in name order is kept. When template0.bmp exists it sorts before every other
    // template<j>.bmp, because '0' is the lowest digit.
    const QStringList files = d.entryList({QStringLiteral("template*")}, QDir::Files, QDir::Name);
    for (int i = 1; i < files.size(); ++i) {
        d.remove(files[i]);
        if (m_notifier)
            m_notifier->templateDeleted(m_camera + 1, m_detection + 1, files[i]);
    }
}

bool TemplateLibrary::resample(const cv::Mat& aligned) {
    if (aligned.empty())
        return false;
    // Slot 0 is counted only when it was empty before.
    if (!isValid(0))
        ++m_count;
    m_images[0] = aligned.clone();  // fresh buffer, as in storeTemplate
    return writeSlot(0);
}

int TemplateLibrary::showNext() {
    for (int i = 1; i <= slotCount(); ++i) {
        // With 5 slots and slot 3 shown, slots 4, 0, 1, 2 and 3 are tried in turn. If none is
        // valid, the shown slot stays as it was.
        const int j = (m_shown + i) % slotCount();
        if (isValid(j))
            return m_shown = j;
    }
    return m_shown;
}

int TemplateLibrary::showPrevious() {
    for (int i = 1; i <= slotCount(); ++i) {
        // C++ % can return a negative value, so slotCount is added before the second modulo. From
        // slot 0 with 5 slots, i = 1 gives (-1 + 5) % 5 = 4.
        const int j = ((m_shown - i) % slotCount() + slotCount()) % slotCount();
        if (isValid(j))
            return m_shown = j;
    }
    return m_shown;
}

QString TemplateLibrary::templateTime(int slot) const {
    const QFileInfo fi(filePath(slot));
    return fi.exists() ? fi.lastModified().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"))
                       : QString();
}

void TemplateLibrary::storeRecentFailure(const cv::Mat& image) {
    // The running failure count modulo 3 picks the ring entry, so each new failure overwrites the
    // oldest. recentFailure(i) indexes the ring position, not the age.
    image.copyTo(m_recentNg[m_recentCount % 3]);
    ++m_recentCount;
}

bool addTemplate(TemplateLibrary& lib, const cv::Mat& source, OperatorPrompt& prompt,
                 const RecordFn& record) {
    // A library with a single slot holds only the reference, so nothing can be added.
    if (lib.slotCount() < 2) {
        prompt.warn(tx(kMsgMaxTemplateIsOne));
        return false;
    }
    if (!prompt.ask(tx(kMsgConfirmAdd)))
        return false;
    // stored first: a template that could not be written is not recorded
    if (!lib.storeTemplate(lib.chooseSlotForNewTemplate(), source))
        return false;
    record(tx(kMsgAddedTemplate).arg(lib.camera() + 1));
    return true;
}

bool deleteShownTemplate(TemplateLibrary& lib, OperatorPrompt& prompt, const RecordFn& record) {
    const int slot = lib.shown();
    // The reference is refused before the operator is asked anything.
    if (slot == 0) {
        prompt.warn(tx(kMsgCannotDeleteFirst));
        return false;
    }
    if (!prompt.ask(tx(kMsgConfirmDelete)))
        return false;
    if (!lib.deleteSlot(slot))
        return false;
    // The record shows the slot 1-based, like the camera number.
    record(tx(kMsgDeletedTemplate).arg(lib.camera() + 1).arg(slot + 1));
    return true;
}

void deleteAllTemplates(std::span<TemplateLibrary* const> libs, const RecordFn& record) {
    for (TemplateLibrary* lib : libs)
        lib->keepOnlyReference();
    record(tx(kMsgDeletedAll));
}

QString RawImageArchive::nextPath(int camera, int detection) {
    const QString path = m_dir + QStringLiteral("/originalimage/cammer%1%2/template%3.bmp")
                                     .arg(camera + 1)
                                     .arg(detection + 1)
                                     .arg(m_counter);
    // The counter wraps from 199 to 0 and is shared by all cameras, so one camera's archive
    // numbers are not consecutive.
    m_counter = (m_counter + 1) % kArchiveSize;
    return path;
}

bool RawImageArchive::save(int camera, int detection, const cv::Mat& frame) {
    const QString path = nextPath(camera, detection);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return saveFrameBitmap(path, frame);
}

cv::Mat DemoImageSource::next(int width, int height, bool colour) {
    const QString path = m_dir + QStringLiteral("/cammer15/template%1.bmp").arg(m_counter);
    // The counter wraps from 49 back to 0. A file of the wrong size or format yields an empty Mat,
    // and the counter still moves on.
    m_counter = (m_counter + 1) % kDemoImages;
    return loadFrameBitmap(path, width, height, colour);
}
