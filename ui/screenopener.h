#pragma once

#include <QObject>
#include <functional>

// The screens the button bar opens.
enum class BarScreen { Parameters, RegionEditor, Help, Accounts, Statistics };

// Whether a screen-opening button acts now: none acts while a blocking screen (parameters,
// region editor, camera selection, IO names, cavity names) is shown; the region editor and
// the accounts also not during an NG alarm; the statistics only when they were enabled at
// start-up.
bool barScreenButtonActs(BarScreen s, bool blockingScreenShown, int alarmState,
                         bool statisticsAtStart);
// The unlock level the parameter button starts from: a full unlock (2) drops to 1 with
// password protection on, else to 0, so that the password is asked again.
int parameterUnlockLevel(int level, bool passwordUsed);

// The main window's screen-opening slots as a seam: each checks its rules and the password,
// then asks for its screen through a signal the main window connects to the screen (or to
// nothing while the screen is not built yet).
class ScreenOpener : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> blockingScreenShown;
        std::function<int()> alarmState;
        std::function<bool()> passwordCheck;  // asks for the password when needed
        std::function<int()> unlockLevel;
        std::function<void(int)> setUnlockLevel;
        std::function<bool()> passwordUsed;  // is_psw_used
        std::function<int()> shownCamera;    // camera shown alone, or cameraCount when tiled
        bool statisticsAtStart = false;
    };

    explicit ScreenOpener(Hooks hooks, QObject* parent = nullptr);

public slots:
    void SlotSystemPara();
    void SlotAdjustArea();
    void SlotHelp();
    void SlotAccount();
    void SlotShowStatisticsWidget();

signals:
    // The button bar is to hide (parameters, editor, accounts).
    void hideButtonBar();
    void parametersRequested();
    // Alarm state 3, status bar hidden, editor on the camera (0 when all are tiled).
    void regionEditorRequested(int camera);
    void helpRequested();
    void accountsRequested();
    void statisticsRequested();

private:
    bool acts(BarScreen s) const;

    Hooks m_hooks;
};
