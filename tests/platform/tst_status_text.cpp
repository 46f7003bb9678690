// The status bar's text display: a long text is shortened in the middle
// and offered whole as a tool tip instead of widening the window.
#include "platform/StatusText.h"

#include <QHBoxLayout>
#include <QtTest>

using namespace tavex::platform;

class StatusTextTest : public QObject
{
    Q_OBJECT

private slots:
    // At width 0 the display is given its own size hint. Its width covers the whole text, so even
    // the long path is not shortened there.
    void shortensOnlyWhatDoesNotFit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width"); // 0: the display's size hint
        QTest::addColumn<bool>("elided");
        const QString path = QStringLiteral("Recording files: /data/recordings/line 1/shift 2/product A17");
        QTest::newRow("short text, wide display") << QStringLiteral("Idle") << 300 << false;
        QTest::newRow("short text at its size hint") << QStringLiteral("Sensors in service: 6 of 6") << 0 << false;
        QTest::newRow("long text at its size hint") << path << 0 << false;
        QTest::newRow("long text, wide display") << path << 1200 << false;
        QTest::newRow("long text, narrow display") << path << 120 << true;
    }

    void shortensOnlyWhatDoesNotFit()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(bool, elided);
        StatusText display;
        display.setText(text);
        // The height is always the size hint's height; only the width decides whether the text
        // must be shortened.
        display.resize(width > 0 ? width : display.sizeHint().width(), display.sizeHint().height());
        display.show();
        // Elision depends on the real widget width, which is only settled once the window is
        // exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&display));
        QCOMPARE(display.text(), text);
        QCOMPARE(display.isElided(), elided);
        if (elided) {
            // U+2026 is the horizontal ellipsis. The shown text is printed if the check fails.
            QVERIFY2(display.shownText().contains(QChar(0x2026)), qPrintable(display.shownText()));
            // The shortened text must fit the contents rectangle, which excludes the margins, not
            // only the widget's full width.
            QVERIFY(display.fontMetrics().horizontalAdvance(display.shownText()) <= display.contentsRect().width());
        } else {
            QCOMPARE(display.shownText(), text);
        }
        // The tool tip carries the whole text only while it is shortened, and is empty otherwise.
        QCOMPARE(display.toolTip(), elided ? text : QString());
        // The accessible name is always the full text, whatever is drawn.
        QCOMPARE(display.accessibleName(), text);
    }

    // A long text asks for room but never forces it: the window around the
    // display keeps a width that fits the screen.
    void longTextDoesNotWidenTheWindow()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *display = new StatusText(&window);
        layout->addWidget(display);
        // This is measured while the display is empty, giving the baseline the long text must not
        // change.
        const int narrowest = window.minimumSizeHint().width();
        display->setText(QString(400, QLatin1Char('x')));
        QVERIFY(display->sizeHint().width() > 1000);
        // The display's size hint grows past 1000 px, yet the window's minimum size hint stays at
        // the empty baseline.
        QCOMPARE(window.minimumSizeHint().width(), narrowest);

        // 100 px more than the narrowest width is far below the 1000+ px the text asks for, so it
        // must be shown shortened.
        window.resize(narrowest + 100, 40);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(display->isElided());
        QCOMPARE(display->toolTip(), display->text());
        // A short text clears both the elision and the tool tip without any resize.
        display->setText(QStringLiteral("Idle"));
        QVERIFY(!display->isElided());
        QCOMPARE(display->toolTip(), QString());
    }
};

QTEST_MAIN(StatusTextTest)
#include "tst_status_text.moc"
