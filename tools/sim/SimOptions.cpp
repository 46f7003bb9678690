/*
 * Turns the simulator's command line into SimOptions. parseSimOptions walks the arguments and
 * hands each --sensor text to parseSensor. parseSensor splits it into a number and comma-separated
 * items, which applyItem sets one at a time on a SensorSetup, then checks the rules that span
 * several items. Every failure leaves a one-line message in *error and returns at once, so later
 * arguments are not looked at. *options is written only when the whole line is valid. simHelpText
 * describes the same syntax, and the error texts quote the ranges it lists.
 */
#include "SimOptions.h"

#include <QList>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavexsim {

namespace {

bool toDouble(const QString &text, double *value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Parses in 64 bits and checks the inclusive bounds before narrowing, so a number such as
// 99999999999 is refused by the range rather than cut down to int; *value is written only on
// success.
bool toInt(const QString &text, qint64 low, qint64 high, int *value)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < low || v > high)
        return false;
    *value = int(v);
    return true;
}

// Shared message shape, for example "invalid value 'x' for rate (expected ...)", with the range
// text supplied by the caller.
QString rangeError(const QString &key, const QString &value, const QString &range)
{
    return QStringLiteral("invalid value '%1' for %2 (expected %3)").arg(value, key, range);
}

// faults=NAME+NAME+...: the faults of a schedule.
bool parseSchedule(SensorSetup *setup, const QString &value, QString *error)
{
    // A part matches a name only exactly after trimming, so case matters.
    static const QList<QPair<QString, ScheduledFault>> names = {
        {QStringLiteral("silent"), ScheduledFault::Silent}, {QStringLiteral("garbage"), ScheduledFault::Garbage},
        {QStringLiteral("short"), ScheduledFault::Short},   {QStringLiteral("late"), ScheduledFault::Late},
        {QStringLiteral("chunks"), ScheduledFault::Chunks}, {QStringLiteral("extra"), ScheduledFault::Extra},
        {QStringLiteral("disconnect"), ScheduledFault::Disconnect},
    };
    const QString expected =
        QStringLiteral("fault names joined by '+': silent, garbage, short, late, chunks, extra, disconnect");
    // Without this check, split would yield one empty part, which would then be refused with the
    // same message.
    if (value.isEmpty()) {
        *error = rangeError(QStringLiteral("faults"), value, expected);
        return false;
    }
    // Each '+' part must name a known fault once. "short+late" appends Short then Late in that
    // order, "short+short" fails on the second part, and an empty part as in "short++late" fails
    // as unknown.
    for (const QString &part : value.split(QLatin1Char('+'))) {
        bool known = false;
        for (const auto &name : names) {
            if (part.trimmed() != name.first)
                continue;
            known = true;
            if (setup->schedule.contains(name.second)) {
                *error = QStringLiteral("fault '%1' is named twice in faults=").arg(name.first);
                return false;
            }
            setup->schedule.append(name.second);
        }
        if (!known) {
            *error = rangeError(QStringLiteral("faults"), value, expected);
            return false;
        }
    }
    return true;
}

// switch=MIN-MAX: how long each phase of a schedule lasts, in ms.
bool parseSwitchTimes(SensorSetup *setup, const QString &value, QString *error)
{
    // Splitting on '-' allows exactly one dash. "2000-8000" gives 2000 and 8000, while "2000" or
    // "-5-10" fail the part count. Both ends must be 1..MaxSwitchMs and in order; equal ends give
    // a fixed phase length.
    const QStringList parts = value.split(QLatin1Char('-'));
    int low = 0;
    int high = 0;
    if (parts.size() != 2 || !toInt(parts[0], 1, MaxSwitchMs, &low) || !toInt(parts[1], 1, MaxSwitchMs, &high)
        || low > high) {
        *error = rangeError(QStringLiteral("switch"), value, QStringLiteral("MIN-MAX in ms, 1 <= MIN <= MAX <= 3600000"));
        return false;
    }
    setup->switchMinMs = low;
    setup->switchMaxMs = high;
    return true;
}

