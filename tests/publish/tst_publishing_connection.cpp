// The connection to the broker as the operator meets it: the Plant
// Publishing panel (Configure menu) with its "Test connection" words and
// its save, user name and password right and wrong, TLS with a
// certificate authority made by the test, no broker and a broker that does
// not answer; the status bar; a broken Publishing.ini; and the end of
// publishing within 2 s whatever the broker does.
#include "app/Publishing.h"
#include "app/RunStatus.h"
#include "panels/Panels.h"
#include "platform/Files.h"
#include "tests/publish/PublishingTests.h"
#include "tests/support/MqttBroker.h"
#include "tests/support/MqttSubscriber.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/StationTestCase.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

using namespace tavex;

namespace {

// What the panel shows while its test runs, and the words it ends with.
QString testConnection(int timeoutMs, bool *returnedAtOnce)
{
    QElapsedTimer clock;
    clock.start();
    CBF_ButtonTestConnection();
    *returnedAtOnce = clock.elapsed() < 1000 && !Panels.publishing.testConnection->isEnabled()
        && Panels.publishing.testResult->text().startsWith(QLatin1String("Connecting to 127.0.0.1:"));
    test::waitFor([] { return Panels.publishing.testConnection->isEnabled(); }, timeoutMs);
    return Panels.publishing.testResult->text();
}

} // namespace

// Each slot runs on the station prepared by the FreshStationTestCase base, and m_popups, which
// records the message boxes shown, comes from that base.
class PublishingConnectionTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    PublishingConnectionTest() : FreshStationTestCase(StationStarted) {}

