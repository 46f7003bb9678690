/*
 * Loads the station's three panel files and binds every control it needs, by object name, into the
 * global Panels structure. LoadStationPanels fixes the order: register the custom widget classes,
 * discard earlier panels, read all files, move the chart pages into the main window, bind, restore
 * style margins and caption buddies, size the sensor configuration panel, then fail if anything is
 * missing. Each file has its own ControlFinder, whose missing() list lets one error message name
 * every absent control. DiscardStationPanels deletes the top-level widgets and resets Panels. The
 * per-sensor lookups at the end return null outside 1 to SensorCount.
 */
#include "panels/Panels.h"

#include "platform/PanelLoader.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScopedPointer>
#include <QScrollArea>
#include <QScrollBar>

namespace tavex {

// Holds the single set of bound controls. It is filled by LoadStationPanels and reset to a default
// StationPanels by DiscardStationPanels.
StationPanels Panels;

namespace {

using platform::ControlFinder;

// Registers a factory under the class name used in the panel files, so the loader can build T for
// that name.
template <class T>
void registerWidget(const char *className)
{
    platform::registerPanelWidget(QLatin1String(className), [](QWidget *parent) { return new T(parent); });
}

// For example, numbered("sensorBlock", 3) gives "sensorBlock3". The names are 1-based, as the
// panels number them.
QString numbered(const char *name, int n) { return QLatin1String(name) + QString::number(n); }

// The panel files leave margins and spacing to the style, but the loader
// fixes a layout's margins while its panel is still a child of the file's
// root widget. A panel, and every group box in it, gets the style's
// margins back; plain containers inside a panel keep theirs, so that what
// they hold lines up with the rest.
void useStyleMargins(QWidget *panel)
{
    // unsetContentsMargins hands the margins back to the style, undoing the loader's fixed values.
    if (QLayout *layout = panel->layout())
        layout->unsetContentsMargins();
    for (QGroupBox *box : panel->findChildren<QGroupBox *>())
        if (QLayout *layout = box->layout())
            layout->unsetContentsMargins();
}

// The loader looks a caption's buddy up by object name in the whole panel
// file, so a name that the repeated blocks of another panel use as well
// may hand the caption a control of that other panel. Such a buddy is
// looked up again within the caption's own panel.
void keepBuddiesInPanel(QWidget *panel)
{
    for (QLabel *label : panel->findChildren<QLabel *>()) {
        QWidget *buddy = label->buddy();
        // Captions without a buddy, or whose buddy already lies inside this panel, are left alone.
        if (!buddy || panel->isAncestorOf(buddy))
            continue;
        const QList<QWidget *> own = panel->findChildren<QWidget *>(buddy->objectName());
        // Exactly one control of that name in this panel becomes the buddy. No match, or several,
        // leaves the caption without a buddy rather than guessing.
        label->setBuddy(own.size() == 1 ? own.constFirst() : nullptr);
    }
}

void preparePanel(QWidget *panel)
{
    // A null panel is skipped here; LoadStationPanels reports missing panels afterwards.
    if (!panel)
        return;
    useStyleMargins(panel);
    keepBuddiesInPanel(panel);
}

void bindMainWindow(ControlFinder &find, QMainWindow *window)
{
    MainWindowControls &m = Panels.main;
    // Every lookup below goes through find, so any name absent from the main panel file ends up in
    // find.missing(), which LoadStationPanels checks.
    m.window = window;
    m.menuBar = window->menuBar();
    m.menuFile = find.find<QMenu>(window, QStringLiteral("menuFile"));
    m.menuConfigure = find.find<QMenu>(window, QStringLiteral("menuConfigure"));
    m.menuPassword = find.find<QMenu>(window, QStringLiteral("menuPassword"));
    m.menuRun = find.find<QMenu>(window, QStringLiteral("menuRun"));
    m.menuPrint = find.find<QMenu>(window, QStringLiteral("menuPrint"));
    m.menuView = find.find<QMenu>(window, QStringLiteral("menuView"));
    // The cast picks the QObject lookup, since actions are QObjects and not widgets.
    const auto action = [&](const char *name) { return find.find<QAction>(static_cast<QObject *>(window), QLatin1String(name)); };
    m.loadConfig = action("actionLoadConfig");
    m.saveConfig = action("actionSaveConfig");
    m.saveStartup = action("actionSaveStartup");
    m.confSensors = action("actionConfSensors");
    m.confProductParameters = action("actionConfProductParameters");
    m.confOutputFiles = action("actionConfOutputFiles");
    m.confRecordMode = action("actionConfRecordMode");
    m.confPublishing = action("actionConfPublishing");
    m.lock = action("actionLock");
    m.enterPassword = action("actionEnterPassword");
    m.changePassword = action("actionChangePassword");
    m.runStart = action("actionRunStart");
    m.runPause = action("actionRunPause");
    m.runContinue = action("actionRunContinue");
    m.runStop = action("actionRunStop");
    m.printConfig = action("actionPrintConfig");
    m.printMonitoring = action("actionPrintMonitoring");
    m.viewPage1 = action("actionViewPage1");
    m.viewPage2 = action("actionViewPage2");
    m.viewHide = action("actionViewHide");
    for (int k = 1; k <= SensorCount; ++k)
        m.summary[k - 1] = find.find<SensorSummaryBlock>(window, numbered("sensorSummary", k));
    m.serialStatus = find.find<QLineEdit>(window, QStringLiteral("serialStatus"));
    // The pacing timer is not in the panel file. Created here with the window as parent, it is
    // deleted together with the window.
    m.pacingTimer = new QTimer(window);
    m.pacingTimer->setObjectName(QStringLiteral("pacingTimer"));
    // Runs after the chart pages have been moved into the central widget, so the pages' group
    // boxes are reset here too; bindChartPage then prepares each page again, which repeats the
    // same settings.
    preparePanel(window->centralWidget());
}

// The status bar's displays sit in a strip of their own in the panel file
// (a status bar holds no layout there) and go into the bar as one widget
// that takes the bar's width.
void bindRunStatus(ControlFinder &find, QWidget *root)
{
    MainWindowControls &m = Panels.main;
    // The status bar belongs to the main window, so it is looked up there and not in the file's
    // root.
    m.statusBar = find.find<QStatusBar>(m.window, QStringLiteral("statusBar"));
    QWidget *strip = find.find<QWidget>(root, QStringLiteral("runStatusStrip"));
    // If either is missing, the four status displays stay unbound, and find has already recorded
    // the missing name.
    if (!m.statusBar || !strip)
        return;
    // Stretch 1 lets the strip take the bar's width. addWidget also reparents the strip out of the
    // file's root, so the strip survives when LoadStationPanels frees that root.
    m.statusBar->addWidget(strip, 1);
    m.runActivity = find.find<platform::StatusText>(strip, QStringLiteral("runActivity"));
    m.sensorsInService = find.find<platform::StatusText>(strip, QStringLiteral("sensorsInService"));
    m.recordingTarget = find.find<platform::StatusText>(strip, QStringLiteral("recordingTarget"));
    m.publishingState = find.find<platform::StatusText>(strip, QStringLiteral("publishingState"));
}

void bindChartPage(ControlFinder &find, int pageIndex, QWidget *page)
{
    // pageIndex is 0 or 1. For 1, the loop below binds sensorBlock5 to sensorBlock8 into block[4]
    // to block[7].
    Panels.charts.page[pageIndex] = page;
    preparePanel(page);
    // The blocks carry their sensor's number: 1 to 4 on page 1, 5 to 8 on
    // page 2.
    for (int k = pageIndex * 4 + 1; k <= pageIndex * 4 + 4; ++k)
        Panels.charts.block[k - 1] = find.find<SensorChartBlock>(page, numbered("sensorBlock", k));
}

void bindConfigPanels(ControlFinder &find, QWidget *root)
{
    SensorConfigControls &s = Panels.sensorConfig;
    // The panel taken here becomes one of the top-level widgets that DiscardStationPanels deletes.
    s.panel = platform::takePanel(root, QStringLiteral("sensorConfigPanel"));
    for (int k = 1; k <= SensorCount; ++k) {
        // Each column that is found is told its sensor number; a missing column stays null and is
        // listed by find.
        s.column[k - 1] = find.find<SensorConfigColumn>(s.panel, numbered("sensorColumn", k));
        if (s.column[k - 1])
            s.column[k - 1]->setSensorNumber(k);
    }
    auto *captions = find.find<SensorConfigCaptions>(s.panel, QStringLiteral("sensorCaptions"));
    // The captions take their buddies from the first column only, and only when both are bound.
    if (captions && s.column[0])
        captions->setBuddies(s.column[0]);

    ProductParameterControls &p = Panels.productParameters;
    p.panel = platform::takePanel(root, QStringLiteral("productParameterPanel"));
    for (int n = 1; n <= ProductParameterCount; ++n) {
        // The names are 1-based, enableParameter1 and parameter1 upwards, and they are stored at n
        // - 1.
        p.enable[n - 1] = find.find<platform::FlagCheckBox>(p.panel, numbered("enableParameter", n));
        p.text[n - 1] = find.find<QLineEdit>(p.panel, numbered("parameter", n));
    }

    OutputFileControls &o = Panels.outputFile;
    o.panel = platform::takePanel(root, QStringLiteral("outputFilePanel"));
    o.saveDataToFile = find.find<platform::FlagCheckBox>(o.panel, QStringLiteral("saveDataToFile"));
    o.outputDirectory = find.find<QLineEdit>(o.panel, QStringLiteral("outputDirectory"));
    o.selectOutputDirectory = find.find<QPushButton>(o.panel, QStringLiteral("selectOutputDirectory"));
    o.fileExtension = find.find<QLineEdit>(o.panel, QStringLiteral("fileExtension"));
    o.filenameManually = find.find<platform::FlagCheckBox>(o.panel, QStringLiteral("filenameManually"));
    o.filenameAutomatically = find.find<platform::FlagCheckBox>(o.panel, QStringLiteral("filenameAutomatically"));
    for (int n = 1; n <= ProductParameterCount; ++n)
        o.enableProductParameter[n - 1] = find.find<platform::FlagCheckBox>(o.panel, numbered("enableProductParameter", n));
    // One save flag for each data column, saveData1 to saveData DataColumnCount, stored at n - 1.
    for (int n = 1; n <= DataColumnCount; ++n)
        o.saveData[n - 1] = find.find<platform::FlagCheckBox>(o.panel, numbered("saveData", n));
    o.productParameterCaption = find.find<QGroupBox>(o.panel, QStringLiteral("productParameterCaption"));
    o.dataColumnsCaption = find.find<QGroupBox>(o.panel, QStringLiteral("dataColumnsCaption"));

    RecordModeControls &r = Panels.recordMode;
    r.panel = platform::takePanel(root, QStringLiteral("recordModePanel"));
    r.mode = find.find<platform::CodeSelector>(r.panel, QStringLiteral("recordMode"));
    r.interval = find.find<platform::WordSpinBox>(r.panel, QStringLiteral("recordTimeInterval"));
    r.valuesToBeRecorded = find.find<platform::WordSpinBox>(r.panel, QStringLiteral("valuesToBeRecorded"));

    CommSetupControls &c = Panels.commSetup;
    c.panel = platform::takePanel(root, QStringLiteral("commSetupPanel"));
    c.sensorLabel = find.find<QLineEdit>(c.panel, QStringLiteral("sensorLabel"));
    c.protocol = find.find<platform::CodeSelector>(c.panel, QStringLiteral("protocol"));
    c.comPort = find.find<platform::WordSpinBox>(c.panel, QStringLiteral("comPort"));
    c.baudrate = find.find<platform::CodeSelector>(c.panel, QStringLiteral("baudrate"));
    c.ipAddress = find.find<QComboBox>(c.panel, QStringLiteral("ipAddress"));
    c.portNumber = find.find<QLineEdit>(c.panel, QStringLiteral("portNumber"));
    c.tryToConnect = find.find<QPushButton>(c.panel, QStringLiteral("tryToConnect"));
    // Found as a CheckReplyField because that class is registered, so the loader builds the field
    // as one.
    c.reply = find.find<CheckReplyField>(c.panel, QStringLiteral("reply"));
    c.assign = find.find<QPushButton>(c.panel, QStringLiteral("assign"));

    PublishingControls &u = Panels.publishing;
    u.panel = platform::takePanel(root, QStringLiteral("publishingPanel"));
    u.enabled = find.find<QCheckBox>(u.panel, QStringLiteral("publishingEnabled"));
    u.host = find.find<QLineEdit>(u.panel, QStringLiteral("brokerHost"));
    u.port = find.find<QSpinBox>(u.panel, QStringLiteral("brokerPort"));
    u.topicPrefix = find.find<QLineEdit>(u.panel, QStringLiteral("topicPrefix"));
    u.clientId = find.find<QLineEdit>(u.panel, QStringLiteral("clientId"));
    u.keepAlive = find.find<QSpinBox>(u.panel, QStringLiteral("keepAlive"));
    u.user = find.find<QLineEdit>(u.panel, QStringLiteral("brokerUser"));
    u.password = find.find<QLineEdit>(u.panel, QStringLiteral("brokerPassword"));
    u.caFile = find.find<QLineEdit>(u.panel, QStringLiteral("caFile"));
    u.selectCaFile = find.find<QPushButton>(u.panel, QStringLiteral("selectCaFile"));
    u.outboxMaxMB = find.find<QSpinBox>(u.panel, QStringLiteral("outboxMaxMB"));
    u.testConnection = find.find<QPushButton>(u.panel, QStringLiteral("testConnection"));
    u.testResult = find.find<QLineEdit>(u.panel, QStringLiteral("testResult"));
    u.save = find.find<QPushButton>(u.panel, QStringLiteral("savePublishing"));
}

// The sensor columns scroll sideways on a narrow screen. The scroll area
// keeps room for its scroll bar below the last row, and the panel opens
// wide enough for all eight columns when the screen has room for them.
void sizeSensorConfigPanel(QWidget *panel)
{
    // Takes the first scroll area anywhere inside the panel; without a scroll area or its content
    // the panel keeps its loaded size.
    auto *area = panel ? panel->findChild<QScrollArea *>() : nullptr;
    if (!area || !area->widget())
        return;
    QWidget *columns = area->widget();
    // The minimum height is the columns' minimum height plus the horizontal bar's height. For
    // example, 300 + 17 gives 317, so the bar never covers the last row.
    area->setMinimumHeight(columns->minimumSizeHint().height() + area->horizontalScrollBar()->sizeHint().height());
    QSize wanted = panel->sizeHint();
    // Widens the hint by the width the columns want beyond what the area offers. For example, a
    // panel hint of 500, columns of 900 and an area of 400 give 1000.
    wanted.rwidth() += columns->sizeHint().width() - area->sizeHint().width();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        wanted = wanted.boundedTo(screen->availableSize());
    panel->resize(wanted.expandedTo(panel->minimumSizeHint()));
}

void bindPasswordPanels(ControlFinder &find, QWidget *root)
{
    EnterPasswordControls &e = Panels.enterPassword;
    e.panel = platform::takePanel(root, QStringLiteral("enterPasswordPanel"));
    e.password = find.find<QLineEdit>(e.panel, QStringLiteral("password"));

    ChangePasswordControls &c = Panels.changePassword;
    c.panel = platform::takePanel(root, QStringLiteral("changePasswordPanel"));
    c.currentPassword = find.find<QLineEdit>(c.panel, QStringLiteral("currentPassword"));
    c.newPassword = find.find<QLineEdit>(c.panel, QStringLiteral("newPassword"));
    c.confirmPassword = find.find<QLineEdit>(c.panel, QStringLiteral("confirmPassword"));
    c.enableProtection = find.find<QCheckBox>(c.panel, QStringLiteral("enableProtection"));
    c.save = find.find<QPushButton>(c.panel, QStringLiteral("save"));
}

} // namespace

// Must run before any panel file is loaded, because the loader builds these classes by the names
// given here.
void RegisterPanelWidgets()
{
    registerWidget<SensorChartBlock>("tavex::SensorChartBlock");
    registerWidget<SensorSummaryBlock>("tavex::SensorSummaryBlock");
    registerWidget<SensorConfigColumn>("tavex::SensorConfigColumn");
    registerWidget<SensorConfigCaptions>("tavex::SensorConfigCaptions");
    registerWidget<CheckReplyField>("tavex::CheckReplyField");
    registerWidget<platform::NumericField>("tavex::platform::NumericField");
    registerWidget<platform::FlagCheckBox>("tavex::platform::FlagCheckBox");
    registerWidget<platform::CodeSelector>("tavex::platform::CodeSelector");
    registerWidget<platform::WordSpinBox>("tavex::platform::WordSpinBox");
    registerWidget<platform::StatusText>("tavex::platform::StatusText");
}

bool LoadStationPanels(QString *error)
{
    // Registration comes first, and discarding comes before reading, so a repeated load deletes
    // the previous panels before anything new is bound.
    RegisterPanelWidgets();
    DiscardStationPanels();

    // All three files are read before anything is bound, so that a missing
    // file is reported before any panel exists.
    QScopedPointer<QWidget> mainRoot(platform::loadPanelFile(QLatin1String(MainPanelFile), error));
    // On any early return the scoped pointers free every root already read.
    if (!mainRoot)
        return false;
    QScopedPointer<QWidget> configRoot(platform::loadPanelFile(QLatin1String(ConfigPanelFile), error));
    if (!configRoot)
        return false;
    QScopedPointer<QWidget> passwordRoot(platform::loadPanelFile(QLatin1String(PasswordPanelFile), error));
    if (!passwordRoot)
        return false;

    ControlFinder mainFind{QString::fromLatin1(MainPanelFile)};
    // qobject_cast gives null when the panel found is not a QMainWindow, and that case is rejected
    // below.
    auto *window = qobject_cast<QMainWindow *>(platform::takePanel(mainRoot.data(), QStringLiteral("mainWindow")));
    // Only direct children of the file's root count as chart pages.
    QWidget *page1 = mainRoot->findChild<QWidget *>(QStringLiteral("chartPage1"), Qt::FindDirectChildrenOnly);
    QWidget *page2 = mainRoot->findChild<QWidget *>(QStringLiteral("chartPage2"), Qt::FindDirectChildrenOnly);
    if (!window || !page1 || !page2) {
        // Nothing owns the taken window yet, so it is deleted here. Any page still under mainRoot
        // goes with it.
        delete window;
        *error = QStringLiteral("%1: the main window or a chart page is missing").arg(QLatin1String(MainPanelFile));
        return false;
    }
    // The chart pages are children of the main window and cover its own
    // controls while shown.
    page1->setParent(window->centralWidget());
    page2->setParent(window->centralWidget());
    bindMainWindow(mainFind, window);
    // Must follow bindMainWindow, which sets m.window, where the status bar is looked up.
    bindRunStatus(mainFind, mainRoot.data());
    bindChartPage(mainFind, 0, page1);
    bindChartPage(mainFind, 1, page2);

    ControlFinder configFind{QString::fromLatin1(ConfigPanelFile)};
    bindConfigPanels(configFind, configRoot.data());
    ControlFinder passwordFind{QString::fromLatin1(PasswordPanelFile)};
    bindPasswordPanels(passwordFind, passwordRoot.data());
    // preparePanel skips null panels; null panels are reported below.
    for (QWidget *panel : {Panels.sensorConfig.panel, Panels.productParameters.panel, Panels.outputFile.panel,
                           Panels.recordMode.panel, Panels.commSetup.panel, Panels.publishing.panel,
                           Panels.enterPassword.panel, Panels.changePassword.panel})
        preparePanel(panel);
    // Comes after preparePanel, so its size hints already include the style margins.
    sizeSensorConfigPanel(Panels.sensorConfig.panel);

    const QStringList missing = mainFind.missing() + configFind.missing() + passwordFind.missing();
    const QWidget *panels[] = {Panels.sensorConfig.panel, Panels.productParameters.panel, Panels.outputFile.panel,
                               Panels.recordMode.panel, Panels.commSetup.panel, Panels.publishing.panel,
                               Panels.enterPassword.panel, Panels.changePassword.panel};
    // Fails on either case: named controls not found, or a pop-up panel that is null.
    if (!missing.isEmpty() || std::find(std::begin(panels), std::end(panels), nullptr) != std::end(panels)) {
        *error = missing.isEmpty() ? QStringLiteral("a pop-up panel is missing")
                                   : QStringLiteral("missing controls:\n  ") + missing.join(QStringLiteral("\n  "));
        // Deletes the partly bound window and panels, so a failed load leaves Panels reset and
        // nothing bound.
        DiscardStationPanels();
        return false;
    }
    return true;
}

void DiscardStationPanels()
{
    // The chart pages, the status strip, the summary blocks and the pacing timer are not listed,
    // because they belong to the main window and are deleted with it.
    QWidget *owned[] = {Panels.main.window, Panels.sensorConfig.panel, Panels.productParameters.panel,
                        Panels.outputFile.panel, Panels.recordMode.panel, Panels.commSetup.panel,
                        Panels.publishing.panel, Panels.enterPassword.panel, Panels.changePassword.panel};
    for (QWidget *w : owned)
        delete w;
    // Resets every field, so no pointer in Panels still refers to a deleted widget.
    Panels = StationPanels();
}

SensorChartBlock *ChartBlock(int sensor)
{
    // Sensor numbers are 1-based. Anything outside 1 to SensorCount gives null, and an unbound
    // block is null as well.
    return sensor >= 1 && sensor <= SensorCount ? Panels.charts.block[sensor - 1] : nullptr;
}

SensorSummaryBlock *SummaryBlock(int sensor)
{
    return sensor >= 1 && sensor <= SensorCount ? Panels.main.summary[sensor - 1] : nullptr;
}

void SetNoResponseVisible(int sensor, bool visible)
{
    // Each display is changed only when it is bound; the chart block and the summary block are set
    // independently.
    if (SensorChartBlock *block = ChartBlock(sensor))
        block->noResponse->setVisible(visible);
    if (SensorSummaryBlock *summary = SummaryBlock(sensor))
        summary->noResponse->setVisible(visible);
}

void SetSensorStatus(int sensor, const QString &text)
{
    // Only the chart block has a status field; the summary block is left as it is.
    if (SensorChartBlock *block = ChartBlock(sensor))
        block->status->setText(text);
}

} // namespace tavex