// One "key=value" or flag item of a sensor description.
bool applyItem(SensorSetup *setup, const QString &key, const QString &value, bool hasValue,
               QString *error)
{
    // needValue rejects both a bare key and "key=" with nothing after it, and fills *error itself.
    auto needValue = [&]() {
        if (!hasValue || value.isEmpty()) {
            *error = QStringLiteral("'%1' needs a value (%1=...)").arg(key);
            return false;
        }
        return true;
    };
    // number and integer add an inclusive range check on top of needValue and write *out only when
    // the value passes; the message names the key with the caller's range text.
    auto number = [&](double low, double high, double *out, const QString &range) {
        if (!needValue())
            return false;
        double v = 0.0;
        if (!toDouble(value, &v) || v < low || v > high) {
            *error = rangeError(key, value, range);
            return false;
        }
        *out = v;
        return true;
    };
    auto integer = [&](qint64 low, qint64 high, int *out, const QString &range) {
        if (!needValue())
            return false;
        if (!toInt(value, low, high, out)) {
            *error = rangeError(key, value, range);
            return false;
        }
        return true;
    };

    // A bare "tcp" only turns the endpoint on and leaves tcpPort at the setup's default.
    // "tcp=PORT" also sets the port, and a port of 0 is skipped later by the duplicate-port check.
    if (key == QLatin1String("tcp")) {
        setup->tcp = true;
        if (!hasValue)
            return true;
        int port = 0;
        if (!integer(0, 65535, &port, QStringLiteral("a port 0..65535")))
            return false;
        setup->tcpPort = quint16(port);
        return true;
    }
    // pty is a pure flag, and hasValue is set by the '=' alone, so "pty=" is an error even with
    // nothing after it.
    if (key == QLatin1String("pty")) {
        if (hasValue) {
            *error = QStringLiteral("'pty' takes no value");
            return false;
        }
        setup->pty = true;
        return true;
    }
    // The path is stored as written, untrimmed; that it needs pty is checked by parseSensor after
    // all items.
    if (key == QLatin1String("link")) {
        if (!needValue())
            return false;
        setup->linkPath = value;
        return true;
    }
    if (key == QLatin1String("text")) {
        // Unlike the other settings, "text=" with nothing after it is allowed and stores an empty
        // reply text, which textFrame pads to 36 zero bytes.
        if (!hasValue) {
            *error = QStringLiteral("'text' needs a value (text=...)");
            return false;
        }
        const QByteArray bytes = value.toUtf8();
        // The limit counts UTF-8 bytes, not characters: 36 ASCII letters fit, but 19 two-byte
        // characters (38 bytes) do not.
        if (bytes.size() > FrameBytes) {
            *error = QStringLiteral("text '%1' is %2 bytes long; a reply holds at most %3")
                         .arg(value).arg(bytes.size()).arg(FrameBytes);
            return false;
        }
        setup->text = bytes;
        return true;
    }
    // The scaled values share one bound taken from ValuePattern::MaxScaled; only drift may be
    // negative.
    const double maxScaled = ValuePattern::MaxScaled;
    const QString scaledRange = QStringLiteral("0..6553.5");
    if (key == QLatin1String("set"))
        return number(0.0, maxScaled, &setup->pattern.setValue, scaledRange);
    if (key == QLatin1String("tol"))
        return number(0.0, maxScaled, &setup->pattern.tolerance, scaledRange);
    if (key == QLatin1String("noise"))
        return number(0.0, maxScaled, &setup->pattern.noise, scaledRange);
    if (key == QLatin1String("drift"))
        return number(-maxScaled, maxScaled, &setup->pattern.drift,
                      QStringLiteral("-6553.5..6553.5"));
    // exc is a probability, so both 0 and 1 are accepted.
    if (key == QLatin1String("exc"))
        return number(0.0, 1.0, &setup->pattern.excursion, QStringLiteral("a probability 0..1"));
    if (key == QLatin1String("pp"))
        return number(0.0, maxScaled, &setup->pattern.pp, scaledRange);
    // counter is a flag like pty, so "counter=" is rejected.
    if (key == QLatin1String("counter")) {
        if (hasValue) {
            *error = QStringLiteral("'counter' takes no value");
            return false;
        }
        setup->pattern.counter = true;
        return true;
    }
    if (key == QLatin1String("rate") && value == QLatin1String("max")) {
        setup->flood = true;
        return true;
    }
    if (key == QLatin1String("rate")) {
        if (!number(0.0, MaxRate, &setup->rate, QStringLiteral("frames per second, above 0 up to 1000")))
            return false;
        // number accepts 0 at the low end, so zero is refused separately here; the upper bound is
        // MaxRate.
        if (setup->rate <= 0.0) {
            *error = rangeError(key, value, QStringLiteral("frames per second, above 0 up to 1000"));
            return false;
        }
        return true;
    }
    // fault= takes only silent or garbage. Since a key may not repeat, at most one of the two can
    // be set this way.
    if (key == QLatin1String("fault")) {
        if (!needValue())
            return false;
        if (value == QLatin1String("silent"))
            setup->faults.silent = true;
        else if (value == QLatin1String("garbage"))
            setup->faults.garbage = true;
        else {
            *error = rangeError(key, value, QStringLiteral("silent or garbage"));
            return false;
        }
        return true;
    }
    // A short frame keeps 1 to FrameBytes-1 bytes, so it never has all 36 bytes nor none.
    if (key == QLatin1String("short"))
        return integer(1, FrameBytes - 1, &setup->faults.shortLength, QStringLiteral("1..35 bytes"));
    if (key == QLatin1String("late"))
        return integer(0, MaxDelayMs, &setup->faults.lateMs, QStringLiteral("0..600000 ms"));
    if (key == QLatin1String("gap"))
        return integer(0, MaxDelayMs, &setup->faults.gapMs, QStringLiteral("0..600000 ms"));
    if (key == QLatin1String("extra"))
        return integer(1, MaxExtraBytes, &setup->faults.extraBytes, QStringLiteral("1..4096 bytes"));
    // Any positive frame count that fits in int; 0 is refused.
    if (key == QLatin1String("disconnect"))
        return integer(1, std::numeric_limits<int>::max(), &setup->disconnectAfter,
                       QStringLiteral("a frame count of at least 1"));
    if (key == QLatin1String("chunks")) {
        if (!needValue())
            return false;
        // Each '+' part is one piece size, appended in order, so "10+20+6" gives 10, 20 and 6. A
        // piece may exceed a frame, up to FrameBytes + MaxExtraBytes, and an empty part as in
        // "10++6" fails toInt.
        const QStringList parts = value.split(QLatin1Char('+'));
        for (const QString &part : parts) {
            int size = 0;
            if (!toInt(part, 1, FrameBytes + MaxExtraBytes, &size)) {
                *error = rangeError(key, value, QStringLiteral("sizes of at least 1 joined by '+', e.g. 10+20+6"));
                return false;
            }
            setup->faults.chunks.append(size);
        }
        return true;
    }
    // faults= and switch= go to their own parsers, which set *error themselves.
    if (key == QLatin1String("faults"))
        return parseSchedule(setup, value, error);
    if (key == QLatin1String("switch"))
        return parseSwitchTimes(setup, value, error);
    *error = QStringLiteral("unknown sensor setting '%1'").arg(key);
    return false;
}

