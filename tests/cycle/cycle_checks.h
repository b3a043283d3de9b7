#pragma once

// Checks of a rig's event log against the rows of a scenario table.

#include "cycle_support.h"

#include <gtest/gtest.h>
#include <string>

namespace cycle_test {

// Expected committed output levels at a time: "0:1 1:0" (channel:level ...).
struct OutputsAt {
    qint64 t;
    const char* levels;
};

// Expected judgement of detection d by camera 0 at about t ms (within 15 ms).
struct JudgedAt {
    int d;
    qint64 t;
};

inline void checkOutputs(const Rig& rig, const std::vector<OutputsAt>& expected) {
    for (const OutputsAt& e : expected) {
        const QStringList pairs = QString::fromLatin1(e.levels).split(u' ', Qt::SkipEmptyParts);
        for (const QString& pair : pairs) {
            const int k = pair.section(u':', 0, 0).toInt();
            const bool level = pair.section(u':', 1, 1).toInt() != 0;
            EXPECT_EQ(rig.io.levelAt(k, e.t), level)
                << "output " << k << " at " << e.t << " ms (expected \"" << e.levels << "\")";
        }
    }
}

inline std::string describeJudgements(const Rig& rig) {
    std::string s;
    for (const Event& e : rig.events(QStringLiteral("judge 0 ")))
        s += std::to_string(e.t) + ": " + e.what.toStdString() + "\n";
    return s;
}

inline void checkJudgements(const Rig& rig, const std::vector<JudgedAt>& expected) {
    for (int d = 0; d < 8; ++d) {
        std::vector<qint64> want;
        for (const JudgedAt& j : expected)
            if (j.d == d)
                want.push_back(j.t);
        const std::vector<qint64> got = rig.judged(d);
        ASSERT_EQ(got.size(), want.size()) << "judgements of detection " << d << "\n"
                                           << describeJudgements(rig);
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(double(got[i]), double(want[i]), 15.0)
                << "judgement " << i << " of detection " << d;
    }
}

inline void checkRecords(const Rig& rig, const QStringList& expected) {
    EXPECT_EQ(rig.records(), expected);
}

// One row of a scenario table.
struct Scenario {
    const char* name;
    void (*setup)(Rig&);   // parameters before the cycle is built
    void (*script)(Rig&);  // cameras, inputs and time after it is built
    std::vector<OutputsAt> outputs;
    std::vector<JudgedAt> judgements;
    QStringList records;
    int total;  // counters of camera 0 at the end
    int ng;
    int cameras = 2;
};

inline void PrintTo(const Scenario& c, std::ostream* os) {
    *os << c.name;
}

inline void none(Rig&) {}

inline void runScenario(const Scenario& c) {
    Rig rig;
    c.setup(rig);
    rig.build(c.cameras);
    c.script(rig);
    checkOutputs(rig, c.outputs);
    checkJudgements(rig, c.judgements);
    checkRecords(rig, c.records);
    EXPECT_EQ(rig.cycle->counters().total[0], c.total);
    EXPECT_EQ(rig.cycle->counters().ng[0], c.ng);
}

inline std::string scenarioName(const ::testing::TestParamInfo<Scenario>& info) {
    return info.param.name;
}

}  // namespace cycle_test
