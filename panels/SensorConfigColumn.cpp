/*
 * Builds the sensor configuration panel's columns. Each SensorConfigColumn stacks thirteen
 * controls at one shared row height. SensorConfigCaptions stacks the thirteen RowCaptions at that
 * same height, and both draw a group line after the same rows, so caption r always sits level with
 * control r. rows() returns the controls in RowCaptions order, which setBuddies relies on to pair
 * each caption with its control. Rows keep their space while hidden, so hiding a control never
 * shifts the rows below it.
 */
#include "panels/SensorConfigColumn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tavex {

namespace {

// Row captions, top to bottom, with their mnemonics. Rows of displays (the
// link settings, filled by the communication set-up) and of buttons carry
// none.
const char *const RowCaptions[] = {
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Enabled:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Sensor &name:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Fi&xed set value:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Set &value:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Fixed t&olerance:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "&Tolerance:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Enable &reset:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Protocol:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "COM port:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Baud rate:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "IP address:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Port number:"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Communication:"),
};
// Thirteen captions, one for each control that rows() returns.
constexpr int RowCount = int(sizeof RowCaptions / sizeof *RowCaptions);

// Lines under the sensor's own rows (enable, name) and under its limits
// set the three groups apart; the caption column draws its lines after the
// same rows as the sensor columns, so that all rows stay level.
bool endsGroup(int row) { return row == 1 || row == 6; }

// Both column types use this one helper, so their group lines are the same half-row height and the
// rows stay aligned.
void addGroupLine(QVBoxLayout *layout, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedHeight(SensorConfigColumn::rowHeight() / 2);
    layout->addWidget(line);
}

// Every row is fixed at rowHeight() and keeps its space when hidden. Hiding a control therefore
// leaves a gap instead of pulling later rows up, out of line with the captions.
template <class T>
T *row(QVBoxLayout *layout, QWidget *parent, const char *objectName)
{
    auto *control = new T(parent);
    control->setObjectName(QLatin1String(objectName));
    control->setFixedHeight(SensorConfigColumn::rowHeight());
    platform::keepSpaceWhenHidden(control);
    layout->addWidget(control);
    return control;
}

// A read-only text that the communication set-up fills: shown, never typed
// into, so it takes no keyboard focus.
void makeDisplay(QLineEdit *field)
{
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
}

} // namespace

// Builds one temporary widget of each row type on the stack and takes the tallest size hint, so
// the result follows the current style. Each call builds these five widgets again.
int SensorConfigColumn::rowHeight()
{
    QLineEdit edit;
    QComboBox combo;
    QSpinBox spin;
    QPushButton button(QStringLiteral("X"));
    QCheckBox check(QStringLiteral("X"));
    int height = 0;
    for (const QWidget *w : {static_cast<QWidget *>(&edit), static_cast<QWidget *>(&combo),
                             static_cast<QWidget *>(&spin), static_cast<QWidget *>(&button),
                             static_cast<QWidget *>(&check)})
        height = qMax(height, w->sizeHint().height());
    return height;
}

// The order of the rows here must match RowCaptions and rows(). The group lines after name and
// enableReset correspond to endsGroup's rows 1 and 6.
SensorConfigColumn::SensorConfigColumn(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    enable = row<platform::FlagCheckBox>(layout, this, "enable");
    name = row<QLineEdit>(layout, this, "name");
    addGroupLine(layout, this);
    fixedSetvalue = row<platform::FlagCheckBox>(layout, this, "fixedSetvalue");
    setvalue = row<platform::NumericField>(layout, this, "setvalue");
    fixedTolerance = row<platform::FlagCheckBox>(layout, this, "fixedTolerance");
    tolerance = row<platform::NumericField>(layout, this, "tolerance");
    enableReset = row<platform::FlagCheckBox>(layout, this, "enableReset");
    addGroupLine(layout, this);
    protocol = row<platform::CodeSelector>(layout, this, "protocol");
    // Protocol, port and baud rate are indicators here, showing settings rather than taking input.
    // selectComm opens the dialog where they are changed.
    protocol->setIndicator(true);
    port = row<platform::WordSpinBox>(layout, this, "port");
    port->setIndicator(true);
    baudrate = row<platform::CodeSelector>(layout, this, "baudrate");
    baudrate->setIndicator(true);
    ipAddress = row<QLineEdit>(layout, this, "ipAddress");
    makeDisplay(ipAddress);
    portNumber = row<QLineEdit>(layout, this, "portNumber");
    makeDisplay(portNumber);
    selectComm = row<QPushButton>(layout, this, "selectComm");
    selectComm->setText(tr("Set up..."));
    // The stretch keeps the rows packed at the top when the column is taller than its contents.
    layout->addStretch();
    // Wide enough for a full IP address.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("255.255.255.255")) + rowHeight() / 2);
}

// Same order as RowCaptions; setBuddies pairs the two by index.
QList<QWidget *> SensorConfigColumn::rows() const
{
    return {enable,   name, fixedSetvalue, setvalue,  fixedTolerance, tolerance, enableReset,
            protocol, port, baudrate,      ipAddress, portNumber,     selectComm};
}

// The "&" before the number makes it the checkbox's mnemonic, for example Alt+3 for sensor 3. Only
// even-numbered columns (2, 4, 6, 8) fill their background, which shades every second column.
void SensorConfigColumn::setSensorNumber(int sensor)
{
    enable->setText(tr("Sensor &%1").arg(sensor));
    setBackgroundRole(QPalette::AlternateBase);
    setAutoFillBackground(sensor % 2 == 0);
}

SensorConfigCaptions::SensorConfigCaptions(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    for (int r = 0; r < RowCount; ++r) {
        auto *label = new QLabel(tr(RowCaptions[r]), this);
        label->setFixedHeight(SensorConfigColumn::rowHeight());
        layout->addWidget(label);
        m_captions << label;
        // Rows 1 and 6 are "Sensor name" and "Enable reset", matching where the sensor columns put
        // their lines.
        if (endsGroup(r))
            addGroupLine(layout, this);
    }
    layout->addStretch();
}

// Stops at the shorter of the two lists. Both hold thirteen entries, so every caption gets a
// buddy.
void SensorConfigCaptions::setBuddies(const SensorConfigColumn *beside)
{
    const QList<QWidget *> controls = beside->rows();
    for (int r = 0; r < m_captions.size() && r < controls.size(); ++r)
        m_captions[r]->setBuddy(controls[r]);
}

} // namespace tavex
