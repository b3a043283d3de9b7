#pragma once

#include "access.h"
#include "camerasystem.h"
#include "netsettings.h"
#include "operationrecord.h"
#include "panellamps.h"
#include "platform.h"
#include "resultimages.h"
#include "systemparams.h"
#include "touchfilter.h"

#include <QRgb>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <array>
#include <memory>

class CameraDeck;
class CNT_Net;
class CammerWidget;
class DrawROIWidget;
class RegionPanel;
class PasswordDialog;
class RegionEditor;
class ChooseBox;
class DrawUserWidget;
class ExportTarget;
class MaintenanceActions;
class NetworkPage;
class OtherNetWidget;
class PlantReports;
class Stick;
class ResStatistics;
class StatisticsExporter;
class StatisticsWidget;
class IndexButton;
class MonitorCycle;
class ViewToolBar;
class SimulatedMould;
class UserDataBase;
class IoBoard;
class KeyboardHost;
class LostCameraShutdown;
class ScreenOpener;
class ScreenWake;
struct SharedBoxes;
class LogManager;
class OperatorPrompt;
class WarnBox;
class WizardParaWidget;
class WidgetChangeCamera;
class HardwareConfigurationWidget;
class CavityNameStore;
class EditCavitywidget;
class HelpWidget;
class IOStatusWidget;
class IOWidget;
class CustomIONameWidget;
class ModifyTimeWidget;
struct Platform;
namespace systemtime {
class Procedures;
struct Hooks;
}  // namespace systemtime

// The main window: owns the databases, the parameters, the records, the
// cameras, the IO board and (as it lands) the cycle. Its constructor brings the
// system up in a fixed order. It is the camera layer's host: lost cameras are
// recorded, stop the machine and are shown in the lost-camera boxes.
class DeRaWizard : public QWidget, public TouchTarget, public CameraHost {
    Q_OBJECT
public:
    // workDir is the working directory; prompt answers start-up questions
    // (null: the shared boxes ask the operator).
    DeRaWizard(Platform& platform, const QString& workDir, OperatorPrompt* prompt = nullptr,
               QWidget* parent = nullptr);
    ~DeRaWizard() override;

    // False when start-up ended in a repair-and-reboot path.
    bool started() const { return m_started; }
    SystemParams& params() { return m_params; }
    SystemParams& editParams() { return m_editParams; }
    OperationRecord& record() { return m_record; }
    PanelLamps& lamps() { return m_lamps; }
    bool detecting() const;
    int accessLevel() const { return m_access.level(); }
    AccessLevel& access() { return m_access; }
    KeyboardHost& keys() { return *m_keys; }
    SharedBoxes& boxes() { return *m_boxes; }
    int shownCamera() const;
    // The inspection cycle (null until start-up has loaded the cameras).
    MonitorCycle* cycle() { return m_cycle.get(); }
    // The region editor and its button column (null until the cycle exists).
    RegionEditor* editor() { return m_editor.get(); }
    DrawROIWidget* editorColumn() { return m_editorColumn; }
    RegionPanel* regionPanel() { return m_regionPanel; }
    CammerWidget* view(int c) { return c >= 0 && c < 8 ? m_views[std::size_t(c)] : nullptr; }
    CameraDeck* deck() { return m_deck.get(); }
    IndexButton* buttonBar() { return m_bar; }
    // Decides whether a screen of the button bar opens and asks for it by signal.
    ScreenOpener* screens() { return m_screens.get(); }
    // The account store and its panel (null until the views are built).
    UserDataBase* users() { return m_users.get(); }
    DrawUserWidget* userPanel() { return m_userPanel; }
    // The system parameter screen (null until the cycle exists).
    WizardParaWidget* paramScreen() { return m_paramScreen; }
    // "Other network settings"; the plant link hands it replies 14 and 17
    // (SlotGetProductName, SlotGetRemindList). Null until first opened.
    OtherNetWidget* otherNetWidget() { return m_otherNet; }
    EditCavitywidget* cavityEditor() { return m_cavityEditor; }
    HelpWidget* helpScreen() { return m_help; }
    // The status/IO bar and the IO configuration screens.
    IOStatusWidget* ioBar() { return m_ioBar; }
    IOWidget* ioScreen() { return m_ioScreen; }
    CustomIONameWidget* ioNameScreen() { return m_ioNames; }
    // The start-up guard's own time dialog.
    ModifyTimeWidget* timeDialog() { return m_timeDialog; }
    const QVector<QRgb>& grayTable() const { return m_grayTable; }
    IoBoard* ioBoard() { return m_io.get(); }
    // The camera layer, probed and grabbing once the constructor has run.
    CameraSystem* cameras() { return m_cameras.get(); }
    // The camera of position c (0..7); it hands its newest frame to the cycle
    // with takeFrame(). Present only for positions below cameraCount.
    CameraDevice* cameraDevice(int c) { return c >= 0 && c < 8 ? m_devices[c].get() : nullptr; }
    // The simulated machine the simulated cameras film (null unless simulated).
    SimulatedMould* simulatedMould() { return m_simulatedMould.get(); }
    ResultImageSlots& resultSlots() { return m_resultSlots; }
    ProductionCounters& counters() { return m_counters; }
    // The running cycle's counts, or the stored ones before the cycle exists.
    const ProductionCounters& liveCounters() const;
    // The statistics store and screen (null while statistics are off).
    ResStatistics* statistics() { return m_stats.get(); }
    StatisticsWidget* statisticsWidget() { return m_statisticsWidget; }