// Parses one --sensor value, "N" or "N:item,item,...". For "3:tcp=10003,pty,chunks=10+20+6", the
// colon is at index 1 and the number is 3. Then tcp=10003 sets tcp and the port, pty sets the
// flag, and chunks stores 10, 20 and 6. The endpoint and combination rules run only after every
// item, so item order does not matter.
bool parseSensor(const QString &description, SensorSetup *setup, QString *error)
{
    const qsizetype colon = description.indexOf(QLatin1Char(':'));
    const QString numberText = colon < 0 ? description : description.left(colon);
    int number = 0;
    // The number is checked first, and the default reply text is set right after it so that a
    // later text= item can replace it.
    if (!toInt(numberText, 1, MaxSensors, &number)) {
        *error = QStringLiteral("sensor '%1': the sensor number must be 1..8").arg(description);
        return false;
    }
    setup->number = number;
    setup->text = defaultReplyText(number);

    // Without a colon there are no items. With one, an empty tail such as "3:" gives a single
    // empty item, which the empty-key check below refuses.
    const QStringList items = colon < 0 ? QStringList()
                                        : description.mid(colon + 1).split(QLatin1Char(','));
    QSet<QString> seen;
    for (const QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString key = (eq < 0 ? item : item.left(eq)).trimmed();
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        if (key.isEmpty()) {
            *error = QStringLiteral("sensor %1: empty setting in '%2'").arg(number).arg(description);
            return false;
        }
        // Duplicates are judged by key alone, so "tcp,tcp=5000" is refused even though the two
        // forms differ.
        if (seen.contains(key)) {
            *error = QStringLiteral("sensor %1: '%2' given twice").arg(number).arg(key);
            return false;
        }
        seen.insert(key);
        QString itemError;
        // Item messages come back without the sensor number, which is prefixed here.
        if (!applyItem(setup, key, value, eq >= 0, &itemError)) {
            *error = QStringLiteral("sensor %1: %2").arg(number).arg(itemError);
            return false;
        }
    }
    if (!setup->tcp && !setup->pty) {
        *error = QStringLiteral("sensor %1: no endpoint; give tcp, tcp=PORT and/or pty").arg(number);
        return false;
    }
    if (!setup->linkPath.isEmpty() && !setup->pty) {
        *error = QStringLiteral("sensor %1: link= needs a pseudo-terminal (pty)").arg(number);
        return false;
    }
    // Uses seen rather than the stored times, because the setup's switch times cannot tell whether
    // switch= was given.
    if (seen.contains(QStringLiteral("switch")) && setup->schedule.isEmpty()) {
        *error = QStringLiteral("sensor %1: switch= needs a fault schedule (faults=...)").arg(number);
        return false;
    }
    // With a schedule, the fixed fault keys are refused because each phase draws its own settings;
    // counter, rate, text and the value keys still combine with faults=.
    if (!setup->schedule.isEmpty()) {
        // A schedule draws its own fault settings for every phase.
        for (const char *fixed : {"fault", "short", "late", "chunks", "gap", "extra", "disconnect"}) {
            if (seen.contains(QLatin1String(fixed))) {
                *error = QStringLiteral("sensor %1: faults= cannot be combined with %2=").arg(number).arg(QLatin1String(fixed));
                return false;
            }
        }
    }
    return true;
}

} // namespace

