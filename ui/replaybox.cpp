/*
 * Runs the what-if replay dialog. The constructor builds the labels, the flip list and three
 * buttons, and connects the worker's judged and finished signals to judged() and done(). start()
 * launches the worker, or finishes at once when there is nothing to replay. Each judged picture is
 * written back into the shared RegionReplay and advances the progress line. Only flipped pictures
 * become list rows, each carrying its entry index. done() reveals the summary and relabels Skip as
 * Continue, and list taps open pictures only after it. layOut() derives every geometry from the
 * display size and the chosen edge, so it runs again whenever the summary appears, the side
 * changes or the box is shown.
 */
#include "replaybox.h"

#include "colorbutton.h"
#include "display.h"
#include "globals.h"
#include "regionreplay.h"
#include "viewtexts.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScroller>

namespace {
constexpr int kMsgTitle = 1960, kMsgProgress = 1961, kMsgSummary = 1962, kMsgNotReplayable = 1963,
              kMsgSkip = 1964, kMsgContinue = 1965, kMsgBack = 1966, kMsgEntry = 1967,
              kMsgNoFlip = 1968, kMsgOk = 1976, kMsgNg = 1977;
constexpr int kFrame = 5;

// "100123 2026-03-14 09:20:41" from "100123_2026-03-14_09.20.41.512.jpg".
QString pictureLabel(const QString& path) {
    // completeBaseName drops only the last suffix, so the milliseconds stay in the third part.
    // section(0, 2) keeps its first three dot fields and the dots become colons.
    const QStringList parts = QFileInfo(path).completeBaseName().split(u'_');
    // Names with fewer than two underscores are shown as their base name; parts past the third are
    // ignored.
    if (parts.size() < 3)
        return QFileInfo(path).completeBaseName();
    return QStringLiteral("%1 %2 %3")
        .arg(parts[0], parts[1], parts[2].section(u'.', 0, 2).replace(u'.', u':'));
}
}  // namespace

QString replaySummary(const ReplayTally& t) {
    // The counts fill the summary's placeholders in the order OK flipped, OK, NG flipped, NG; the
    // not-replayable clause is appended only when at least one picture could not be judged.
    QString s = tx(kMsgSummary).arg(t.okFlipped).arg(t.ok).arg(t.ngFlipped).arg(t.ng);
    if (t.notReplayable > 0)
        s += tx(kMsgNotReplayable).arg(t.notReplayable);
    return s;
}

QString replayProgress(int judged, int total) {
    return tx(kMsgProgress).arg(judged).arg(total);
}

QString replayEntryText(const ReplayEntry& e, int mode) {
    // The camera is shown 1-based; the second line reads stored verdict, arrow, verdict now, e.g.
    // "OK → NG" for a picture that would now alarm.
    return tx(kMsgEntry)
               .arg(e.camera + 1)
               .arg(detectionLabel(mode, e.detection), pictureLabel(e.picture)) +
           QStringLiteral("\n%1 \u2192 %2")
               .arg(tx(e.storedOk ? kMsgOk : kMsgNg), tx(e.nowOk ? kMsgOk : kMsgNg));
}

// The worker is built over the same RegionReplay the box reads and writes; the first button starts
// as Skip until done() relabels it.
ReplayBox::ReplayBox(RegionReplay& replay, int mode, std::function<void(int)> open, QWidget* parent)
    : QDialog(parent),
      m_replay(replay),
      m_mode(mode),
      m_open(std::move(open)),
      m_worker(std::make_unique<ReplayWorker>(replay)),
      m_title(new QLabel(tx(kMsgTitle), this)),
      m_progress(new QLabel(this)),
      m_summary(new QLabel(this)),
      m_list(new QListWidget(this)),
      m_continue(new ColorButton(tx(kMsgSkip), this, 3)),
      m_back(new ColorButton(tx(kMsgBack), this, 3)),
      m_side(new ColorButton(QStringLiteral("\u21c4"), this, 3)) {
    // CustomizeWindowHint with no other hints removes the default title-bar buttons, so the box
    // closes only through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint);
    setModal(true);
    const bool large = largeLayout();
    const int text = large ? 22 : 16;
    // The later setStyleSheet calls replace these sheets whole, which is how the title and summary
    // get their own colours.
    for (QLabel* l : {m_title, m_progress, m_summary}) {
        l->setWordWrap(true);
        l->setFont(pixelFont(kTextFont, text));
        l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    }
    m_title->setStyleSheet(QStringLiteral("color: yellow; background: transparent;"));
    m_summary->setStyleSheet(QStringLiteral("color: #7fff7f; background: transparent;"));
    m_list->setFont(pixelFont(kTextFont, large ? 20 : 15));
    m_list->setStyleSheet(QStringLiteral(
        "QListWidget { background: #1b232b; color: white; border: 1px solid #5a6a7a; }"
        "QListWidget::item { padding: 6px 4px; border-bottom: 1px solid #2f3b47; }"
        "QListWidget::item:selected { background: #2d5f8a; }"));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setWordWrap(true);
    QScroller::grabGesture(m_list->viewport(), QScroller::LeftMouseButtonGesture);
    // Shows "0 of total" before any result arrives.
    m_progress->setText(replayProgress(0, m_replay.count()));
    m_summary->hide();
    ReplayBox* self = this;
    connect(m_list, &QListWidget::itemClicked, this, [self](QListWidgetItem* item) {
        const QVariant entry = item->data(Qt::UserRole);
        // Rows open only after judging is done; the no-flip row added by done() carries no
        // UserRole data, so isValid() keeps taps on it from doing anything.
        if (self->m_open && self->m_done && entry.isValid())
            self->m_open(entry.toInt());
    });
    connect(m_continue, &QPushButton::clicked, this, [self] {
        self->m_worker->cancel();  // "Skip": the rest is not waited for
        self->accept();
    });
    connect(m_back, &QPushButton::clicked, this, [self] {
        self->m_worker->cancel();
        self->reject();
    });
    connect(m_side, &QPushButton::clicked, this, [self] { self->setOnLeft(!self->m_left); });
    connect(m_worker.get(), &ReplayWorker::judged, this,
            [self](int i, const ReplayEntry& e) { self->judged(i, e); });
    connect(m_worker.get(), &ReplayWorker::finished, this,
            [self](bool cancelled) { self->done(cancelled); });
    layOut();
}

