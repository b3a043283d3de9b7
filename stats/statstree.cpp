/*
 * Handles the arithmetic and stored text of the statistics tree. It lists shift hours, computes
 * shift totals per node and sums the 64 leaves into the aggregate nodes. hoursText and parseHours
 * are the writing and reading sides of a row's 24 hourly numbers.
 */
#include "statstree.h"

#include <QStringList>

QList<int> statHours(int kind) {
    QList<int> hours;
    // Kind 1 starts at 20 and the others at 8; only kind 2 takes 24 hours, so kind 1 gives 20..23,
    // 0..7.
    const int first = kind == 1 ? 20 : 8;
    const int count = kind == 2 ? 24 : 12;
    for (int i = 0; i < count; ++i)
        hours.append((first + i) % 24);
    return hours;
}

void StatNode::computeTotals() {
    total1 = {};
    total2 = {};
    for (int h = 0; h < 24; ++h) {
        // Hours 8..19 go to the day shift (index 0); all others go to the night shift (index 1).
        const int shift = h >= 8 && h <= 19 ? 0 : 1;
        total1[std::size_t(shift)] += value1[std::size_t(h)];
        total2[std::size_t(shift)] += value2[std::size_t(h)];
    }
    total1[2] = total1[0] + total1[1];
    total2[2] = total2[0] + total2[1];
}

void StatTree::recompute() {
    // The aggregates are cleared first because the loop below adds into them. Without this, a
    // second call would double them.
    for (int c = 0; c <= kAll; ++c)
        for (int d = 0; d <= kAll; ++d)
            if (c == kAll || d == kAll)
                node(c, d) = StatNode{};
    for (int c = 0; c < kAll; ++c) {
        for (int d = 0; d < kAll; ++d) {
            StatNode& leaf = node(c, d);
            leaf.computeTotals();
            for (int h = 0; h < 24; ++h) {
                const auto hh = std::size_t(h);
                // Each leaf is added to its camera, its detection and the grand total, so (8, 8)
                // receives every leaf exactly once.
                for (StatNode* sum : {&node(c, kAll), &node(kAll, d), &node(kAll, kAll)}) {
                    sum->value1[hh] += leaf.value1[hh];
                    sum->value2[hh] += leaf.value2[hh];
                }
            }
        }
    }
    // Aggregate totals are computed only after every sum is complete. (8, 8) is computed twice,
    // with the same result.
    for (int i = 0; i <= kAll; ++i) {
        node(i, kAll).computeTotals();
        node(kAll, i).computeTotals();
    }
}

QString StatTree::rowName(int c, int d) {
    return QStringLiteral("C%1_D%2").arg(c).arg(d);
}

QString StatTree::hoursText(const std::array<int, 24>& hours) {
    QString s;
    s.reserve(24 * 4);
    for (int v : hours) {
        s += QString::number(v);
        s += u' ';
    }
    return s;
}

void StatTree::parseHours(const QString& text, std::array<int, 24>& hours) {
    std::size_t slot = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // The loop stops after 24 numbers; further numbers in the text are ignored.
    while (slot < hours.size()) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i == n)
            return;
        const qsizetype start = i;
        while (i < n && !text.at(i).isSpace())
            ++i;
        bool ok = false;
        const int v = QStringView(text).mid(start, i - start).toInt(&ok);
        if (!ok)
            return;
        hours[slot++] = v;
    }
}

QString ngRateText(int ok, int ng) {
    // The sum is taken in 64 bits so two large counts cannot overflow; ok 3, ng 1 gives "25%".
    const qint64 all = qint64(ok) + ng;
    if (all <= 0)
        return QStringLiteral("0%");
    return QString::number(double(ng) * 100.0 / double(all), 'g', 4) + u'%';
}
