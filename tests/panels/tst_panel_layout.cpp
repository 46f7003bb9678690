// Panel layout on the smallest screen the station is made for, 1280x800 at
// 100% scaling: every view fits without cutting a text, the sensor
// configuration panel shows all eight columns, and rows that a rule hides
// give their space back.
#include "app/Station.h"
#include "config/ConfigPanels.h"
#include "panels/Panels.h"
#include "platform/Controls.h"
#include "tests/panels/PanelViews.h"
#include "tests/support/StationTestCase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QtTest>

using namespace tavex;

namespace {

// Must match the screen described in main's JSON; initTestCase fails early if the platform did not
// take that screen.
constexpr QSize SmallestScreen(1280, 800);
// Room for a window manager's title bar and borders around a window.
constexpr QSize Decorations(16, 40);

void settle()
{
    // Handling one layout request can post another, for a parent whose child changed size, so
    // several rounds let a change climb through nested layouts.
    for (int i = 0; i < 3; ++i) {
        // Delivers pending layout requests first, so geometries are up to date before the
        // remaining events are processed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

} // namespace

class PanelLayoutTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    PanelLayoutTest() : FreshStationTestCase(StationStarted) {}

private slots:
    void initTestCase()
    {
        // If the offscreen platform ignored the config file, the sizes below would not be those of
        // the target screen and the layout tests would prove nothing.
        QCOMPARE(QGuiApplication::primaryScreen()->availableSize(), SmallestScreen);
        // At ratio 1.0 widget sizes in logical pixels are screen pixels, so they compare directly
        // with SmallestScreen.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    }

    void fitsWithoutCuttingText_data()
    {
        QTest::addColumn<QString>("view");
        for (const QString &view : test::panelViews())
            QTest::newRow(qPrintable(view)) << view;
    }

    void fitsWithoutCuttingText()
    {
        QFETCH(QString, view);
        QWidget *window = test::showPanelView(view);
        QVERIFY(window);
        settle();
        // For example, a 1264x760 window plus 16x40 makes 1280x800, the largest size that passes.
        const QSize outer = window->size() + Decorations;
        QVERIFY2(outer.width() <= SmallestScreen.width() && outer.height() <= SmallestScreen.height(),
                 qPrintable(QStringLiteral("%1x%2 with decorations").arg(outer.width()).arg(outer.height())));
        // A text is cut when its widget got less room than the text needs.
        for (QWidget *w : test::viewRoot(window)->findChildren<QWidget *>()) {
            // Only labels, buttons and group boxes are checked, the widgets that show a text of
            // their own.
            const bool text = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QGroupBox *>(w);
            if (!text || !w->isVisibleTo(window))
                continue;
            // A width or height below minimumSizeHint counts as a cut text.
            const QSize needed = w->minimumSizeHint();
            QVERIFY2(w->width() >= needed.width() && w->height() >= needed.height(),
                     qPrintable(QStringLiteral("%1: %2x%3 for %4x%5")
                                    .arg(w->objectName())
                                    .arg(w->width())
                                    .arg(w->height())
                                    .arg(needed.width())
                                    .arg(needed.height())));
        }
    }

    void sensorConfigurationShowsAllColumns()
    {
        QWidget *window = test::showPanelView(QStringLiteral("sensor configuration"));
        QVERIFY(window);
        settle();
        auto *area = window->findChild<QScrollArea *>();
        QVERIFY(area);
        for (SensorConfigColumn *column : Panels.sensorConfig.column) {
            // The column's top-left corner is mapped into viewport coordinates and kept at its own
            // size, so the whole column must lie inside the visible viewport without scrolling.
            const QRect inViewport(column->mapTo(area->viewport(), QPoint(0, 0)), column->size());
            QVERIFY2(area->viewport()->rect().contains(inViewport), qPrintable(column->objectName()));
        }
    }

    void hiddenRowsGiveTheirSpaceBack_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("recordMode");
        QTest::addColumn<QStringList>("hidden");
        // -1 means the row sets no record mode; the test changes the mode only for values of 0 or
        // more.
        QTest::newRow("RS-232 hides the TCP/IP rows")
            << "communication set-up, RS-232" << -1 << QStringList{"ipAddress", "portNumber"};
        QTest::newRow("TCP/IP hides the serial rows")
            << "communication set-up, TCP/IP" << -1 << QStringList{"comPort", "baudrate"};
        QTest::newRow("timed recording hides the count")
            << "record mode" << int(RecordModeTimed) << QStringList{"valuesToBeRecorded"};
        QTest::newRow("automatic sending hides interval and count")
            << "record mode" << int(RecordModeAutoSend) << QStringList{"recordTimeInterval", "valuesToBeRecorded"};
    }

    void hiddenRowsGiveTheirSpaceBack()
    {
        QFETCH(QString, view);
        QFETCH(int, recordMode);
        QFETCH(QStringList, hidden);
        QWidget *window = test::showPanelView(view);
        QVERIFY(window);
        if (recordMode >= 0) {
            // The code is set first and ApplyRecordMode is called after it, so the rows it hides
            // follow the new mode before anything is measured.
            Panels.recordMode.mode->setCode(quint16(recordMode));
            ApplyRecordMode();
        }
        settle();
        const int heightByRule = window->height();

        QList<QWidget *> rows;
        for (const QString &name : hidden) {
            auto *control = window->findChild<QWidget *>(name);
            // Each named row must exist and already be hidden by the rule; otherwise showing it
            // would measure nothing.
            QVERIFY2(control && control->isHidden(), qPrintable(name));
            rows << control;
        }
        for (QWidget *control : rows)
            platform::setControlVisible(control, true);
        settle();
        const int heightWithAll = window->height();
        int rowHeights = 0;
        for (QWidget *control : rows)
            rowHeights += control->height();
        // The growth may exceed the summed row heights because layout spacing between rows adds to
        // it; rows of 24 and 24 on a 300 high window need at least 348.
        QVERIFY2(heightWithAll - heightByRule >= rowHeights,
                 qPrintable(QStringLiteral("%1 with the rows, %2 without, rows %3").arg(heightWithAll).arg(heightByRule).arg(rowHeights)));

        for (QWidget *control : rows)
            platform::setControlVisible(control, false);
        settle();
        // Hiding the rows again must restore the baseline exactly, so the window shrinks back and
        // does not keep the space.
        QCOMPARE(window->height(), heightByRule);
    }

    // The small panels open at their natural size: no spare height is
    // spread between their rows, and a button keeps its natural width at
    // the right edge of the fields above it.
    void smallPanelsTakeNoSpareRoom_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fieldAbove");
        // An empty button name means only the size comparison runs for that view.
        QTest::newRow("record mode") << "record mode" << QString() << QString();
        QTest::newRow("communication set-up") << "communication set-up, TCP/IP" << "assign" << "checkGroup";
        QTest::newRow("enter password") << "enter password" << QString() << QString();
        QTest::newRow("change password") << "change password" << "save" << "confirmPassword";
        QTest::newRow("plant publishing") << "plant publishing" << "savePublishing" << "connectionTestGroup";
    }

