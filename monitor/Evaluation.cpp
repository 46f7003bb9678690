#include "monitor/Evaluation.h"

#include "comm/Links.h"
#include "comm/SensorRecovery.h"
#include "comm/com232.h"
#include "monitor/RecordingFiles.h"
#include "monitor/RunFeed.h"
#include "monitor/RunState.h"
#include "panels/Panels.h"
#include "platform/Runtime.h"
#include "platform/SerialPorts.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tavex {

namespace {

// The smallest or largest of the last `window` entries of a sequence, kept
// as a monotonic queue of candidates: each entry goes in and out once.
template <class Better>
class SlidingExtreme
{
public:
    void clear() { m_head = m_tail = 0; }

    void push(qint64 index, double value)
    {
        while (m_tail != m_head && !Better()(m_items[(m_tail - 1) & Mask].value, value))
            --m_tail;
        m_items[m_tail & Mask] = {index, value};
        ++m_tail;
    }

    // Drops candidates older than firstIndex.
    void dropBefore(qint64 firstIndex)
    {
        while (m_head != m_tail && m_items[m_head & Mask].index < firstIndex)
            ++m_head;
    }

    // The extreme so far; `start` when there is none.
    double best(double start) const
    {
        if (m_head == m_tail)
            return start;
        const double v = m_items[m_head & Mask].value;
        return Better()(v, start) ? v : start;
    }

private:
    static constexpr quint64 Capacity = 1024; // more than WindowLength + 1
    static constexpr quint64 Mask = Capacity - 1;
    struct Item {
        qint64 index;
        double value;
    };
    std::array<Item, Capacity> m_items{};
    quint64 m_head = 0;
    quint64 m_tail = 0;
};

struct Lower {
    bool operator()(double a, double b) const { return a < b; }
};
struct Higher {
    bool operator()(double a, double b) const { return a > b; }
};

struct SensorEvaluation {
    // The window: the values of the last sampleCount evaluations. Entry
    // (evaluation number % WindowLength) holds that evaluation's value.
    std::array<double, WindowLength> values{};
    std::array<qint32, WindowLength> tenths{}; // the same values in tenths
    qint64 evaluations = 0;                    // since the last reset
    int sampleCount = 0;
    qint64 sumTenths = 0;
    qint64 sumSquaredTenths = 0;
    // The values inside the limits of the last evaluation, kept while the
    // limits stay the same (a change re-judges the whole window).
    int inLimits = 0;
    double countedLower = 0.0;
    double countedUpper = 0.0;
    bool countValid = false;
    // Lowest and highest of each evaluation's value and limits.
    SlidingExtreme<Lower> minimum;
    SlidingExtreme<Higher> maximum;

    WindowFigures figures;
    double pp = 0.0;
    quint16 vector = 0;
    bool displaysStale = false;

    double lastFrameAt = 0.0;   // record mode 2: when the last frame came
    bool silenceShown = false;  // record mode 2: indicators shown for silence
    // Record mode 2: a frame of this run began with the frame header, so
    // the sensor marks its frames (and every frame taken since did).
    bool marksFrames = false;
    int slips = 0; // frames found out of step in this run
    // Record mode 2 over a serial port: the beginning of a frame that was
    // still arriving, already read out of the port's queue.
    std::array<quint8, FrameBytes> serialHead{};
    int serialHeadBytes = 0;
};

std::array<SensorEvaluation, SensorCount> g_sensors;

SensorEvaluation &state(int sensor) { return g_sensors[size_t(sensor - 1)]; }

bool isSensor(int sensor) { return sensor >= 1 && sensor <= SensorCount; }

QTimer *displayTimer()
{
    static QPointer<QTimer> timer;
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setInterval(DisplayRefreshMs);
        QObject::connect(timer, &QTimer::timeout, timer, [] { RefreshSensorDisplays(); });
    }
    return timer;
}

void setBackground(platform::NumericField *field, const QColor &colour)
{
    // Changing the palette costs a relayout; only real changes are made.
    if (field->textBackground() != colour)
        field->setTextBackground(colour);
}

