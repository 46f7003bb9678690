// tavex-soak: the station through every record mode on eight faulty
// sensors, then every recording file checked (SoakDriver.h, SoakCheck.h).
//
//   tavex-soak [--minutes M] [--seed N] [--dir DIR] [--faults F+F+...|none]
//              [--no-full-disk]
//   tavex-soak --check DIR      checks a soak directory again
//
// --faults and --no-full-disk narrow the soak down, to look at one fault
// at a time (or at the station without faults).
//
// The recordings go to a small tmpfs mounted for the soak in a mount
// namespace of its own (it goes with the process); that needs root.
// Exit codes: 0 passed, 1 failed, 2 bad command line, 3 hang, 77 no tmpfs
// could be mounted (skipped).
#include "SoakCheck.h"
#include "SoakDriver.h"
#include "SoakLog.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

constexpr int ExitPassed = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitSkipped = 77;
constexpr int TmpfsMegabytes = 4;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryJudged = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool MemoryJudged = false;
#else
constexpr bool MemoryJudged = true;
#endif
#else
constexpr bool MemoryJudged = true;
#endif

int usage()
{
    std::fprintf(stderr, "usage: tavex-soak [--minutes M] [--seed N] [--dir DIR] [--faults F+F+...|none]\n"
                         "                  [--no-full-disk]\n"
                         "       tavex-soak --check DIR\n");
    return ExitUsage;
}

// A tmpfs of its own at `where`, in a mount namespace of this process, so
// that it goes away with the process however that ends. Must run before
// any thread is started.
bool mountRecordings(const std::string &where, std::string *error)
{
    if (::mkdir(where.c_str(), 0755) != 0 && errno != EEXIST) {
        *error = "mkdir " + where + ": " + std::strerror(errno);
        return false;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        *error = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = std::string("making the mounts private: ") + std::strerror(errno);
        return false;
    }
    const std::string options = "size=" + std::to_string(TmpfsMegabytes) + "m,mode=0755";
    if (::mount("tavex-soak", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        *error = "mount tmpfs on " + where + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int check(const QString &directory)
{
    const tavexsoak::SoakCheckResult result = tavexsoak::checkSoak(directory);
    std::printf("%s\n", qPrintable(result.report()));
    std::fflush(stdout);
    return result.passed() ? ExitPassed : ExitFailed;
}

} // namespace

int main(int argc, char *argv[])
{
    double minutes = 30.0;
    quint64 seed = 0;
    bool seedGiven = false;
    QString directory;
    QString checkOnly;
    tavexsoak::SoakSettings settings;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--no-full-disk")) {
            settings.fillDisk = false;
            continue;
        }
        const QString value = i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
        bool ok = i + 1 < argc;
        if (arg == QLatin1String("--minutes"))
            minutes = value.toDouble(&ok), ok = ok && minutes > 0;
        else if (arg == QLatin1String("--seed"))
            seed = value.toULongLong(&ok), seedGiven = true;
        else if (arg == QLatin1String("--dir"))
            directory = value;
        else if (arg == QLatin1String("--check"))
            checkOnly = value;
        else if (arg == QLatin1String("--faults"))
            settings.faults = value == QLatin1String("none") ? QString() : value;
        else
            ok = false;
        if (!ok)
            return usage();
        ++i;
    }
    if (!checkOnly.isEmpty()) {
        QCoreApplication application(argc, argv);
        return check(checkOnly);
    }
    if (directory.isEmpty())
        directory = QDir::temp().filePath(QStringLiteral("tavex-soak-%1").arg(QCoreApplication::applicationPid()));
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "tavex-soak: cannot create %s\n", qPrintable(directory));
        return ExitFailed;
    }
    directory = QDir(directory).absolutePath();
    const QString recordings = QDir(directory).filePath(QStringLiteral("recfs"));
    std::string error;
    if (!mountRecordings(QFile::encodeName(recordings).toStdString(), &error)) {
        std::printf("SKIP: cannot mount a %d MB tmpfs for the recordings (%s); the soak needs root\n",
                    TmpfsMegabytes, error.c_str());
        return ExitSkipped;
    }

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (!seedGiven)
        seed = QRandomGenerator::system()->generate64() >> 16;
    std::printf("tavex-soak: %.1f minutes, seed %llu, directory %s\n", minutes,
                static_cast<unsigned long long>(seed), qPrintable(directory));
    QStringList repeat{QStringLiteral("--minutes"), QString::number(minutes), QStringLiteral("--seed"), QString::number(seed)};
    if (settings.faults != tavexsoak::SoakSettings().faults)
        repeat << QStringLiteral("--faults") << (settings.faults.isEmpty() ? QStringLiteral("none") : settings.faults);
    if (!settings.fillDisk)
        repeat << QStringLiteral("--no-full-disk");
    std::printf("repeat with: tavex-soak %s\n", qPrintable(repeat.join(QLatin1Char(' '))));
    std::fflush(stdout);

    tavexsoak::SoakLogWriter log;
    QString failure;
    if (!log.open(QDir(directory).filePath(QStringLiteral("soak.log")), &failure)) {
        std::fprintf(stderr, "tavex-soak: %s\n", qPrintable(failure));
        return ExitFailed;
    }
    settings.minutes = minutes;
    settings.memoryJudged = MemoryJudged;
    settings.seed = seed;
    settings.directory = directory;
    settings.recordings = recordings;
    tavexsoak::SoakDriver driver(settings, &log);
    if (!driver.run(&failure)) {
        std::fprintf(stderr, "tavex-soak: %s\n", qPrintable(failure));
        return ExitFailed;
    }
    log.flush();
    return check(directory);
}