    // The plant link (null until the parameters are loaded).
    CNT_Net* net() { return m_net.get(); }

    // Closes the three databases and pauses, before a reboot or power-off.
    void FLushAll();

    // TouchTarget
    bool hasCameraFamily() const override;
    QTimer& touchCalibrationTimer() override { return m_touchCalibrationTimer; }
    bool calibrationArmed() const override { return m_calibrationArmed; }
    void runTouchCalibration() override;
    void restartIdleTimers() override;
    bool isScreenOff() const override { return m_lamps.isScreenOff(); }
    void wakeScreen() override { m_lamps.screenOn(); }

    // CameraHost
    void record(const QString& line) override { InsertRecord(line); }
    void log(const QString& line) override;
    void prohibitMachine() override { prohibitClamping(); }
    void showLostCameraBox() override;
    void showWarning(const QString& text) override;
    void hideLostBoxes() override;
    void showReconnectBox() override;

public slots:
    void InsertRecord(const QString& text);
    void ClearRecord();
    void SlotCheckDate();
    void TSClibrate();
    void TimerLCD();
    void TimerLogout();
    void CountRead();
    void CountWrite();
    // Supervises the cameras: a disconnection reported by an SDK is handled as
    // a lost camera; while cameras are lost a restart is tried.
    void TimerCameraWatch();

    // The button bar and the view tools.
    void ChangeCammer();
    void SlotReturn();
    void SlotStartStop();
    void SlotStartSkipDetect();
    void SlotManualTrig0();
    void SlotManualTrig1();
    void SlotMuliManualTrig(int detection);
    void SlotReTrain();
    void CameraChangeTrig();
    // Screens of the button bar (opened through screens()).
    void SlotSystemPara();
    void SlotAdjustArea();
    void SlotHelp();
    void SlotAccount();
    void SlotShowStatisticsWidget();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool openDatabases();
    void loadParameters();
    void probeCameras();
    void openCameras();
    bool checkCameraPresence();
    void createFolders();
    void runTimeGuard();
    void reportRegionProblems();
    void stopDetection();
    // before a restart, a clock change or an exit: detection stopped, or at
    // least clamping prohibited when it was not running
    void haltMachine();
    void createIoBoard();
    void startImageSaver();
    void prohibitClamping();
    void createViews();
    void createCycle();
    void createPlantLink();
    void startPlantLink();
    void createEditor();
    void openStatistics();
    void createStatisticsScreen();
    void refreshEditorViews();
    void createParamScreen();
    Stick& stick();
    // Where the network settings write /etc: the machine's root on the panel,
    // "machine/" of the working directory anywhere else.
    RootPath writeRoot() const;
    // The current address table and host name of the running system.
    void readNetworkTables();
    void createCavityEditor();
    void createHelpScreen();
    void createIoBar();
    void createIoScreens();
    void paramFollowUp(int what);
    // What the clock and calibration procedures need of the window.
    systemtime::Hooks maintenanceHooks();
    void applyCameraSettings(int camera);

