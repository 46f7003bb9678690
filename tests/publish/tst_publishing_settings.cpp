// Publishing.ini: what a hand-written file gives, the defaults, the values
// that leave publishing off with a reason, and the file as the station
// writes it (owner-only, read back the same).
#include "platform/Files.h"
#include "publish/PublishingSettings.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavex;

class PublishingSettingsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init before every test function, but m_dir is created once with the test
    // object, so every test that writes Publishing.ini writes to the same path.
    void init() { QVERIFY(m_dir.isValid()); }

    void handWrittenFile_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Every value of the first row is in double quotes, lines end in CR LF, and the quote
        // inside the password is escaped as \".
        const QByteArray quoted = "[Broker]\r\nEnabled = \"1\"\r\nHost = \"broker.plant\"\r\nPort = \"8883\"\r\n"
                                  "Topic Prefix = \"plant/line 4\"\r\nClient Id = \"line4-station\"\r\n"
                                  "Keep Alive = \"20\"\r\nUser = \"station\"\r\nPassword = \"s3cr\\\"et\"\r\n"
                                  "CA File = \"/etc/plant/ca.crt\"\r\n\r\n[Outbox]\r\nMax MB = \"64\"\r\n";
        // The bare row is built from the quoted row. Line ends become LF and \" becomes a plain
        // quote, which leaves Password = "s3cr"et". The loop then strips the quotes around each
        // listed value, and the last replace turns "s3cr"et" into s3cr"et, so the password keeps
        // an unescaped inner quote.
        QByteArray bare = quoted;
        bare.replace("\r\n", "\n").replace("\\\"", "\"");
        for (const char *key : {"1", "broker.plant", "8883", "plant/line 4", "line4-station", "20", "station",
                                "/etc/plant/ca.crt", "64"})
            bare.replace(QByteArray("\"") + key + "\"", key);
        bare.replace("\"s3cr\"et\"", "s3cr\"et");
        QTest::newRow("quoted values, CR LF") << quoted;
        QTest::newRow("bare values, LF") << bare;
        // The third row mixes key and section case and puts blanks around = and around values. It
        // also has a blank before a section header and a ; comment line. All three rows must parse
        // to the same settings.
        QTest::newRow("keys in other case, blanks, comments")
            << QByteArray("; the plant's broker\n [broker]\n  enabled=1\nHOST =  broker.plant \nport= 8883\n"
                          "topic prefix = plant/line 4\nclient id = line4-station\nkeep alive = 20\n"
                          "user = station\npassword = s3cr\"et\nca file = /etc/plant/ca.crt\n[OUTBOX]\nmax mb = 64\n");
    }

    void handWrittenFile()
    {
        QFETCH(QByteArray, text);
        QString error;
        // The text is parsed from memory, so this test writes no file. error must stay empty when
        // every value is usable.
        const PublishingSettings s = ParsePublishingSettings(text, &error);
        QCOMPARE(error, QString());
        QVERIFY(s.enabled);
        QCOMPARE(s.host, QStringLiteral("broker.plant"));
        QCOMPARE(s.port, 8883);
        QCOMPARE(s.topicPrefix, QStringLiteral("plant/line 4"));
        QCOMPARE(s.clientId, QStringLiteral("line4-station"));
        QCOMPARE(s.keepAlive, 20);
        QCOMPARE(s.user, QStringLiteral("station"));
        QCOMPARE(s.password, QStringLiteral("s3cr\"et"));
        QCOMPARE(s.caFile, QStringLiteral("/etc/plant/ca.crt"));
        QCOMPARE(s.outboxMaxMB, 64);
    }

    // QtTest calls slots in declaration order, so this runs before any test that creates
    // Publishing.ini in the shared m_dir, and the file is still missing here.
    void defaults()
    {
        // A missing file: publishing off, no complaint.
        QString error = QStringLiteral("x");
        // error starts as "x", so the comparison below proves that loading a missing file clears
        // it rather than leaving it as it was.
        PublishingSettings s = LoadPublishingSettings(m_dir.filePath(QStringLiteral("Publishing.ini")), &error);
        QCOMPARE(error, QString());
        QVERIFY(!s.enabled);
        // Items left out take their defaults.
        s = ParsePublishingSettings("[Broker]\nEnabled = 1\nHost = 10.0.0.5\n", &error);
        QCOMPARE(error, QString());
        QVERIFY(s.enabled);
        // Only Enabled and Host were given, so Port, Keep Alive, Max MB, User, Password and CA
        // File must come out at the values checked here.
        QCOMPARE(s.port, 1883);
        QCOMPARE(s.keepAlive, 10);
        QCOMPARE(s.outboxMaxMB, 256);
        QVERIFY(s.user.isEmpty() && s.password.isEmpty() && s.caFile.isEmpty());
        // Named after the machine, the same at every start.
        const QString host = QSysInfo::machineHostName();
        // The prefix and client id are compared only when the machine name is non-empty and has no
        // '/' or space. For any other name the test makes no claim about them.
        if (!host.isEmpty() && !host.contains(QLatin1Char('/')) && !host.contains(QLatin1Char(' '))) {
            QCOMPARE(s.topicPrefix, QStringLiteral("tavex/") + host);
            QCOMPARE(s.clientId, QStringLiteral("tavex-") + host);
        }
        // Two calls must compare equal, so defaults() must draw nothing random or time-dependent.
        QCOMPARE(PublishingSettings::defaults(), PublishingSettings::defaults());
    }

    void unusableValuesLeavePublishingOff_data()
    {
        // broker holds the lines written after a [Broker] header that the test adds itself. reason
        // is the text expected after the path and ": ".
        QTest::addColumn<QByteArray>("broker");
        QTest::addColumn<QString>("reason");
        QTest::newRow("port not a number") << QByteArray("Enabled = 1\nHost = b\nPort = 18x3") << "Port must be a whole number";
        QTest::newRow("port too large") << QByteArray("Enabled = 1\nHost = b\nPort = 70000") << "Port must be a number from 1 to 65535";
        QTest::newRow("enabled 2") << QByteArray("Enabled = 2\nHost = b") << "Enabled must be 0 or 1";
        QTest::newRow("no host") << QByteArray("Enabled = 1\nHost = \"\"") << "Host must name the broker";
        QTest::newRow("wildcard in the prefix") << QByteArray("Enabled = 1\nHost = b\nTopic Prefix = plant/#") << "Topic Prefix must not hold + or #";
        QTest::newRow("prefix ends in /") << QByteArray("Enabled = 1\nHost = b\nTopic Prefix = plant/") << "Topic Prefix must not end in /";
        QTest::newRow("keep alive too short") << QByteArray("Enabled = 1\nHost = b\nKeep Alive = 1") << "Keep Alive must be a number of seconds from 5 to 65535";
        QTest::newRow("password without user") << QByteArray("Enabled = 1\nHost = b\nPassword = x") << "a Password needs a User";
        // This row opens its own [Outbox] section after the broker lines, so Max MB is read from
        // there.
        QTest::newRow("outbox of 0 MB") << QByteArray("Enabled = 1\nHost = b\n[Outbox]\nMax MB = 0") << "Max MB must be a number from 1 to 1048576";
    }

    void unusableValuesLeavePublishingOff()
    {
        QFETCH(QByteArray, broker);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath(QStringLiteral("Publishing.ini"));
        // The text goes to a real file so that LoadPublishingSettings, not only the parser, builds
        // the message with the path in front.
        QVERIFY(tavex::platform::createFile(path, "[Broker]\n" + broker + "\n"));
        QString error;
        const PublishingSettings s = LoadPublishingSettings(path, &error);
        QVERIFY(!s.enabled);
        // The message is the path, ": " and the row's reason. Only the "no host" row lacks "Host =
        // b", so every other row also checks that Host survives a rejected file.
        QCOMPARE(error, path + QStringLiteral(": ") + reason);
        // The rest is read as the file has it, for the panel to show.
        if (broker.contains("Host = b"))
            QCOMPARE(s.host, QStringLiteral("b"));
    }

    void unreadableFileLeavesPublishingOff()
    {
        const QString path = m_dir.filePath(QStringLiteral("Publishing.ini"));
        // One comment line makes the file over 2 MiB. Its settings would be usable, yet loading
        // must fail with "cannot be read:" and leave publishing off.
        QVERIFY(tavex::platform::createFile(path, "[Broker]\nEnabled = 1\nHost = b\n; " + QByteArray(2 * 1024 * 1024, 'x')));
        QString error;
        const PublishingSettings s = LoadPublishingSettings(path, &error);
        QVERIFY(!s.enabled);
        QVERIFY2(error.startsWith(path + QStringLiteral(" cannot be read: ")), qPrintable(error));
    }

    void savedFileIsOwnerOnlyAndReadsBack()
    {
        const QString path = m_dir.filePath(QStringLiteral("Publishing.ini"));
        // An older file others could read.
        QVERIFY(tavex::platform::createFile(path, "[Broker]\n"));
        // Starting from a file that group and others can read shows that saving narrows the
        // permissions of an existing file, not only of a new one.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

        PublishingSettings s = PublishingSettings::defaults();
        s.enabled = true;
        s.host = QStringLiteral("broker.plant");
        s.port = 8883;
        // The prefix holds a non-ASCII letter and the password holds quotes and a backslash, so
        // the read-back covers both encoding and escaping.
        s.topicPrefix = QStringLiteral("plant/Linie Ä");
        s.user = QStringLiteral("station");
        s.password = QStringLiteral("a \"quoted\" \\ secret");
        s.caFile = QStringLiteral("/etc/plant/ca.crt");
        s.outboxMaxMB = 1000;
        QString error;
        QVERIFY2(SavePublishingSettings(path, s, &error), qPrintable(error));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        // No group or other bit may remain set. Only owner bits are allowed.
        QCOMPARE(QFile::permissions(path) & others, QFile::Permissions());

        const QByteArray text = tavex::test::fileContent(path);
        // Strings are written in quotes and numbers bare, with CR LF line ends.
        QVERIFY(text.startsWith("[Broker]\r\nEnabled = 1\r\nHost = \"broker.plant\"\r\nPort = 8883\r\n"));
        QVERIFY(text.contains("\r\n[Outbox]\r\nMax MB = 1000\r\n"));
        // The file read back must equal s field for field, including the fields left at their
        // defaults.
        QCOMPARE(LoadPublishingSettings(path, &error), s);
        QCOMPARE(error, QString());

        // A directory that cannot take the file: the reason, and no file.
        QVERIFY(!SavePublishingSettings(m_dir.filePath(QStringLiteral("gone/Publishing.ini")), s, &error));
        // The gone subdirectory does not exist, so saving must return false and give a reason.
        QVERIFY2(error.contains(QStringLiteral("could not be saved")), qPrintable(error));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(PublishingSettingsTest)
#include "tst_publishing_settings.moc"
