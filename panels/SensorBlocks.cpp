/*
 * Builds the two per-sensor frames in code rather than from a panel file: the chart-page block,
 * with a strip chart, a column of captioned fields and a bottom row with the no-response marker
 * and the reset button, and the smaller summary block. The helpers in the anonymous namespace make
 * the shared pieces: read-only indicator displays with fixed decimals, captions tied to their
 * controls, a bold read-only name and a hidden red marker. Every control gets an object name,
 * which is how the panel loader finds it.
 */
#include "panels/SensorBlocks.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tavex {

namespace {

using platform::NumericField;

// Makes an indicator with setIndicator(true), so it is read-only and takes no focus. It shows a
// fixed number of decimals: with 3, a value of 0.1234 reads "0.123".
NumericField *display(QWidget *parent, const QString &objectName, int decimals)
{
    auto *field = new NumericField(parent);
    field->setObjectName(objectName);
    field->setIndicator(true);
    field->setDecimals(decimals);
    field->setMinimumWidth(70);
    return field;
}

// The buddy lets the caption's mnemonic move focus to the control. setCaption records the label on
// the control, so platform::setControlVisible shows or hides both together.
QLabel *caption(QWidget *parent, const QString &text, QWidget *control)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(control);
    platform::setCaption(control, label);
    return label;
}

// The sensor's name: shown, never typed into.
QLineEdit *nameField(QWidget *parent)
{
    auto *name = new QLineEdit(parent);
    name->setObjectName(QStringLiteral("name"));
    name->setReadOnly(true);
    name->setFocusPolicy(Qt::NoFocus);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    return name;
}

// Starts hidden. Only a later call to setVisible shows it.
QLabel *noResponseMarker(QWidget *parent)
{
    auto *label = new QLabel(QObject::tr("NO RESPONSE"), parent);
    label->setObjectName(QStringLiteral("noResponse"));
    label->setStyleSheet(QStringLiteral("QLabel { color: white; background: #C00000; font-weight: bold; padding: 1px 4px; }"));
    label->setVisible(false);
    return label;
}

} // namespace

SensorChartBlock::SensorChartBlock(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);

    name = nameField(this);

    status = new QLineEdit(this);
    status->setObjectName(QStringLiteral("status"));
    status->setReadOnly(true);
    status->setFocusPolicy(Qt::NoFocus);

    chart = new platform::StripChart(this);
    chart->setObjectName(QStringLiteral("chart"));

    // Set value and tolerance stay editable, unlike the indicator displays made just below.
    setValue = new NumericField(this);
    setValue->setObjectName(QStringLiteral("setValue"));
    tolerance = new NumericField(this);
    tolerance->setObjectName(QStringLiteral("tolerance"));
    value = display(this, QStringLiteral("value"), 1);
    pp = display(this, QStringLiteral("pp"), 1);
    mean = display(this, QStringLiteral("mean"), 2);
    stdDev = display(this, QStringLiteral("stdDev"), 3);
    outOfLimits = display(this, QStringLiteral("outOfLimits"), 1);

    port = new QLineEdit(this);
    port->setObjectName(QStringLiteral("port"));
    port->setReadOnly(true);
    port->setFocusPolicy(Qt::NoFocus);
    address = new QLineEdit(this);
    address->setObjectName(QStringLiteral("address"));
    address->setReadOnly(true);
    address->setFocusPolicy(Qt::NoFocus);

    noResponse = noResponseMarker(this);
    reset = new QPushButton(tr("Reset"), this);
    reset->setObjectName(QStringLiteral("reset"));

    // The captions are only marked for translation in the table; tr() translates them when each
    // row is built.
    auto *fields = new QGridLayout;
    const struct {
        const char *text;
        QWidget *control;
    } rows[] = {
        {QT_TR_NOOP("&Set value"), setValue}, {QT_TR_NOOP("&Tolerance"), tolerance},
        {QT_TR_NOOP("Value"), value},        {QT_TR_NOOP("PP"), pp},
        {QT_TR_NOOP("Mean"), mean},          {QT_TR_NOOP("Std. dev."), stdDev},
        {QT_TR_NOOP("Out of limits %"), outOfLimits},
        {QT_TR_NOOP("COM port"), port},      {QT_TR_NOOP("Address"), address},
    };
    int row = 0;
    for (const auto &r : rows) {
        QLabel *label = caption(this, tr(r.text), r.control);
        fields->addWidget(label, row, 0);
        r.control->setMaximumWidth(110);
        fields->addWidget(r.control, row, 1);
        // Port and address are left out of m_enabledOnly because the protocol decides whether they
        // are shown, not the enable state.
        if (r.control != port && r.control != address)
            m_enabledOnly << label << r.control;
        ++row;
    }
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(noResponse);
    bottom->addStretch();
    bottom->addWidget(reset);
    // The marker-and-reset row spans both grid columns. The stretch on the empty row beneath it
    // pushes the fields to the top.
    fields->addLayout(bottom, row, 0, 1, 2);
    fields->setRowStretch(row + 1, 1);

    auto *top = new QHBoxLayout;
    top->addWidget(name, 1);
    top->addWidget(status, 2);

    auto *body = new QHBoxLayout;
    body->addWidget(chart, 1);
    body->addLayout(fields);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);

    // Added after the loop, so enabledOnly() holds the seven captioned rows (label and control)
    // plus chart, reset and status. The name and the marker are not in it.
    m_enabledOnly << chart << reset << status;
}

// A grid: the name across the top, Value and Vector rows with their captions, and the marker
// across the bottom.
SensorSummaryBlock::SensorSummaryBlock(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    name = nameField(this);

    value = display(this, QStringLiteral("value"), 1);
    vector = display(this, QStringLiteral("vector"), 0);
    // Integer display truncates the value and shows negatives as 0, so 12.7 reads "12".
    vector->setIntegerDisplay(true);
    noResponse = noResponseMarker(this);

    auto *layout = new QGridLayout(this);
    layout->addWidget(name, 0, 0, 1, 2);
    layout->addWidget(caption(this, tr("Value"), value), 1, 0);
    layout->addWidget(value, 1, 1);
    layout->addWidget(caption(this, tr("Vector"), vector), 2, 0);
    layout->addWidget(vector, 2, 1);
    layout->addWidget(noResponse, 3, 0, 1, 2);
}

} // namespace tavex
