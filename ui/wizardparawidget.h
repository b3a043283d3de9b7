#pragma once

#include "paramsave.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class AccessLevel;
class CheckBox;
class ChooseCaliNumWidget;
class Clock;
class ColorButton;
class ComboBox;
class CommandRunner;
class Edit;
class EditBox;
class KeyboardHost;
class ModifyTimeWidget;
class MaintenanceActions;
class OperatorPrompt;
class QGridLayout;
class QLabel;
class RecordViewer;
struct SystemParams;
namespace systemtime {
class Procedures;
struct Hooks;
}  // namespace systemtime

// The full-screen system parameter panel: six pages of controls over the edit
// copy of the parameters, live camera settings, and the actions around them.
// Every control writes the edit copy as it changes; the live record changes only
// through Confirm (paramsave::accept). The panel asks its owner for everything
// outside the parameters through Hooks.
class WizardParaWidget : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        SystemParams* live = nullptr;
        SystemParams* edit = nullptr;
        AccessLevel* access = nullptr;
        OperatorPrompt* prompt = nullptr;
        Clock* clock = nullptr;
        CommandRunner* commands = nullptr;
        std::function<int()> cameraCount;
        // asks for the service password when the level is below 2; true when granted
        std::function<bool()> serviceAccess;
        std::function<void(const QString&)> record;
        std::function<bool(const SystemParams&)> store;
        std::function<void(paramsave::FollowUp)> followUp;
        // the camera screen opens and closes (the camera layer applies the edit copy meanwhile)
        std::function<void(bool open)> screenOpen;
        // camera c applies its settings from the record in effect; -1: every camera
        std::function<void(int camera)> applyCamera;
        std::function<void(int camera)> applyMirror;
        std::function<void(int camera)> restoreDefaults;
        // one-touch exposure: start on camera c; finish returns {exposure us, gain} or {-1,-1}
        std::function<bool(int camera)> autoExposureStart;
        // writes the chosen exposure and gain into the edit copy; false: nothing chosen
        std::function<bool(int camera)> autoExposureFinish;
        std::function<void(int camera)> showCamera;  // the large view follows the selection
        std::function<void()> resetCounters;
        std::function<void()> stopDetection;  // clamping prohibited, outputs committed
        std::function<void()> flushAll;       // closes the databases
        std::function<void(int status)> exitProcess;
        std::function<void(bool on)> saveAllAsTest;
        std::function<void(QWidget* page)> buildNetworkPage;  // fills page 2
        std::function<void()> tuneCameras;                    // camera reordering dialog
        std::function<void()> showHardware;                   // hardware configuration viewer
        std::function<void()> editCavity;                     // cavity name editor over the panel
        std::function<void(int which)> openIoScreen;          // 0 custom IO, 1 IO names
        std::function<void()> closed;                         // after the panel hid
        QString recordDir;  // working directory of the record databases
        // setting the clock and calibrating the touchscreen, each ending in a restart
        systemtime::Procedures* systemTime = nullptr;
        // the network page: entered (re-read the running tables), whether its
        // settings changed, their save with the record as it was before the save
        // (true: the plant link restarts) and their revert
        std::function<void()> networkPageShown;
        std::function<bool()> networkChanged;
        std::function<bool(const SystemParams& saved, const SystemParams& before)> saveNetwork;
        std::function<void()> revertNetwork;
        std::function<void()> parametersSaved;  // the new record is stored and live
        // export, update, factory reset and parameter groups (advanced page)
        MaintenanceActions* maintenance = nullptr;
    };

    WizardParaWidget(Hooks hooks, KeyboardHost& keys, QWidget* parent = nullptr);
    ~WizardParaWidget() override;

    int currentPage() const { return m_page; }
    int selectedCamera() const { return m_camera; }
    bool simpleDisplay() const { return m_simple; }
    ColorButton* pageButton(int page) const { return m_pageButtons[std::size_t(page)]; }
    ColorButton* confirmButton() const { return m_confirm; }
    QWidget* page(int i) const { return m_pages[std::size_t(i)]; }
    RecordViewer* recordViewer() const { return m_records; }
    ModifyTimeWidget* timeDialog() const { return m_timeDialog.get(); }
    ChooseCaliNumWidget* calibrationDialog() const { return m_calibrationDialog.get(); }
    // The last outcome of Confirm.
    paramsave::Outcome lastOutcome() const { return m_lastOutcome; }

    // Loads every control from the edit copy, signals blocked (also done on show).
    void loadControls();

