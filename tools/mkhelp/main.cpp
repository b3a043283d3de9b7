// Draws the help pages of the working-directory template from their text
// source: one picture per page and language, ./help (Simplified Chinese) and
// ./help-en (every other language).
//
//   mkhelp <help text> <out dir> [WxH]   (default 1280x800)

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTextStream>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// One page of the help text. Its name comes from the "== name" line. For each language tag, lines
// holds the text of that tag's lines in order; the first one is the title.
struct Page {
    QString name;
    std::map<QString, QStringList> lines;  // language tag -> title and lines
};

// *ok becomes false if the file cannot be opened, which also leaves the result empty. It also
// becomes false for any line that comes before the first "== " header or has no colon. Bad lines
// are reported and skipped, and parsing goes on so that every one is listed. The tag is the
// untrimmed text before the first colon.
std::vector<Page> parse(const QString& file, bool* ok) {
    std::vector<Page> pages;
    QFile f(file);
    *ok = f.open(QIODevice::ReadOnly | QIODevice::Text);
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(u'#') || line.trimmed().isEmpty())
            continue;
        if (line.startsWith(QLatin1String("== "))) {
            pages.push_back({line.mid(3).trimmed(), {}});
            continue;
        }
        const qsizetype colon = line.indexOf(u':');
        if (pages.empty() || colon < 0) {
            std::fprintf(stderr, "mkhelp: bad line: %s\n", qPrintable(line));
            *ok = false;
            continue;
        }
        pages.back().lines[line.left(colon)] << line.mid(colon + 1).trimmed();
    }
    return pages;
}

// All measures are for a page 1280 pixels wide, scaled by s = width / 1280. At 1920x1200, s = 1.5,
// giving a 69 px title, 42 px body text and a top margin of 165 px.
QImage draw(const QStringList& lines, int number, int count, QSize size) {
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0x23, 0x3a, 0x52));
    g.setColorAt(1, QColor(0x12, 0x1c, 0x27));
    p.fillRect(img.rect(), g);
    const double s = size.width() / 1280.0;
    // the button bar covers the top-left corner: the page starts below it
    const int top = int(110 * s), left = int(60 * s);
    QFont title(QStringLiteral("WenQuanYi Micro Hei"));
    title.setPixelSize(int(46 * s));
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0xff, 0xd4, 0x4a));
    p.drawText(QRect(left, top, size.width() - 2 * left, int(64 * s)),
               Qt::AlignLeft | Qt::AlignVCenter, lines.value(0));
    p.setPen(QPen(QColor(0x9c, 0xc3, 0xe6), 2));
    p.drawLine(left, top + int(74 * s), size.width() - left, top + int(74 * s));
    QFont body = title;
    body.setBold(false);
    body.setPixelSize(int(28 * s));
    p.setFont(body);
    p.setPen(Qt::white);
    int y = top + int(100 * s);
    // Each paragraph starts below the height the one before it actually took when word-wrapped,
    // plus a scaled gap.
    for (int i = 1; i < lines.size(); ++i) {
        const QRect room(left, y, size.width() - 2 * left, size.height() - y - int(60 * s));
        const QRect used = p.boundingRect(room, Qt::TextWordWrap, lines[i]);
        p.drawText(room, Qt::TextWordWrap, lines[i]);
        y += used.height() + int(18 * s);
    }
    body.setPixelSize(int(22 * s));
    p.setFont(body);
    p.setPen(QColor(0x9c, 0xc3, 0xe6));
    p.drawText(QRect(0, size.height() - int(50 * s), size.width() - left, int(40 * s)),
               Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 / %2").arg(number).arg(count));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: mkhelp <help text> <out dir> [WxH]\n");
        return 2;
    }
    QSize size(1280, 800);
    if (args.size() > 3) {
        const QStringList wh = args[3].split(u'x');
        // A size without an 'x', such as "800", gets height 0. Such a size is rejected after
        // parsing, with exit 1.
        size = QSize(wh.value(0).toInt(), wh.value(1).toInt());
    }
    bool ok = false;
    const std::vector<Page> pages = parse(args[1], &ok);
    if (!ok || pages.empty() || size.isEmpty())
        return 1;
    // Only the zh and en tags are drawn. A page with no lines for a tag still gets its picture,
    // showing only the background, the rule and the page number.
    const std::pair<const char*, const char*> folders[] = {{"zh", "help"}, {"en", "help-en"}};
    for (const auto& [tag, folder] : folders) {
        const QString dir = args[2] + u'/' + QLatin1String(folder);
        QDir().mkpath(dir);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            const auto it = pages[i].lines.find(QLatin1String(tag));
            const QStringList lines = it == pages[i].lines.end() ? QStringList() : it->second;
            // The page name is used as the file name exactly as given.
            const QString file = dir + u'/' + pages[i].name + QStringLiteral(".png");
            if (!draw(lines, int(i) + 1, int(pages.size()), size).save(file)) {
                std::fprintf(stderr, "mkhelp: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
