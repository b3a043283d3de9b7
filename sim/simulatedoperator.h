#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class DeRaWizard;

// How the simulated operator releases an alarm (simulation.ini, [operator]).
struct OperatorPolicy {
    // "editor": after the safety door opened, release through the editor's own
    // buttons; "none" (or no key): leave the alarm to whoever looks at the screen.
    bool releaseInEditor = false;
    int afterDoorMs = 1000;  // time to clear the mould by hand before pressing

    // The policy of the working directory's simulation.ini.
    static OperatorPolicy read(const QString& workDir);
};

// The operator of the simulated machine on the monitor's side. The machine
// simulator opens the safety door after an alarm and clears the mould; this
// operator then, a moment later, presses in the region editor what a real
// operator would: "Re-detected" when the mould was cleared (a cavity alarm),
// "Don't Detect" for all cameras when the product was taken out by hand (a
// product alarm), and answers the question with yes. Nothing here decides for
// the monitor: it only presses the editor's buttons.
class SimulatedOperator : public QObject {
    Q_OBJECT
public:
    SimulatedOperator(DeRaWizard& window, OperatorPolicy policy, QObject* parent = nullptr);

    // Releases acted on (for the status and tests).
    int releases() const { return m_releases; }

private slots:
    void look();

private:
    void press(const QString& why);

    DeRaWizard& m_window;
    OperatorPolicy m_policy;
    QTimer m_timer;
    int m_actedOn = -1;        // alarm serial already released
    qint64 m_doorSeenAt = -1;  // ms of the monotonic clock
    int m_releases = 0;
};
