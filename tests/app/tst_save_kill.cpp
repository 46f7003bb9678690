// A save cut short leaves the old or the new file: a child process saves
// the configuration file, the start-up file, the password file and the
// recent address list through the station's own routines in a loop, and is
// killed with SIGKILL at a few hundred random moments spread over its save
// cycle. After every kill each file must hold exactly its old or its new
// content (the one the last finished save wrote, unless the kill fell
// inside its save), and nothing may pile up beside them: a save cut short
// may leave its ".<name>.saving" file, until the next save of that file.
//
// The moments come from a seed that the test prints; TAVEX_SAVE_KILL_SEED
// repeats a run, TAVEX_SAVE_KILLS sets the number of kills.
#include "SaveCycleContents.h"

#include "app/PasswordFile.h"
#include "config/FileMenu.h"
#include "config/IpAddressList.h"
#include "platform/Files.h"
#include "tests/support/StationTestCase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <csignal>

using namespace tavex;
using namespace tavex::test::savecycle;

namespace {

constexpr int DefaultKills = 300;

qint64 environmentNumber(const char *name, qint64 fallback)
{
    bool ok = false;
    const qint64 value = qEnvironmentVariable(name).toLongLong(&ok);
    return ok ? value : fallback;
}

// The last progress line of each file in one life of the child.
struct LastEvent {
    char event = 0;    // 0 none, 'b' begun, 'e' ended
    int which = -1;    // the content being saved
    int lastEnded = -1; // the content of the last save that ended, -1 none
};

std::array<LastEvent, FileCount> readProgress(const QString &path)
{
    std::array<LastEvent, FileCount> last{};
    for (const QByteArray &line : test::fileContent(path).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 3)
            continue;
        LastEvent &e = last[size_t(f[1].toInt())];
        e.event = f[0].at(0);
        e.which = f[2].toInt();
        if (e.event == 'e')
            e.lastEnded = e.which;
    }
    return last;
}

} // namespace

class TestSaveKill : public tavex::test::StationTestCase
{
    Q_OBJECT

private slots:
    void everyFileHoldsItsOldOrItsNewContent()
    {
        const quint64 seed = quint64(environmentNumber("TAVEX_SAVE_KILL_SEED", qint64(QRandomGenerator::system()->generate())));
        const int kills = int(environmentNumber("TAVEX_SAVE_KILLS", DefaultKills));
        qInfo("seed %llu (TAVEX_SAVE_KILL_SEED=%llu repeats the kill moments), %d kills",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), kills);
        QRandomGenerator random(quint32(seed ^ (seed >> 32)));

        QTemporaryDir work;
        const QString station = work.filePath(QStringLiteral("station"));
        const QString progress = work.filePath(QStringLiteral("progress"));
        QVERIFY(QDir().mkpath(station));

        // The two contents of each file, made by the station's own save
        // routines here (the configuration) or its file formats.
        std::array<QByteArray, 2> configBytes;
        std::array<QByteArray, 2> addressBytes;
        for (int which : {0, 1}) {
            test::applyConfiguration(configuration(which));
            const QString reference = work.filePath(QStringLiteral("reference.cfg"));
            QVERIFY(SaveConfigFile(reference));
            configBytes[size_t(which)] = test::fileContent(reference);
            addressBytes[size_t(which)] = FormatIpAddressRecords(addresses(which));
        }
        QVERIFY(configBytes[0] != configBytes[1]);
        const auto passwordFile = [](int which, quint32 fillerSeed) {
            return ComposePasswordFile(password(which), protectionOn(which) ? StateOn : StateOff, fillerSeed);
        };

        // Every file starts at its old content.
        std::array<int, FileCount> state{};
        const auto path = [&](int file) { return QDir(station).filePath(fileName(file)); };
        QVERIFY(platform::createFile(path(ConfigFile), configBytes[0]));
        QVERIFY(platform::createFile(path(StartupFile), configBytes[0]));
        QVERIFY(platform::createFile(path(PasswordFile), passwordFile(0, 0)));
        QVERIFY(platform::createFile(path(AddressFile), addressBytes[0]));