QByteArray defaultReplyText(int sensor)
{
    // Sensor 3, for example, gives "TAVEX SIM S3 V1.0".
    return QByteArrayLiteral("TAVEX SIM S") + QByteArray::number(sensor) + QByteArrayLiteral(" V1.0");
}

// Builds a fresh SimOptions and copies it to *options only on Run, so a failed or help parse
// leaves the caller's options unchanged. Options may come in any order. --help returns Help as
// soon as it is met, even if later arguments are invalid, but an error in an earlier argument
// comes first.
ParseOutcome parseSimOptions(const QStringList &arguments, SimOptions *options, QString *error)
{
    SimOptions result;
    bool rateGiven = false;
    bool durationGiven = false;
    QSet<int> sensorNumbers;

    // Index 0 is the program name; takeValue advances i when the value is the next argument.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString arg = arguments.at(i);
        QString name = arg;
        QString value;
        bool inlineValue = false;
        // Only long options take an inline "=value": "--seed=7" splits into --seed and 7, while
        // "-v=1" stays one name and ends in the unknown-option error.
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            if (eq > 0) {
                name = arg.left(eq);
                value = arg.mid(eq + 1);
                inlineValue = true;
            }
        }
        // An inline value is used even when empty, so "--frame-log=" reaches the empty-name check.
        // Otherwise the next argument is taken whatever it looks like, so "--seed --verbose" reads
        // "--verbose" as the seed and fails there.
        auto takeValue = [&]() {
            if (inlineValue)
                return true;
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("option %1 needs a value").arg(name);
                return false;
            }
            value = arguments.at(++i);
            return true;
        };
        // Flags reject an inline value; an argument that follows is not consumed and is parsed on
        // its own.
        auto noValue = [&]() {
            if (inlineValue) {
                *error = QStringLiteral("option %1 takes no value").arg(name);
                return false;
            }
            return true;
        };

        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            if (!noValue())
                return ParseOutcome::Error;
            return ParseOutcome::Help;
        }
        if (name == QLatin1String("--verbose") || name == QLatin1String("-v")) {
            if (!noValue())
                return ParseOutcome::Error;
            result.verbose = true;
        } else if (name == QLatin1String("--stdin-quit")) {
            if (!noValue())
                return ParseOutcome::Error;
            result.stdinQuit = true;
        } else if (name == QLatin1String("--sensor")) {
            if (!takeValue())
                return ParseOutcome::Error;
            SensorSetup setup;
            // parseSensor writes its own message; duplicate sensor numbers across --sensor options
            // are caught here.
            if (!parseSensor(value, &setup, error))
                return ParseOutcome::Error;
            if (sensorNumbers.contains(setup.number)) {
                *error = QStringLiteral("sensor %1 is given twice").arg(setup.number);
                return ParseOutcome::Error;
            }
            sensorNumbers.insert(setup.number);
            result.sensors.append(setup);
        } else if (name == QLatin1String("--frame-log")) {
            if (!takeValue())
                return ParseOutcome::Error;
            if (!result.frameLogPath.isEmpty()) {
                *error = QStringLiteral("--frame-log is given twice");
                return ParseOutcome::Error;
            }
            // Catches both "--frame-log=" and an empty next argument.
            if (value.isEmpty()) {
                *error = QStringLiteral("--frame-log needs a file name");
                return ParseOutcome::Error;
            }
            result.frameLogPath = value;
        } else if (name == QLatin1String("--seed")) {
            if (!takeValue())
                return ParseOutcome::Error;
            bool ok = false;
            // Fails on anything that is not a whole number within the unsigned 64-bit range,
            // including one past the maximum. seedGiven tells a given 0 apart from no seed.
            result.seed = value.trimmed().toULongLong(&ok, 10);
            if (!ok) {
                *error = QStringLiteral("invalid --seed '%1' (expected a whole number 0..18446744073709551615)").arg(value);
                return ParseOutcome::Error;
            }
            result.seedGiven = true;
        } else if (name == QLatin1String("--rate")) {
            if (!takeValue())
                return ParseOutcome::Error;
            // --rate and --duration may each appear once; a separate flag tracks this because a
            // parsed value cannot be told from the default.
            if (rateGiven) {
                *error = QStringLiteral("--rate is given twice");
                return ParseOutcome::Error;
            }
            rateGiven = true;
            // Same bounds as rate=, with 0 excluded; the help text makes this the rate for sensors
            // without rate=.
            if (!toDouble(value, &result.rate) || result.rate <= 0.0 || result.rate > MaxRate) {
                *error = QStringLiteral("invalid --rate '%1' (expected frames per second, above 0 up to 1000)").arg(value);
                return ParseOutcome::Error;
            }
        } else if (name == QLatin1String("--duration")) {
            if (!takeValue())
                return ParseOutcome::Error;
            if (durationGiven) {
                *error = QStringLiteral("--duration is given twice");
                return ParseOutcome::Error;
            }
            durationGiven = true;
            // Seconds, above 0 and at most 1e6; the message states only the lower bound.
            if (!toDouble(value, &result.duration) || result.duration <= 0.0
                || result.duration > 1.0e6) {
                *error = QStringLiteral("invalid --duration '%1' (expected seconds, above 0)").arg(value);
                return ParseOutcome::Error;
            }
        } else if (arg.startsWith(QLatin1Char('-'))) {
            *error = QStringLiteral("unknown option '%1'").arg(arg);
            return ParseOutcome::Error;
        } else {
            *error = QStringLiteral("unexpected argument '%1'").arg(arg);
            return ParseOutcome::Error;
        }
    }

    // At least one sensor is required, even when other options were given.
    if (result.sensors.isEmpty()) {
        *error = QStringLiteral("no sensor given; use --sensor at least once");
        return ParseOutcome::Error;
    }
    // Sorted by sensor number whatever the command-line order; the numbers are already unique, so
    // the order is fully determined.
    std::sort(result.sensors.begin(), result.sensors.end(),
              [](const SensorSetup &a, const SensorSetup &b) { return a.number < b.number; });

    QSet<quint16> ports;
    for (const SensorSetup &setup : std::as_const(result.sensors)) {
        // Port 0 asks for a free port and is skipped, so several sensors may give it; only the
        // fixed ports of TCP sensors must differ.
        if (!setup.tcp || setup.tcpPort == 0)
            continue;
        if (ports.contains(setup.tcpPort)) {
            *error = QStringLiteral("TCP port %1 is given to more than one sensor").arg(setup.tcpPort);
            return ParseOutcome::Error;
        }
        ports.insert(setup.tcpPort);
    }
    QSet<QString> links;
    // Link paths must differ between sensors and are compared as text, as given.
    for (const SensorSetup &setup : std::as_const(result.sensors)) {
        if (setup.linkPath.isEmpty())
            continue;
        if (links.contains(setup.linkPath)) {
            *error = QStringLiteral("link %1 is given to more than one sensor").arg(setup.linkPath);
            return ParseOutcome::Error;
        }
        links.insert(setup.linkPath);
    }

    *options = result;
    return ParseOutcome::Run;
}