public slots:
    void SlotToCommon();
    void SlotToCamera();
    void SlotToNetwork();
    void SlotToIO();
    void SlotToAdvance();
    void SlotToRecord();
    void DoChangePage();
    void accept();
    void ResetTotal();
    void SlotChangeLan(int index);
    void SlotShutDown();
    void SlotExit();
    void ChangePwd();
    void SlotChangeShowMode();
    void SlotChangeCamera();
    void SetAutoExp(int state);
    void SetAutoWDR(int state);
    void SetHMirror();
    void SetVMirror();
    void SlotAutoExposeTime();
    void SlotAutoExposeTimeTimeout();
    void SlotRestoreDefaultSettings();
    void SlotTuneCamera();
    void SlotChangeSysFun(int mode);
    void SlotShowHardwareConfigurationWidget();
    void SlotShowEditcavityWidget();
    void SlotModifyTime();
    void SlotCalibration();
    void SlotExportData();
    void SlotUpdateApp();
    void SlotRestoreFactorySet();
    void SlotParaGroupBackup();
    void SlotParaGroupRestore();
    void SlotParaGroupDelete();
    void SlotParaGroupChange(int index);
    void ParaGroupUpdateList();
    // Runs the save procedure; also used before a language change, power-off and exit.
    paramsave::Outcome runSave();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    using FieldRef = std::function<int&(SystemParams&)>;
    enum class Kind { Box, Check, Correction, Combo };
    struct Binding {
        QWidget* control;
        FieldRef field;
        Kind kind;
    };

    void toPage(int page);
    void buildCommonPage();
    void buildCameraPage();
    void buildIoPage();
    void buildAdvancedPage();
    void buildGroupControls(QWidget* page, QPoint at, int width);
    void buildRecordPage();
    void relayoutCommon();
    void updateVisibility();
    EditBox* addBox(QWidget* page, const char* name, int title, int lo, int hi, FieldRef field,
                    int kind = 0, int scale = 1, int unit = 0);
    CheckBox* addCheck(QWidget* page, const char* name, int caption, FieldRef field,
                       Kind kind = Kind::Check);
    ComboBox* addCombo(QWidget* page, const char* name, std::vector<int> items, FieldRef field);
    ColorButton* addButton(QWidget* page, int caption);
    QLabel* addHeading(QWidget* page, const QString& text, int pixelSize);
    void fitChecks(const std::vector<CheckBox*>& checks, QSize cell);
    void cameraValueChanged();
    void endCameraSession();
    void powerOff(bool saved);
    bool saveLive();
    systemtime::Hooks maintenanceHooks() const;
    int cameraCount() const;

    Hooks m_hooks;
    KeyboardHost& m_keys;
    int m_page = 0;
    int m_camera = 0;
    bool m_simple = false;
    bool m_pageChange = false;
    bool m_cameraSession = false;
    int m_autoExposeCamera = -1;
    paramsave::Outcome m_lastOutcome = paramsave::Outcome::Unchanged;
    QTimer m_autoExposeTimer;
    std::vector<Binding> m_bindings;
    std::array<QWidget*, 6> m_pages{};
    std::array<ColorButton*, 6> m_pageButtons{};
    ColorButton* m_confirm = nullptr;

    // page 0
    std::array<EditBox*, 8> m_delays{};
    EditBox* m_redetect = nullptr;
    EditBox* m_filterSize = nullptr;
    EditBox* m_alarmArea = nullptr;
    ComboBox* m_language = nullptr;
    CheckBox* m_firstDetect = nullptr;
    std::array<QPoint, 3> m_builtRows{};
    // page 1
    QLabel* m_cameraHeading = nullptr;
    ColorButton* m_showMode = nullptr;
    ColorButton* m_reorder = nullptr;
    std::vector<QWidget*> m_factoryCamera;
    CheckBox* m_hMirror = nullptr;
    CheckBox* m_vMirror = nullptr;
    // page 3
    std::array<ComboBox*, 9> m_polarity{};
    std::array<QLabel*, 9> m_polarityLabels{};
    std::vector<QWidget*> m_factoryIo;
    ComboBox* m_mode = nullptr;
    ComboBox* m_moldSide = nullptr;
    ColorButton* m_customIo = nullptr;
    ColorButton* m_ioNames = nullptr;
    // page 4
    EditBox* m_offset = nullptr;
    CheckBox* m_saveAllAsTest = nullptr;
    Edit* m_password1 = nullptr;
    Edit* m_password2 = nullptr;
    ComboBox* m_groupList = nullptr;
    Edit* m_groupName = nullptr;
    // page 5
    RecordViewer* m_records = nullptr;
    // the time and calibration dialogs, windows of their own
    std::unique_ptr<ModifyTimeWidget> m_timeDialog;
    std::unique_ptr<ChooseCaliNumWidget> m_calibrationDialog;
};