void writeDisplays(int sensor, const SensorEvaluation &s)
{
    SensorChartBlock *block = ChartBlock(sensor);
    SensorSummaryBlock *summary = SummaryBlock(sensor);
    if (!block || !summary)
        return;
    const WindowFigures &f = s.figures;
    block->value->setValue(f.value);
    block->pp->setValue(s.pp);
    block->mean->setValue(f.mean);
    block->stdDev->setValue(f.standardDeviation);
    block->outOfLimits->setValue(f.outOfLimitsPercent);
    summary->value->setValue(f.value);
    summary->vector->setValue(s.vector);
    const QColor valueColour = f.valueInLimits ? InLimitsColour : OutOfLimitsColour;
    setBackground(block->value, valueColour);
    setBackground(summary->value, valueColour);
    setBackground(block->mean, f.meanInLimits ? InLimitsColour : OutOfLimitsColour);
}

void plotZeroWindow(platform::StripChart *chart)
{
    static const std::array<double, 3 * WindowLength> zeros{};
    chart->clear();
    chart->setPointsPerScreen(PointsPerScreen);
    chart->plot(zeros.data(), int(zeros.size()));
}

void clearWindow(int sensor)
{
    SensorEvaluation &s = state(sensor);
    s.values.fill(0.0);
    s.tenths.fill(0);
    s.evaluations = 0;
    s.sampleCount = 0;
    s.sumTenths = 0;
    s.sumSquaredTenths = 0;
    s.countValid = false;
    s.minimum.clear();
    s.maximum.clear();
    if (SensorChartBlock *block = ChartBlock(sensor))
        plotZeroWindow(block->chart);
}

} // namespace

void EvaluateSensor(int sensor)
{
    if (!isSensor(sensor))
        return;
    SensorEvaluation &s = state(sensor);
    SensorChartBlock *block = ChartBlock(sensor);
    const double v = ChannelValues.GF;
    const qint32 tenths = qint32(std::lround(v * 10.0));

    // Limits as the block shows them now: the operator may change them
    // during the run where they are not fixed.
    const double setValue = block ? block->setValue->value() : 0.0;
    const double tolerance = block ? block->tolerance->value() : 0.0;
    const double upper = setValue + tolerance;
    double lower = setValue - tolerance;
    if (lower < LowerLimitFloor)
        lower = LowerLimitFloor;

    const auto inside = [lower, upper](double value) { return lower <= value && value <= upper; };
    const bool sameLimits = s.countValid && lower == s.countedLower && upper == s.countedUpper;

    // The window: the newest value replaces the oldest once it is full.
    const int slot = int(s.evaluations % WindowLength);
    if (s.sampleCount == WindowLength) {
        const qint64 old = s.tenths[size_t(slot)];
        s.sumTenths -= old;
        s.sumSquaredTenths -= old * old;
        if (sameLimits && inside(s.values[size_t(slot)]))
            --s.inLimits;
    } else {
        ++s.sampleCount;
    }
    s.values[size_t(slot)] = v;
    s.tenths[size_t(slot)] = tenths;
    s.sumTenths += tenths;
    s.sumSquaredTenths += qint64(tenths) * tenths;
    const qint64 index = s.evaluations++;
    const int n = s.sampleCount;

    // The Y range covers the window's values and both limit traces.
    s.minimum.push(index, std::min({v, upper, lower}));
    s.maximum.push(index, std::max({v, upper, lower}));
    s.minimum.dropBefore(index - n + 1);
    s.maximum.dropBefore(index - n + 1);
    const double axisMin = s.minimum.best(AxisScanStartMinimum);
    const double axisMax = s.maximum.best(AxisScanStartMaximum);

    // Every value of the window judged against the limits in force now:
    // counted afresh when they changed, otherwise carried on.
    if (sameLimits) {
        s.inLimits += int(inside(v));
    } else {
        int in = 0;
        for (int i = 0; i < n; ++i)
            in += int(inside(s.values[size_t(i)]));
        s.inLimits = in;
        s.countedLower = lower;
        s.countedUpper = upper;
        s.countValid = true;
    }
    const int in = s.inLimits;
    const int out = n - in;

    const double mean = double(s.sumTenths) / (10.0 * n);
    double sd = 0.0;
    if (n > 1) {
        // n * sum(t^2) - (sum t)^2 is n^2 times the squared deviations in
        // tenths, held exactly in 64 bits.
        const qint64 spread = qint64(n) * s.sumSquaredTenths - s.sumTenths * s.sumTenths;
        sd = std::sqrt(double(spread) / (double(n) * double(n - 1))) / 10.0;
    }

    WindowFigures &f = s.figures;
    f.sampleCount = n;
    f.value = v;
    f.upper = upper;
    f.lower = lower;
    f.mean = mean;
    f.standardDeviation = sd;
    f.outOfLimitsPercent = 100.0 * out / (out + in);
    f.axisMinimum = axisMin - AxisMargin;
    f.axisMaximum = axisMax + AxisMargin;
    f.valueInLimits = lower <= v && v <= upper;
    f.meanInLimits = lower <= mean && mean <= upper;
    s.pp = ChannelValues.PP;
    s.vector = ChannelValues.VECTOR;

    if (block) {
        const double triplet[3] = {v, upper, lower};
        platform::StripChart *chart = block->chart;
        chart->plot(triplet, 3);
        chart->setYRange(f.axisMinimum, f.axisMaximum);
        chart->setPlotBackground(f.meanInLimits ? ChartNormalColour : OutOfLimitsColour);
    }
    if (!s.displaysStale) {
        s.displaysStale = true;
        if (!displayTimer()->isActive())
            displayTimer()->start();
    }
}

