#pragma once

#include <QList>
#include <QString>
#include <array>

// Hourly OK and NG counts of one node of the statistics tree, with the totals
// of the day shift (hours 8..19), the night shift (20..23, 0..7) and the day.
struct StatNode {
    std::array<int, 24> value1{};  // OK per hour of the day
    std::array<int, 24> value2{};  // NG per hour of the day
    std::array<int, 3> total1{};   // OK: day shift, night shift, whole day
    std::array<int, 3> total2{};   // NG likewise

    void computeTotals();
    bool operator==(const StatNode&) const = default;
};

// Which hours a kind of series covers, in statistics-day order: 0 the day
// shift 8..19, 1 the night shift 20..23 and 0..7, 2 the whole day 8..23, 0..7.
QList<int> statHours(int kind);

// The tree of nodes (camera, detection), each 0..7 or 8 for "all": (c, d) with
// both below 8 are the leaves, (c, 8) the cameras, (8, d) the detections over
// all cameras and (8, 8) the grand total.
class StatTree {
public:
    static constexpr int kAll = 8;

    StatNode& node(int c, int d) { return m_nodes[std::size_t(c * 9 + d)]; }
    const StatNode& node(int c, int d) const { return m_nodes[std::size_t(c * 9 + d)]; }
    void clear() { m_nodes = {}; }
    // Sets every aggregate node to the sum of its leaves and computes all totals.
    void recompute();
    bool operator==(const StatTree&) const = default;

    // The row name of a node, "C%1_D%2".
    static QString rowName(int c, int d);
    // "n n ... n " with 24 numbers, each followed by a blank.
    static QString hoursText(const std::array<int, 24>& hours);
    // Fills the leading hours from a stored text of numbers separated by white
    // space; slots past the last number, or past a word that is not a number,
    // keep their value.
    static void parseHours(const QString& text, std::array<int, 24>& hours);

private:
    std::array<StatNode, 81> m_nodes{};
};

// The NG rate NG x 100 / (OK + NG) with four significant digits and "%";
// "0%" when nothing was counted.
QString ngRateText(int ok, int ng);