private slots:
    void outcomesInWords_data()
    {
        // Each row pairs a kind of broker and the credentials the station sends with the panel's
        // final words and the start of the status bar text. Failure statuses end in ", " because
        // only that prefix is compared, so whatever the bar adds after it is not checked.
        QTest::addColumn<QString>("broker");   // plain, password, tls, none, stalled
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("ca");       // right, other, missing or none
        QTest::addColumn<QString>("words");    // %1: host:port
        QTest::addColumn<QString>("status");   // %1: host:port
        QTest::newRow("anonymous") << "plain" << "" << "" << "none" << "Connected to %1." << "Publishing: connected to %1";
        QTest::newRow("right password") << "password" << "station" << "s3cret" << "none" << "Connected to %1."
                                        << "Publishing: connected to %1";
        // The password broker accepts only station/s3cret (set below), so "guess" and the empty
        // pair in the next row are both refused.
        QTest::newRow("wrong password") << "password" << "station" << "guess" << "none" << "Refused: not authorized."
                                        << "Publishing: not connected (refused: not authorized), ";
        QTest::newRow("no user") << "password" << "" << "" << "none" << "Refused: not authorized."
                                 << "Publishing: not connected (refused: not authorized), ";
        QTest::newRow("TLS, the broker's authority") << "tls" << "" << "" << "right" << "Connected to %1."
                                                     << "Publishing: connected to %1";
        QTest::newRow("TLS, another authority") << "tls" << "" << "" << "other" << "TLS certificate not trusted."
                                                << "Publishing: not connected (TLS certificate not trusted), ";
        // This row has no %1 because the path is literal; replace() leaves such texts unchanged.
        QTest::newRow("TLS, no such CA file") << "tls" << "" << "" << "missing" << "CA file /nonexistent/ca.crt cannot be read."
                                              << "Publishing: not connected (CA file /nonexistent/ca.crt cannot be read), ";
        QTest::newRow("no broker") << "none" << "" << "" << "none" << "No broker at %1."
                                   << "Publishing: not connected (no broker at %1), ";
        QTest::newRow("no answer") << "stalled" << "" << "" << "none" << "Time-out: no answer from %1."
                                   << "Publishing: not connected (time-out: no answer from %1), ";
    }

    void outcomesInWords()
    {
        QFETCH(QString, broker);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, ca);
        QFETCH(QString, words);
        QFETCH(QString, status);
        REQUIRE_MQTT_BROKER();
        test::MqttBroker::Options options;
        // Only the password kind makes the broker demand credentials. The user and password
        // columns are only what the station offers.
        if (broker == QLatin1String("password")) {
            options.user = QStringLiteral("station");
            options.password = QStringLiteral("s3cret");
        }
        options.tls = broker == QLatin1String("tls");
        // The broker is built for every row but started only in the last branch. The "none" and
        // "stalled" rows also use ca "none", so its CA files are never asked for there.
        test::MqttBroker mosquitto(options);
        // Held by pointer so that only rows needing them create them; both live until the slot
        // returns.
        std::unique_ptr<test::StalledListener> stalled;
        std::unique_ptr<test::MqttSubscriber> subscriber;
        QString error;
        quint16 port = 0;
        if (broker == QLatin1String("none")) {
            // A local port with nothing listening, so the connection is refused and the panel must
            // say "No broker".
            port = test::closedLocalPort();
        } else if (broker == QLatin1String("stalled")) {
            stalled = std::make_unique<test::StalledListener>();
            port = stalled->port();
            // Port 0 means the listener could not be set up; the row is skipped rather than
            // failed.
            if (port == 0)
                QSKIP("no stalled listener on this system");
        } else {
            QVERIFY2(mosquitto.start(&error), qPrintable(error));
            // The station uses the TLS port in TLS rows, but the subscriber always takes the plain
            // port with the broker's own credentials. Its view therefore does not depend on the CA
            // or password under test.
            port = options.tls ? mosquitto.tlsPort() : mosquitto.port();
            subscriber = std::make_unique<test::MqttSubscriber>(
                test::MqttSubscriber::Options{mosquitto.port(), QStringLiteral("tavex-test-subscriber"), QStringLiteral("#"),
                                              options.user, options.password});
            QVERIFY2(subscriber->start(&error), qPrintable(error));
        }
        // For port 18830, for example, both texts become "...127.0.0.1:18830...".
        const QString address = QStringLiteral("127.0.0.1:%1").arg(port);

        PublishingSettings s = test::testPublishing(port);
        s.user = user;
        s.password = password;
        // right gives the broker's CA, other gives a CA the broker's certificate does not chain
        // to, missing gives an unreadable path, and none gives an empty string.
        s.caFile = ca == QLatin1String("right") ? mosquitto.caFile()
            : ca == QLatin1String("other")      ? mosquitto.otherCaFile()
            : ca == QLatin1String("missing")    ? QStringLiteral("/nonexistent/ca.crt")
                                                : QString();
        Panels.main.confPublishing->trigger();
        QVERIFY(Panels.publishing.panel->isVisible());
        // Fills the open panel's fields from s; the test and the save below act on what the panel
        // shows.
        ShowPublishingSettings(s);

        // The test says in words what happened; the window goes on
        // meanwhile.
        bool returnedAtOnce = false;
        words.replace(QLatin1String("%1"), address);
        status.replace(QLatin1String("%1"), address);
        // 15 s must cover the station's own time-out in the "no answer" row.
        QCOMPARE(testConnection(15000, &returnedAtOnce), words);
        QVERIFY(returnedAtOnce);

        // Saved, publishing goes the same way, and the status bar says so.
        CBF_ButtonSavePublishing();
        QVERIFY(!Panels.publishing.panel->isVisible());
        QCOMPARE(m_popups->messages().last(), QStringLiteral("INFO!|Plant publishing settings saved; publishing has started."));
        // RefreshRunStatus inside the predicate re-reads the bar on every poll. On failure the
        // last text shown is reported.
        QVERIFY2(test::waitFor([&] {
                     RefreshRunStatus();
                     return Panels.main.publishingState->text().startsWith(status);
                 }, 20000),
                 qPrintable(Panels.main.publishingState->text()));
        // Only rows that reached a broker check that the station announced itself online on its
        // status topic.
        if (subscriber && words.startsWith(QLatin1String("Connected"))) {
            QVERIFY(test::waitFor([&] { return !subscriber->messages(test::topic(QStringLiteral("status"))).isEmpty(); }));
            QCOMPARE(subscriber->last(test::topic(QStringLiteral("status"))).payload, QByteArray(R"({"v":1,"online":true})"));
        }
        // Stops publishing so the next row starts without a publisher still running.
        StopPublishing();
    }

    // Publishing ends within 2 s when the broker holds still in the middle
    // of a connection, and when it never answered at all.
    void endsWithinTwoSeconds_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("broker stops answering") << true;
        QTest::newRow("broker never answers") << false;
    }

    void endsWithinTwoSeconds()
    {
        QFETCH(bool, connected);
        REQUIRE_MQTT_BROKER();
        test::MqttBroker broker;
        test::StalledListener stalled;
        QString error;
        // Starts as the stalled listener's port; the connected row replaces it with the real
        // broker's.
        quint16 port = stalled.port();
        if (connected) {
            QVERIFY2(broker.start(&error), qPrintable(error));
            port = broker.port();
        } else if (port == 0) {
            QSKIP("no stalled listener on this system");
        }
        test::publishWith(test::testPublishing(port));
        if (connected) {
            QVERIFY(test::waitUntilConnected());
            // Pausing only after the connection is up leaves the broker silent in the middle of a
            // session. The other row never gets a CONNACK at all.
            broker.pause();
        }
        // Lets the station settle into waiting on the silent peer before the stop is timed.
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        StopPublishing();
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(PublishingStatusText(), QStringLiteral("Publishing: off"));
        broker.resume();
    }

    // A server that takes each connection and closes it at once: the
    // station tries again 1 s, then 2 s, then 4 s later, and so on, never
    // in a tight loop.
    void reconnectsBackOff()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QList<qint64> attempts;
        QElapsedTimer clock;
        clock.start();
        // Drains every pending connection in one signal, recording when each arrived and aborting
        // it at once.
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                attempts << clock.elapsed();
                socket->abort();
                socket->deleteLater();
            }
        });
        test::publishWith(test::testPublishing(server.serverPort()));
        // With back-off, attempts fall near 0, 1, 3 and 7 s, so 8.5 s sees four of them. The 3 to
        // 5 range allows for timing slack at either end.
        QTest::qWait(8500);
        StopPublishing();
        // At about 0, 1, 3 and 7 s.
        QVERIFY2(attempts.size() >= 3 && attempts.size() <= 5, qPrintable(QString::number(attempts.size())));
        for (int i = 1; i < attempts.size(); ++i) {
            const qint64 gap = attempts[i] - attempts[i - 1];
            // Gap i must be at least 1000·2^(i−1) ms minus 300 ms of slack: 700, 1700 and 3700 ms
            // for i = 1, 2 and 3. Only a lower bound is checked, so slower retries still pass.
            QVERIFY2(gap >= (1000 << (i - 1)) - 300, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
        }
        QVERIFY2(PublishingStatusText().startsWith(QLatin1String("Publishing: off")), qPrintable(PublishingStatusText()));
    }

    void brokenFileLeavesPublishingOff()
    {
        // "18x3" is not a number. Stop then Start makes the station read the file again instead of
        // keeping earlier settings.
        QVERIFY(platform::createFile(PublishingFilePath(), "[Broker]\r\nEnabled = 1\r\nHost = broker\r\nPort = 18x3\r\n"));
        StopPublishing();
        StartPublishing();
        RefreshRunStatus();
        QCOMPARE(Panels.main.publishingState->text(),
                 QStringLiteral("Publishing: off (%1: Port must be a whole number)").arg(PublishingFilePath()));
        // No file at all: off, nothing to complain about.
        QVERIFY(QFile::remove(PublishingFilePath()));
        StopPublishing();
        StartPublishing();
        RefreshRunStatus();
        // Compared exactly: a missing file must add no reason in parentheses.
        QCOMPARE(Panels.main.publishingState->text(), QStringLiteral("Publishing: off"));
    }

    void panelChecksSavesForItsOwnerAndShowsWhatIsInForce()
    {
        REQUIRE_MQTT_BROKER();
        test::MqttBroker broker;
        QString error;
        QVERIFY2(broker.start(&error), qPrintable(error));
        const PublishingControls &u = Panels.publishing;
        QVERIFY(Panels.main.menuConfigure->actions().contains(Panels.main.confPublishing));
        // The ampersand marks a keyboard mnemonic and is removed before comparing.
        QCOMPARE(Panels.main.confPublishing->text().remove(QLatin1Char('&')), QStringLiteral("Plant Publishing..."));
        Panels.main.confPublishing->trigger();
        QVERIFY(u.panel->isVisible());
        // Without a file: the defaults, publishing off.
        const PublishingSettings defaults = PublishingSettings::defaults();
        // No Publishing.ini exists yet, so the panel must show PublishingSettings::defaults().
        QCOMPARE(PublishingSettingsFromPanel(), defaults);
        QCOMPARE(u.password->echoMode(), QLineEdit::Password);

        // Switched on without a host: refused, nothing written.
        u.enabled->setChecked(true);
        // Switched on with an empty host, the save is refused with a popup. No file is written and
        // the panel stays open.
        CBF_ButtonSavePublishing();
        QCOMPARE(m_popups->messages().last(), QStringLiteral("ATTENTION!|Host must name the broker."));
        QVERIFY(!platform::fileExists(PublishingFilePath()));
        QVERIFY(u.panel->isVisible());

        u.host->setText(QStringLiteral("127.0.0.1"));
        u.port->setValue(broker.port());
        u.topicPrefix->setText(test::TestPrefix);
        u.user->setText(QStringLiteral("station"));
        u.password->setText(QStringLiteral("not for others"));
        u.outboxMaxMB->setValue(32);
        // Snapshot of the panel before saving; the file and the settings in force must both equal
        // it afterwards.
        const PublishingSettings typed = PublishingSettingsFromPanel();
        CBF_ButtonSavePublishing();
        QVERIFY(!u.panel->isVisible());
        // Every group and other permission bit; the saved file, which holds the password, must
        // have none of them set.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(PublishingFilePath()) & others, QFile::Permissions());
        QCOMPARE(LoadPublishingSettings(PublishingFilePath(), &error), typed);
        QCOMPARE(CurrentPublishingSettings(), typed);
        QVERIFY(test::waitUntilConnected());

        // Opened again after edits that were not saved: what is in force.
        Panels.main.confPublishing->trigger();
        u.host->setText(QStringLiteral("elsewhere"));
        Panels.publishing.panel->close();
        QVERIFY(!u.panel->isVisible());
        Panels.main.confPublishing->trigger();
        QCOMPARE(PublishingSettingsFromPanel(), typed);
        QVERIFY(u.testResult->text().isEmpty());
        Panels.publishing.panel->close();
        StopPublishing();
    }
};

// Builds a main() that creates the application and runs every private slot, each data row in turn.
QTEST_MAIN(PublishingConnectionTest)
#include "tst_publishing_connection.moc"
