#pragma once

#include "operatorprompt.h"

#include <QStringList>
#include <deque>

// An operator who answers the questions in the order given, then "No", and
// whose questions and warnings are kept.
class ScriptedPrompt final : public OperatorPrompt {
public:
    std::deque<bool> answers;
    QStringList asked, warned;
    void warn(const QString& text) override { warned.append(text); }
    bool ask(const QString& question) override {
        asked.append(question);
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};