namespace {

// The sensor leaves the run and is retried. What was read of a frame on its
// link goes with the link.
void loseSensor(int sensor, const QString &why)
{
    SensorLink[sensor].inService = 0;
    state(sensor).serialHeadBytes = 0;
    SensorLost(sensor, why);
}

// Whether `count` bytes may be the beginning of a frame: the header, or its
// first byte when only one byte is there.
bool beginsLikeFrame(const quint8 *bytes, int count)
{
    return count > 0 && bytes[0] == (FrameHeader >> 8) && (count == 1 || bytes[1] == (FrameHeader & 0xFF));
}

void showSlip(int sensor, SensorEvaluation &s)
{
    ++s.slips;
    SetSensorStatus(sensor, QStringLiteral("Frames out of step: bytes skipped %1 time(s)").arg(s.slips));
}

// Record mode 2: a frame of a sensor that marks its frames (one of its
// frames in this run began with the header) and that does not begin with
// the header holds bytes beyond a frame, garbage, or the
// tail of one frame and the head of the next: its stream is out of step,
// and every later frame would be read across two if it were taken. Returns
// 0 when the frame may be taken; otherwise the offset of the next header in
// it (FrameBytes when there is none): the bytes from there on begin the
// next frame, and those before it are skipped.
int outOfStepOffset(const quint8 *frame, SensorEvaluation &s)
{
    if (beginsLikeFrame(frame, FrameBytes)) {
        s.marksFrames = true;
        return 0;
    }
    if (!s.marksFrames)
        return 0; // a sensor that does not mark its frames is taken as it is
    for (int at = 1; at < FrameBytes; ++at)
        if (beginsLikeFrame(frame + at, FrameBytes - at))
            return at;
    return FrameBytes;
}

// Record mode 2 over TCP/IP: true when the frame in RxBuf[k] may be taken.
// A frame out of step is dropped up to the next header, and the rest of
// that frame is collected.
bool tcpFrameInStep(int sensor, SensorEvaluation &s)
{
    const int offset = outOfStepOffset(RxBuf[sensor], s);
    if (offset == 0)
        return true;
    const int keep = FrameBytes - offset;
    std::memmove(RxBuf[sensor], RxBuf[sensor] + offset, size_t(keep));
    SensorLink[sensor].outstandingBytes = FrameBytes - keep;
    CollectTcpBytes(sensor);
    showSlip(sensor, s);
    return false;
}

// Record mode 2 over a serial port, after a frame was taken: only the
// oldest frame counts, so what waits behind it is thrown away, except,
// for a sensor that marks its frames, the beginning of a frame that is
// still arriving. Keeping it means that the next frame is not read across
// two when the frames arrive in pieces (a frame takes about 19 ms at
// 19200 baud, and a pass may come in the middle of it).
void throwAwayBehindFrame(int sensor, SensorEvaluation &s)
{
    if (!s.marksFrames) {
        FlushSensorInput(sensor);
        return;
    }
    const int waiting = SensorInQueueLength(sensor);
    if (waiting <= 0)
        return;
    // Whole frames and whatever else came before the last FrameBytes - 1
    // bytes go; the frame still arriving lies within those.
    std::array<quint8, 1024> scratch;
    const int tailBytes = std::min(waiting, FrameBytes - 1);
    for (int drop = waiting - tailBytes; drop > 0;) {
        const int read = ReadSensorSerialInto(sensor, scratch.data(), std::min(drop, int(scratch.size())));
        if (read <= 0)
            return;
        drop -= read;
    }
    quint8 *tail = scratch.data();
    if (ReadSensorSerialInto(sensor, tail, tailBytes) != tailBytes)
        return;
    // Behind whole frames the next one begins at a multiple of the frame
    // length; when it does not begin there, the first header among the
    // last bytes does.
    const int behindWhole = waiting % FrameBytes;
    int from = -1;
    if (behindWhole > 0 && beginsLikeFrame(tail + tailBytes - behindWhole, behindWhole))
        from = tailBytes - behindWhole;
    for (int at = 0; from < 0 && at < tailBytes; ++at)
        if (beginsLikeFrame(tail + at, tailBytes - at))
            from = at;
    if (from < 0)
        return;
    s.serialHeadBytes = tailBytes - from;
    std::memcpy(s.serialHead.data(), tail + from, size_t(s.serialHeadBytes));
}

// Record mode 2 over a serial port: takes the oldest frame into RxBuf[0]
// once its bytes have arrived (the beginning kept from an earlier pass
// first). A frame out of step is not taken: the bytes from the next header
// on are kept as the beginning of the next frame. Returns whether a frame
// was taken.
bool takeSerialFrame(int sensor, SensorEvaluation &s, int waiting)
{
    const int head = s.serialHeadBytes;
    const int need = FrameBytes - head;
    if (waiting < need)
        return false;
    std::array<quint8, FrameBytes> frame;
    std::memcpy(frame.data(), s.serialHead.data(), size_t(head));
    s.serialHeadBytes = 0;
    if (ReadSensorSerialInto(sensor, frame.data() + head, need) != need)
        return false; // the port failed while it was read; the next pass finds it closed
    const int offset = outOfStepOffset(frame.data(), s);
    if (offset > 0) {
        s.serialHeadBytes = FrameBytes - offset;
        std::memcpy(s.serialHead.data(), frame.data() + offset, size_t(s.serialHeadBytes));
        showSlip(sensor, s);
        return false;
    }
    std::memcpy(RxBuf[0], frame.data(), FrameBytes);
    throwAwayBehindFrame(sensor, s);
    return true;
}

} // namespace