ReplayBox::~ReplayBox() = default;  // the worker cancels and waits for the picture in work

void ReplayBox::layOut() {
    const DisplaySize& d = displaySize();
    const bool large = d.large();
    // at one edge, over the inert button column, so the opened picture stays in sight
    const int w = large ? 470 : 380;
    // Full display height, flush with the left or right edge; e.g. a small box 380 wide on a
    // 1024-wide display spans x 644 to 1023.
    setGeometry(m_left ? 0 : d.width - w, 0, w, d.height);
    // The margin clears the painted frame: 5 + 10 = 15 on small displays, giving inner = 380 − 30
    // = 350.
    const int m = kFrame + (large ? 14 : 10);
    const int inner = w - 2 * m;
    const int side = large ? 56 : 44;
    m_side->setGeometry(w - m - side, m, side, side);
    int y = m;
    auto place = [&](QLabel* l, int width) {
        const int h = l->heightForWidth(width);
        // At least one font line high, so an empty label still reserves a row.
        l->setGeometry(m, y, width, std::max(h, l->fontMetrics().height()));
        y += l->height() + (large ? 10 : 6);
    };
    // The title is narrowed to leave room for the side button; y is then pushed below that button
    // so the progress line never overlaps it.
    place(m_title, inner - side - 8);
    y = std::max(y, m + side + 6);
    auto place1 = [&](QLabel* l) { place(l, inner); };
    place1(m_progress);
    // The summary takes space only once shown, which is why done() calls layOut() again.
    if (!m_summary->isHidden())
        place1(m_summary);
    const int buttonH = large ? 80 : 60;
    // Two buttons share the inner width with a 12-pixel gap: (350 − 12) / 2 = 169 each on small
    // displays.
    const int buttonW = (inner - 12) / 2;
    const int bottom = height() - m - buttonH;
    // The list fills down to 12 pixels above the buttons but is kept at least 40 tall when the
    // labels crowd the box.
    m_list->setGeometry(m, y, inner, std::max(bottom - 12 - y, 40));
    m_continue->setGeometry(m, bottom, buttonW, buttonH);
    m_back->setGeometry(m + buttonW + 12, bottom, buttonW, buttonH);
}

void ReplayBox::showEvent(QShowEvent* e) {
    layOut();
    QDialog::showEvent(e);
}

void ReplayBox::setOnLeft(bool left) {
    m_left = left;
    layOut();
}

void ReplayBox::start() {
    // With nothing to replay the worker is never started: done(false) shows the summary and
    // Continue and emits judgingDone() at once.
    if (m_replay.count() == 0) {
        done(false);
        return;
    }
    m_worker->start();
}

bool ReplayBox::run() {
    start();
    // Skip and Continue accept; Back rejects.
    return exec() == QDialog::Accepted;
}

bool ReplayBox::judging() const {
    // False before start() and after done().
    return m_worker->running() && !m_done;
}

void ReplayBox::judged(int index, const ReplayEntry& e) {
    // The result is stored before counting so that tally() in done() includes it.
    m_replay.setEntry(index, e);
    ++m_judged;
    m_progress->setText(replayProgress(m_judged, m_replay.count()));
    // Pictures that did not flip only advance the progress line.
    if (e.state != ReplayEntry::Flipped)
        return;
    auto* item = new QListWidgetItem(replayEntryText(e, m_mode), m_list);
    item->setData(Qt::UserRole, index);
    // Green when the picture now passes, red when it now fails.
    item->setForeground(e.nowOk ? QColor(0x7f, 0xff, 0x7f) : QColor(0xff, 0x70, 0x70));
}

void ReplayBox::done(bool cancelled) {
    if (cancelled)
        return;  // skipped or gone back: the box is closing
    m_done = true;
    m_summary->setText(replaySummary(m_replay.tally()));
    m_summary->show();
    m_continue->setText(tx(kMsgContinue));
    // A placeholder row with no entry data.
    if (m_list->count() == 0)
        new QListWidgetItem(tx(kMsgNoFlip), m_list);
    layOut();
    emit judgingDone();
}

void ReplayBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0x26, 0x32, 0x3d));
    QPen frame(Qt::white);
    frame.setWidth(kFrame);
    frame.setJoinStyle(Qt::MiterJoin);
    p.setPen(frame);
    // The pen straddles the path, so the rectangle is inset by half the pen width; the extra −1 on
    // the right and bottom edges allows for QRect's inclusive right and bottom edges.
    p.drawRect(rect().adjusted(kFrame / 2, kFrame / 2, -kFrame / 2 - 1, -kFrame / 2 - 1));
}
