// The station's eleven panels and the controls the program works with, found
// by object name in the three panel files at start-up. One program-wide
// record, filled once; panels are shown and hidden, never reloaded.
//
// The record knows controls only: what a value means, which entries a
// selector offers and how controls act on each other belong to the
// subsystems that use them.
#pragma once

#include "panels/CheckReplyField.h"
#include "panels/SensorBlocks.h"
#include "panels/SensorConfigColumn.h"
#include "panels/StationSize.h"
#include "platform/Controls.h"
#include "platform/StatusText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <array>

namespace tavex {

inline constexpr char MainPanelFile[] = "TavexMonitoringV48.uir";
inline constexpr char ConfigPanelFile[] = "TavexMonitoringConfV48.uir";
inline constexpr char PasswordPanelFile[] = "TavexMonitoringPWCtrlV48.uir";

inline constexpr char WindowTitle[] = "TAVEX-Monitoring V" TAVEX_VERSION;

struct MainWindowControls {
    QMainWindow *window = nullptr;
    QMenuBar *menuBar = nullptr;
    QMenu *menuFile = nullptr, *menuConfigure = nullptr, *menuPassword = nullptr, *menuRun = nullptr,
          *menuPrint = nullptr, *menuView = nullptr;
    QAction *loadConfig = nullptr, *saveConfig = nullptr, *saveStartup = nullptr;
    QAction *confSensors = nullptr, *confProductParameters = nullptr, *confOutputFiles = nullptr,
            *confRecordMode = nullptr, *confPublishing = nullptr;
    QAction *lock = nullptr, *enterPassword = nullptr, *changePassword = nullptr;
    QAction *runStart = nullptr, *runPause = nullptr, *runContinue = nullptr, *runStop = nullptr;
    QAction *printConfig = nullptr, *printMonitoring = nullptr;
    QAction *viewPage1 = nullptr, *viewPage2 = nullptr, *viewHide = nullptr;
    std::array<SensorSummaryBlock *, SensorCount> summary{}; // by sensor - 1
    QLineEdit *serialStatus = nullptr;
    QTimer *pacingTimer = nullptr;
    // The status bar: what the run does, the sensors taking part, where the
    // recording files go, how plant publishing stands.
    QStatusBar *statusBar = nullptr;
    platform::StatusText *runActivity = nullptr;
    platform::StatusText *sensorsInService = nullptr;
    platform::StatusText *recordingTarget = nullptr;
    platform::StatusText *publishingState = nullptr;
};

struct ChartPageControls {
    std::array<QWidget *, 2> page{};                        // chart pages 1 and 2
    std::array<SensorChartBlock *, SensorCount> block{};    // by sensor - 1
};

struct SensorConfigControls {
    QWidget *panel = nullptr;
    std::array<SensorConfigColumn *, SensorCount> column{}; // by sensor - 1
};

struct ProductParameterControls {
    QWidget *panel = nullptr;
    std::array<platform::FlagCheckBox *, ProductParameterCount> enable{};
    std::array<QLineEdit *, ProductParameterCount> text{};
};

struct OutputFileControls {
    QWidget *panel = nullptr;
    platform::FlagCheckBox *saveDataToFile = nullptr;
    QLineEdit *outputDirectory = nullptr;
    QPushButton *selectOutputDirectory = nullptr;
    QLineEdit *fileExtension = nullptr;
    platform::FlagCheckBox *filenameManually = nullptr;
    platform::FlagCheckBox *filenameAutomatically = nullptr;
    std::array<platform::FlagCheckBox *, ProductParameterCount> enableProductParameter{};
    std::array<platform::FlagCheckBox *, DataColumnCount> saveData{};
    // The frames around the two groups of options, which come and go with
    // them.
    QGroupBox *productParameterCaption = nullptr;
    QGroupBox *dataColumnsCaption = nullptr;
};

struct RecordModeControls {
    QWidget *panel = nullptr;
    platform::CodeSelector *mode = nullptr;
    platform::WordSpinBox *interval = nullptr;
    platform::WordSpinBox *valuesToBeRecorded = nullptr;
};

struct CommSetupControls {
    QWidget *panel = nullptr;
    QLineEdit *sensorLabel = nullptr; // "SENSOR 1" ... "SENSOR 8", the panel's heading
    platform::CodeSelector *protocol = nullptr;
    platform::WordSpinBox *comPort = nullptr;
    platform::CodeSelector *baudrate = nullptr;
    QComboBox *ipAddress = nullptr;   // editable, holds the recent addresses
    QLineEdit *portNumber = nullptr;
    QPushButton *tryToConnect = nullptr;
    CheckReplyField *reply = nullptr;
    QPushButton *assign = nullptr;
};

struct PublishingControls {
    QWidget *panel = nullptr;
    QCheckBox *enabled = nullptr;
    QLineEdit *host = nullptr;
    QSpinBox *port = nullptr;
    QLineEdit *topicPrefix = nullptr;
    QLineEdit *clientId = nullptr;
    QSpinBox *keepAlive = nullptr;
    QLineEdit *user = nullptr;
    QLineEdit *password = nullptr;
    QLineEdit *caFile = nullptr;
    QPushButton *selectCaFile = nullptr;
    QSpinBox *outboxMaxMB = nullptr;
    QPushButton *testConnection = nullptr;
    QLineEdit *testResult = nullptr;
    QPushButton *save = nullptr;
};

struct EnterPasswordControls {
    QWidget *panel = nullptr;
    QLineEdit *password = nullptr;
};

struct ChangePasswordControls {
    QWidget *panel = nullptr;
    QLineEdit *currentPassword = nullptr;
    QLineEdit *newPassword = nullptr;
    QLineEdit *confirmPassword = nullptr;
    QCheckBox *enableProtection = nullptr;
    QPushButton *save = nullptr;
};

struct StationPanels {
    MainWindowControls main;
    ChartPageControls charts;
    SensorConfigControls sensorConfig;
    ProductParameterControls productParameters;
    OutputFileControls outputFile;
    RecordModeControls recordMode;
    CommSetupControls commSetup;
    PublishingControls publishing;
    EnterPasswordControls enterPassword;
    ChangePasswordControls changePassword;
};

// The panels of the running station.
extern StationPanels Panels;

// Makes the custom widgets of the panel files known to the loader.
void RegisterPanelWidgets();

// Loads the eleven panels from the three panel files in the program directory
// and finds every control. On failure returns false and says which file or
// control is missing; nothing is shown.
bool LoadStationPanels(QString *error);

// Releases the panels (end of the program, or between tests).
void DiscardStationPanels();

// Sensor k's (1..8) block on its chart page: sensors 1 to 4 on page 1,
// 5 to 8 on page 2, in blocks 1 to 4; and its block on the main window.
SensorChartBlock *ChartBlock(int sensor);
SensorSummaryBlock *SummaryBlock(int sensor);

// Shows or hides both of sensor k's no-response indicators, the one in its
// chart page block and the one on the main window.
void SetNoResponseVisible(int sensor, bool visible);

// Writes a text into sensor k's status text line, where link events and
// recording trouble are reported.
void SetSensorStatus(int sensor, const QString &text);

} // namespace tavex