void AcquireSensor(int sensor)
{
    if (!isSensor(sensor))
        return;
    SensorLinkRecord &link = SensorLink[sensor];
    SensorEvaluation &s = state(sensor);
    const bool autoSend = RunSettings.recordMode == RecordModeAutoSend;
    bool got = false;
    if (link.protocol == ProtocolRs232) {
        const int waiting = SensorInQueueLength(sensor);
        if (waiting < 0) {
            // The port closed itself: the device failed or is gone.
            const QString failure = platform::serialPortFailure(link.comPort);
            loseSensor(sensor, failure.isEmpty() ? QStringLiteral("serial port closed")
                                                 : QStringLiteral("serial port failed (%1)").arg(failure));
            SetNoResponseVisible(sensor, true);
            return;
        }
        if (autoSend)
            got = takeSerialFrame(sensor, s, waiting);
        else
            got = waiting >= FrameBytes && ReadSensorSerial(sensor, FrameBytes) == FrameBytes;
    } else if (link.protocol == ProtocolTcpIp && link.outstandingBytes == 0) {
        if (autoSend && !tcpFrameInStep(sensor, s))
            return;
        std::memcpy(RxBuf[0], RxBuf[sensor], FrameBytes);
        if (autoSend) {
            // The next frame: what has arrived of it already is taken now,
            // the rest by the link's callback.
            link.outstandingBytes = FrameBytes;
            CollectTcpBytes(sensor);
        }
        got = true;
    }

    if (got) {
        GetRxBufData();
        CopyDatatoVars();
        EvaluateSensor(sensor);
        const qint64 now = platform::currentMSecsSinceEpoch();
        AppendDataLine(sensor, now);
        FeedLineRecorded(sensor, now, s.figures.valueInLimits);
        SetNoResponseVisible(sensor, false);
        s.lastFrameAt = platform::secondsNow();
        s.silenceShown = false;
        return;
    }
    if (!autoSend) {
        SetNoResponseVisible(sensor, true);
        if (link.protocol == ProtocolTcpIp)
            loseSensor(sensor, QStringLiteral("no answer"));
        return;
    }
    // Automatic sending: a pass without a frame is normal, a long silence
    // is shown (and hidden again by the next frame), and a sensor silent
    // for much longer is retried: a sensor that restarted has forgotten
    // that it was told to send.
    const double silence = platform::secondsNow() - s.lastFrameAt;
    if (!s.silenceShown && silence > ReplyTimeoutSeconds) {
        SetNoResponseVisible(sensor, true);
        s.silenceShown = true;
    }
    if (silence > LongestSilenceSeconds)
        loseSensor(sensor, QStringLiteral("silent for %1 s").arg(LongestSilenceSeconds));
}

