#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// How the core asks the operator: a warning to acknowledge or a yes/no
// question, both modal. The screens implement it with the shared boxes.
class OperatorPrompt {
public:
    virtual ~OperatorPrompt() = default;
    virtual void warn(const QString& text) = 0;
    virtual bool ask(const QString& question) = 0;
    // The time-setting dialog, opened on shown: the confirmed date and time, or
    // nothing when cancelled. A prompt without the dialog cancels.
    virtual std::optional<QDateTime> chooseTime(const QDateTime& shown) {
        Q_UNUSED(shown);
        return std::nullopt;
    }
};

// An operator who acknowledges every warning and gives every question the same
// answer: tools, benchmarks and pictures made with nobody at the panel.
class FixedAnswerPrompt final : public OperatorPrompt {
public:
    explicit FixedAnswerPrompt(bool answer) : m_answer(answer) {}
    void warn(const QString&) override {}
    bool ask(const QString&) override { return m_answer; }

private:
    bool m_answer;
};