// A raw string literal, so line breaks and spacing print as written; its frame log section lists
// the columns in the order FrameLog::frame writes them.
QString simHelpText()
{
    return QStringLiteral(R"(Usage: tavex-sim --sensor SENSOR [--sensor SENSOR ...] [options]

Plays up to eight TAVEX measuring sensors for the monitoring station, its
tests and demonstrations. Each sensor answers the station's frames over a
TCP server on 127.0.0.1 and/or over a pseudo-terminal (a serial port).

Options:
  --sensor SENSOR   Play one sensor (repeat for up to eight). SENSOR is
                    N:SETTING,SETTING,... with N = 1..8; see below.
  --seed N          Seed of the value and fault generators (whole number).
                    The same seed gives the same frames. Default: random.
  --rate FPS        Frames per second a sensor sends on its own after the
                    start command (default 10, above 0 up to 1000).
  --duration SEC    Quit after this many seconds (default: no limit).
  --frame-log FILE  Write every frame sent, and every fault phase and link
                    event, to FILE as tab-separated lines (see below).
  --stdin-quit      Quit when standard input reaches end of file.
  --verbose, -v     Log connections, frames and faults to standard error.
  --help, -h        Show this text and exit.

Endpoints (at least one per sensor):
  tcp               TCP server on 127.0.0.1 on a free port.
  tcp=PORT          TCP server on 127.0.0.1:PORT (0 = a free port).
  pty               A pseudo-terminal; the station opens its slave path as a
                    serial port (any baud rate, 8N1).
  link=PATH         With pty: keep a symbolic link PATH pointing at the
                    current slave device (name PATH in the station's
                    SerialPorts.ini). It is removed while the terminal is
                    gone (disconnect) and points at the new one after.

Values (GF is judged against set +/- tol by the station):
  set=X             GF working point (default 50.0).
  tol=X             Tolerance around it (default 2.0).
  noise=X           Standard deviation of GF (default tol/4; 0 = none).
  drift=X           Added to the working point per frame (default 0).
  exc=P             Probability of a value clearly outside the tolerance
                    (1.25 to 2.25 tolerances off; default 0.02).
  pp=X              PP working point (default 100.0).
  text=TEXT         Check reply, at most 36 bytes, no commas
                    (default "TAVEX SIM S<N> V1.0").
  rate=FPS          Frames per second for this sensor (default --rate).
  rate=max          Send as fast as the link takes the frames, none skipped
                    (for benchmarks).
  counter           CH_REF carries the frame counter (0, 1, 2, ...), so
                    that order and losses show in the recording files.

Faults:
  fault=silent      Never answer (connections are accepted, frames ignored).
  fault=garbage     Send 36 random bytes instead of every frame.
  short=N           Send only the first N bytes of every frame (1..35).
  late=MS           Send every reply MS milliseconds late; automatic sending
                    starts MS milliseconds after the start command.
  chunks=A+B+...    Send every frame in pieces of A, B, ... bytes (the rest,
                    if any, as a last piece), gap=MS apart.
  gap=MS            Pause between pieces (default 20).
  extra=N           Send N bytes 0xEE after every frame.
  disconnect=N      Drop the link after N frames. TCP: the connection is
                    closed once the Nth frame is out, and the next
                    connection is served afresh. pty: the pseudo-terminal is
                    closed once the station has read the Nth frame (or
                    after 2 s), so the station's port hangs up and the slave
                    path is gone for good.
  Faults combine in this order: garbage, short, extra, chunks, late.

Fault schedule (instead of the fixed faults above):
  faults=F+F+...    Switch between normal operation and these faults, in
                    turn: normal, a fault drawn from the list, normal, ...
                    F is silent, garbage, short, late, chunks, extra or
                    disconnect. Each phase draws its own settings from the
                    seed: short 1..35 bytes, late 200..4000 ms, chunks of
                    2 to 4 pieces 5..200 ms apart, extra 1..40 bytes.
                    disconnect closes the link for the phase: TCP closes
                    the connection and closes every new one at once until
                    the phase ends; a pseudo-terminal is closed (the
                    station's port hangs up, its path and link= are gone)
                    and a new one is opened when the phase ends.
  switch=MIN-MAX    Each phase lasts MIN to MAX ms, drawn from the seed
                    (default 2000-8000).

Protocol:
  Every frame is 36 bytes, eighteen big-endian 16-bit words. The station
  sends 0x0055, a command and a value. Command 7 (check) is answered with
  the reply text, zero-padded to 36 bytes. Command 5 (data request) is
  answered with a data frame: word 0 0x0055, word 1 frame counter, words
  2-9 CH_REF, CH_DIR, CH_DIF, NORM, INT, GF*10, VECTOR, TEMP, word 11 PP*10.
  Command 50 with value 1 starts automatic sending at the sensor's rate;
  with value 0 it stops it (no answer; accepted also when not sending).
  Other commands and values are ignored.
  Incoming bytes are collected into frames whatever pieces they come in.
  A frame starts at the bytes 00 55; bytes before a header are dropped up
  to the next 00 55, so a sensor falls back into step at the next frame.
  One TCP client per sensor: a new connection replaces the old one, which
  is closed; automatic sending does not carry over to the new connection.

Frame log (--frame-log), one tab-separated line per event:
  frame FIRST LAST SENSOR LINK GEN KIND COUNTER SENT FORM EXTRA WAITING
        CH_REF CH_DIR CH_DIF NORM INT GF PP VECTOR TEMP
      FIRST, LAST   ms since 1970 when its first and last byte went out
      LINK, GEN     tcp or pty, and which connection or terminal (from 1)
      KIND          auto (sent on its own), poll (data request) or check
      COUNTER       the sensor's frame number (0, 1, ...; - for a check)
      SENT          bytes of the frame that went out (36 when whole)
      FORM          clean, short, garbage, or cut (the link went first)
      EXTRA         bytes sent after the frame
      WAITING       pty: bytes the station had not read yet when the
                    first byte went out; -1 when not known (the last
                    write was less than 50 ms before); tcp: -
      CH_REF..TEMP  the values it carries, GF and PP in tenths (- for a
                    check or garbage)
  phase MS SENSOR NAME [SETTING]  a schedule phase begins (normal, silent,
                    garbage, short N, late MS, chunks A+B+.., extra N,
                    disconnect)
  link MS SENSOR LINK GEN EVENT [PATH]  opened, closed or refused
  Frames are logged when their last byte went out or the link was lost.

Output (standard output, one line each, flushed as soon as known):
  sensor N tcp 127.0.0.1:PORT    TCP endpoint of sensor N is listening.
  sensor N pty PATH              Slave device of sensor N's pseudo-terminal.
  ready                          All endpoints are up.
Logs and errors go to standard error.

The program runs until SIGINT or SIGTERM, until --duration has passed, or
with --stdin-quit until standard input closes.

Exit codes: 0 normal end, 1 an endpoint could not be set up, 2 invalid
command line.

Examples:
  tavex-sim --sensor 1:tcp=0,set=50,tol=2 --sensor 2:pty,fault=silent \
            --sensor 3:tcp=10003,pty,chunks=10+20+6,late=500 --seed 7 --rate 10
  tavex-sim --sensor 5:pty,link=/tmp/s5,counter,faults=short+disconnect,switch=2000-8000 \
            --seed 7 --frame-log /tmp/frames.log
)");
}

} // namespace tavexsim