    Platform& m_platform;
    QString m_dir;
    std::unique_ptr<OperatorPrompt> m_ownPrompt;
    OperatorPrompt* m_prompt = nullptr;
    AccessLevel m_access;            // password unlock level: 0 none, 1 primary, 2 advanced
    KeyboardHost* m_keys = nullptr;  // child widget
    std::unique_ptr<SharedBoxes> m_boxes;
    std::unique_ptr<ScreenWake> m_screenWake;
    std::unique_ptr<LostCameraShutdown> m_cameraShutdown;
    std::unique_ptr<systemtime::Procedures> m_systemTime;
    ModifyTimeWidget* m_timeDialog = nullptr;  // child dialog
    std::unique_ptr<LogManager> m_logManager;
    std::unique_ptr<IoBoard> m_io;
    // The camera layer; the devices go before the system that closes them.
    std::shared_ptr<SimulatedMould> m_simulatedMould;
    std::unique_ptr<CameraSystem> m_cameras;
    std::array<std::unique_ptr<CameraDevice>, 8> m_devices;
    QTimer m_cameraWatchTimer;
    ResultImageSlots m_resultSlots;
    SystemClock m_saverClock;  // the saver pauses for real, on its own thread
    std::unique_ptr<ResultImageSaver> m_saver;
    std::unique_ptr<SaveFialImageThread> m_saveThread;
    ProductionCounters m_counters;
    // the camera views, the view tools and the button bar are child widgets
    std::array<CammerWidget*, 8> m_views{};
    ViewToolBar* m_viewTools = nullptr;
    IndexButton* m_bar = nullptr;
    std::unique_ptr<CameraDeck> m_deck;
    std::unique_ptr<ScreenOpener> m_screens;
    std::unique_ptr<UserDataBase> m_users;
    DrawUserWidget* m_userPanel = nullptr;  // child widget
    std::unique_ptr<ResStatistics> m_stats;
    std::unique_ptr<Stick> m_stick;  // made on first use
    std::unique_ptr<ExportTarget> m_exportTarget;
    std::unique_ptr<StatisticsExporter> m_exporter;
    StatisticsWidget* m_statisticsWidget = nullptr;  // child widget
    std::unique_ptr<CNT_Net> m_net;                  // outlives the cycle that reports to it
    std::unique_ptr<PlantReports> m_reports;         // parameters, regions, templates to the link
    std::unique_ptr<MonitorCycle> m_cycle;
    std::unique_ptr<RegionEditor> m_editor;
    DrawROIWidget* m_editorColumn = nullptr;  // child widget
    RegionPanel* m_regionPanel = nullptr;     // child widget
    std::unique_ptr<MaintenanceActions> m_maintenance;
    netsettings::NetworkState m_netState;  // interface tables and host name, current and pending
    bool m_netTablesRead = false;
    NetworkPage* m_networkPage = nullptr;               // child widget of the parameter screen
    OtherNetWidget* m_otherNet = nullptr;               // child widget, made on first use
    WizardParaWidget* m_paramScreen = nullptr;          // child widget
    WidgetChangeCamera* m_cameraOrder = nullptr;        // child widget, made on first use
    HardwareConfigurationWidget* m_hardware = nullptr;  // child widget, made on first use
    std::unique_ptr<CavityNameStore> m_cavityNames;
    EditCavitywidget* m_cavityEditor = nullptr;  // child widget
    HelpWidget* m_help = nullptr;                // child widget
    IOStatusWidget* m_ioBar = nullptr;           // child widget
    IOWidget* m_ioScreen = nullptr;              // child widget
    CustomIONameWidget* m_ioNames = nullptr;     // child widget
    // the own password of "Don't Detect" and of "Add As Temp", made on first use
    std::array<PasswordDialog*, 2> m_actionPasswords{};

    SystemParams m_params;
    SystemParams m_editParams;
    std::array<int, 9> m_polarityBeforeSave{};  // outputs re-committed after a polarity change
    OperationRecord m_record;
    PanelLamps m_lamps;
    QVector<QRgb> m_grayTable;

    QTimer m_touchCalibrationTimer;
    QTimer m_logoutTimer;
    QTimer m_screenOffTimer;
    QTimer m_checkDateTimer;
    bool m_calibrationArmed = false;

    bool m_started = false;
    bool m_detecting = false;
};
