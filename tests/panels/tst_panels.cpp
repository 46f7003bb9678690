// The panel record: the ten panels and their controls, found by object name
// in the three panel files beside the program.
#include "panels/Panels.h"
#include "tests/support/StationTestCase.h"

#include <QApplication>
#include <QFile>
#include <QXmlStreamReader>
#include <QtTest>

using namespace tavex;

class PanelsTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    PanelsTest() : FreshStationTestCase(DirectoryOnly) {}

private slots:
    void sensorBlocksByPage()
    {
        QString error;
        QVERIFY2(LoadStationPanels(&error), qPrintable(error));
        // Sensors 1 to 4 on chart page 1, 5 to 8 on chart page 2, and a
        // summary block each on the main window.
        for (int k = 1; k <= SensorCount; ++k) {
            QVERIFY(Panels.charts.page[k <= 4 ? 0 : 1]->isAncestorOf(ChartBlock(k)));
            QVERIFY(Panels.main.window->isAncestorOf(SummaryBlock(k)));
        }
        QVERIFY(!ChartBlock(0) && !ChartBlock(9) && !SummaryBlock(9));
    }

    void missingPanelFileFailsBeforeShowingAnything_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("main") << "TavexMonitoringV48.uir";
        QTest::newRow("configuration") << "TavexMonitoringConfV48.uir";
        QTest::newRow("password") << "TavexMonitoringPWCtrlV48.uir";
    }

    void missingPanelFileFailsBeforeShowingAnything()
    {
        QFETCH(QString, file);
        QVERIFY(QFile::remove(m_dir->filePath(file)));
        QString error;
        QVERIFY(!LoadStationPanels(&error));
        QVERIFY2(error.contains(file), qPrintable(error));
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    }

    void brokenPanelFileNamesTheMissingControl()
    {
        const QString path = m_dir->filePath(QStringLiteral("TavexMonitoringConfV48.uir"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray xml = f.readAll();
        f.close();
        xml.replace("name=\"portNumber\"", "name=\"portNumberRenamed\"");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(xml);
        f.close();
        QString error;
        QVERIFY(!LoadStationPanels(&error));
        QVERIFY2(error.contains(QStringLiteral("\"portNumber\"")), qPrintable(error));
    }

    // Qt Designer renames an object whose name is taken when it saves a
    // file, which would lose the names the station looks its controls up
    // by; every name in a panel file is therefore used once.
    void panelFileNamesAreUnique_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("main") << "TavexMonitoringV48.uir";
        QTest::newRow("configuration") << "TavexMonitoringConfV48.uir";
        QTest::newRow("password") << "TavexMonitoringPWCtrlV48.uir";
    }

    void panelFileNamesAreUnique()
    {
        QFETCH(QString, file);
        QFile f(m_dir->filePath(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        QStringList names, twice;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString element = xml.name().toString();
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            if (name.isEmpty()
                || !QStringList{"widget", "layout", "spacer", "action", "actiongroup"}.contains(element))
                continue;
            if (names.contains(name))
                twice << name;
            names << name;
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(names.size() > 3);
        QVERIFY2(twice.isEmpty(), qPrintable(twice.join(QStringLiteral(", "))));
    }
};

QTEST_MAIN(PanelsTest)
#include "tst_panels.moc"