    void smallPanelsTakeNoSpareRoom()
    {
        QFETCH(QString, view);
        QFETCH(QString, button);
        QFETCH(QString, fieldAbove);
        QWidget *window = test::showPanelView(view);
        QVERIFY(window);
        settle();
        // A window equal to its sizeHint has no spare height spread between its rows.
        QCOMPARE(window->size(), window->sizeHint());
        if (button.isEmpty())
            return;
        auto *b = window->findChild<QAbstractButton *>(button);
        auto *above = window->findChild<QWidget *>(fieldAbove);
        QVERIFY(b && above);
        QCOMPARE(b->width(), b->sizeHint().width());
        // rectInWindow puts both widgets in window coordinates, so right edges of widgets with
        // different parents compare directly.
        QCOMPARE(test::rectInWindow(b).right(), test::rectInWindow(above).right());
    }
};

// A custom main replaces QTEST_MAIN because the platform must be chosen before QApplication
// exists.
int main(int argc, char **argv)
{
    // A virtual screen of the smallest size the panels must fit.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile file(config);
    // Returns 1 before any test runs when the directory or the file cannot be made.
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly))
        return 1;
    // Describes one 1280x800 screen at 96 dpi and device pixel ratio 1, the values initTestCase
    // checks.
    file.write(R"({"screens": [{"name": "smallest", "x": 0, "y": 0, "width": 1280, "height": 800,
                  "logicalDpiX": 96, "logicalDpiY": 96, "dpr": 1}]})");
    file.close();
    // QT_QPA_PLATFORM is read when the application object starts, so it must be set before the
    // QApplication below is built.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    PanelLayoutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_panel_layout.moc"
