#include "panels/SensorConfigColumn.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tavex {

namespace {

const char *const RowCaptions[] = {
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Enable"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Sensor name"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Fixed set value"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Set value"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Fixed tolerance"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Tolerance"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Enable reset"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Protocol"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "COM port"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Baud rate"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "IP address"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Port number"),
    QT_TRANSLATE_NOOP("SensorConfigCaptions", "Communication"),
};

template <class T>
T *row(QVBoxLayout *layout, QWidget *parent, const char *objectName)
{
    auto *control = new T(parent);
    control->setObjectName(QLatin1String(objectName));
    control->setFixedHeight(SensorConfigColumn::RowHeight);
    platform::keepSpaceWhenHidden(control);
    layout->addWidget(control);
    return control;
}

} // namespace

SensorConfigColumn::SensorConfigColumn(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    enable = row<platform::FlagCheckBox>(layout, this, "enable");
    name = row<QLineEdit>(layout, this, "name");
    fixedSetvalue = row<platform::FlagCheckBox>(layout, this, "fixedSetvalue");
    setvalue = row<platform::NumericField>(layout, this, "setvalue");
    fixedTolerance = row<platform::FlagCheckBox>(layout, this, "fixedTolerance");
    tolerance = row<platform::NumericField>(layout, this, "tolerance");
    enableReset = row<platform::FlagCheckBox>(layout, this, "enableReset");
    protocol = row<platform::CodeSelector>(layout, this, "protocol");
    protocol->setIndicator(true);
    port = row<platform::WordSpinBox>(layout, this, "port");
    port->setIndicator(true);
    baudrate = row<platform::CodeSelector>(layout, this, "baudrate");
    baudrate->setIndicator(true);
    ipAddress = row<QLineEdit>(layout, this, "ipAddress");
    ipAddress->setReadOnly(true);
    portNumber = row<QLineEdit>(layout, this, "portNumber");
    portNumber->setReadOnly(true);
    selectComm = row<QPushButton>(layout, this, "selectComm");
    selectComm->setText(tr("Set up..."));
    layout->addStretch();
    setMinimumWidth(110);
}

void SensorConfigColumn::setSensorNumber(int sensor)
{
    enable->setText(tr("Sensor &%1").arg(sensor));
}

SensorConfigCaptions::SensorConfigCaptions(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 6, 0);
    layout->setSpacing(4);
    for (const char *text : RowCaptions) {
        auto *label = new QLabel(tr(text), this);
        label->setFixedHeight(SensorConfigColumn::RowHeight);
        layout->addWidget(label);
    }
    layout->addStretch();
}

} // namespace tavex