void StartSilenceWatch()
{
    for (int k = 1; k <= SensorCount; ++k)
        RestartSilenceWatch(k);
}

void RestartSilenceWatch(int sensor)
{
    if (!isSensor(sensor))
        return;
    SensorEvaluation &s = state(sensor);
    s.lastFrameAt = platform::secondsNow();
    s.silenceShown = false;
}

void ResetEvaluationState()
{
    for (int k = 1; k <= SensorCount; ++k) {
        clearWindow(k);
        state(k).marksFrames = false;
        state(k).slips = 0;
        state(k).serialHeadBytes = 0;
    }
    ReadRecordingChoices();
}

void ClearSensorEvaluation(int sensor)
{
    if (!isSensor(sensor))
        return;
    clearWindow(sensor);
    SensorEvaluation &s = state(sensor);
    s.figures = WindowFigures();
    s.pp = 0.0;
    s.displaysStale = false;
    // The block's displays at zero with the in-limits colours; on the main
    // window only the value's colour goes back to green.
    SensorChartBlock *block = ChartBlock(sensor);
    SensorSummaryBlock *summary = SummaryBlock(sensor);
    if (!block || !summary)
        return;
    for (platform::NumericField *display : {block->value, block->pp, block->mean, block->stdDev, block->outOfLimits})
        display->setValue(0.0);
    setBackground(block->value, InLimitsColour);
    setBackground(block->mean, InLimitsColour);
    setBackground(summary->value, InLimitsColour);
    block->chart->setPlotBackground(ChartNormalColour);
}

void RefreshSensorDisplays()
{
    displayTimer()->stop();
    for (int k = 1; k <= SensorCount; ++k) {
        SensorEvaluation &s = state(k);
        if (!s.displaysStale)
            continue;
        s.displaysStale = false;
        writeDisplays(k, s);
    }
}

WindowFigures SensorWindowFigures(int sensor)
{
    return isSensor(sensor) ? state(sensor).figures : WindowFigures();
}

} // namespace tavex