        // How long one save cycle takes: a first life without a kill.
        double cycleMs = 0;
        std::array<int, FileCount> killedInside{};
        std::array<bool, FileCount> lastSaveCut{};
        QStringList strays;
        int leftBehind = 0;
        for (int life = 0; life <= kills; ++life) {
            QVERIFY(platform::createFile(progress, QByteArray()));
            QString next;
            for (int f = 0; f < FileCount; ++f)
                next += QString::number(1 - state[size_t(f)]);
            QProcess child;
            child.setProgram(test::binDirectory() + QStringLiteral("/save_cycle"));
            child.setArguments({station, progress, next});
            child.setStandardErrorFile(work.filePath(QStringLiteral("child.log")), QIODevice::Append);
            QElapsedTimer lifetime;
            lifetime.start();
            child.start();
            QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));
            QVERIFY2(child.waitForReadyRead(60000) && child.readAll().startsWith("ready"), "the child did not start");
            if (life == 0) {
                QThread::msleep(2000);
                int cycles = 0;
                for (const QByteArray &line : test::fileContent(progress).split('\n'))
                    cycles += line.startsWith("e 3") ? 1 : 0;
                QVERIFY2(cycles > 0, "the child saved nothing in 2 s");
                cycleMs = 2000.0 / cycles;
                qInfo("one save cycle of the four files: %.2f ms", cycleMs);
            } else {
                // Anywhere in the next two cycles.
                QThread::usleep(quint64(random.bounded(2.0 * cycleMs * 1000.0)));
            }
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            // The seconds clock the password file's filler is drawn from
            // counts from the child's start.
            const quint32 lastFillerSeed = quint32(std::ceil(lifetime.elapsed() / 1000.0)) + 1;

            const std::array<LastEvent, FileCount> last = readProgress(progress);
            for (int f = 0; f < FileCount; ++f) {
                const LastEvent &e = last[size_t(f)];
                // What the file may hold: the content of the last save that
                // ended (or what it held before this life), and the one
                // being saved when the kill came.
                const int old = e.lastEnded >= 0 ? e.lastEnded : state[size_t(f)];
                QList<int> allowed{old};
                if (e.lastEnded >= 0)
                    lastSaveCut[size_t(f)] = false;
                if (e.event == 'b') {
                    allowed << e.which;
                    ++killedInside[size_t(f)];
                    lastSaveCut[size_t(f)] = true;
                }
                const QByteArray actual = test::fileContent(path(f));
                int found = -1;
                for (int which : allowed) {
                    if (f == PasswordFile) {
                        for (quint32 s = 0; s <= lastFillerSeed && found < 0; ++s)
                            if (actual == passwordFile(which, s))
                                found = which;
                    } else if (actual == (f == AddressFile ? addressBytes : configBytes)[size_t(which)]) {
                        found = which;
                    }
                }
                QVERIFY2(found >= 0, qPrintable(QStringLiteral("seed %1, kill %2: %3 (%4 bytes) is neither its old "
                                                               "nor its new content (last progress: %5 %6)")
                                                    .arg(seed).arg(life).arg(fileName(f)).arg(actual.size())
                                                    .arg(QLatin1Char(e.event ? e.event : '-')).arg(e.which)));
                state[size_t(f)] = found;
            }
            for (const QString &name : QDir(station).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
                bool known = false;
                for (int f = 0; f < FileCount; ++f) {
                    known = known || name == fileName(f);
                    if (name == QLatin1Char('.') + fileName(f) + QStringLiteral(".saving") && lastSaveCut[size_t(f)]) {
                        known = true;
                        ++leftBehind;
                    }
                }
                if (!known) {
                    strays << QStringLiteral("kill %1: %2").arg(life).arg(name);
                    QFile::remove(QDir(station).filePath(name));
                }
            }
        }
        qInfo("kills inside each save: %s %d, %s %d, %s %d, %s %d; a saving file was left behind after %d kills",
              qPrintable(fileName(0)), killedInside[0], qPrintable(fileName(1)), killedInside[1],
              qPrintable(fileName(2)), killedInside[2], qPrintable(fileName(3)), killedInside[3], leftBehind);
        QVERIFY2(strays.isEmpty(), qPrintable(QStringLiteral("files left beside the saved ones:\n") + strays.join('\n')));
        // Otherwise the test would have proved nothing for that file.
        for (int f = 0; f < FileCount; ++f)
            QVERIFY2(killedInside[size_t(f)] > 0, qPrintable(QStringLiteral("no kill fell inside a save of ") + fileName(f)));
    }
};

QTEST_MAIN(TestSaveKill)
#include "tst_save_kill.moc"
