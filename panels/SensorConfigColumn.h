// Custom widgets of the sensor configuration panel: one column per sensor,
// and the caption column beside them. The selectors are filled, and the
// texts given their capacities, by the configuration panels' set-up.
#pragma once

#include "platform/Controls.h"

#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace tavex {

// The controls of one sensor on the sensor configuration panel, top to
// bottom. Every row keeps its height while hidden, so the eight columns and
// the caption column stay aligned.
class SensorConfigColumn : public QWidget
{
    Q_OBJECT
public:
    explicit SensorConfigColumn(QWidget *parent = nullptr);

    // Labels the column "Sensor N".
    void setSensorNumber(int sensor);

    platform::FlagCheckBox *enable;        // "Sensor Enable"
    QLineEdit *name;                       // "Sensorname"
    platform::FlagCheckBox *fixedSetvalue; // "Enable Fixed Setvalue"
    platform::NumericField *setvalue;      // "Sensor Setvalue"
    platform::FlagCheckBox *fixedTolerance; // "Enable Fixed Tolerance"
    platform::NumericField *tolerance;     // "Sensor Tolerance"
    platform::FlagCheckBox *enableReset;   // "Enable Reset"
    platform::CodeSelector *protocol;      // "Communication Protocol"
    platform::WordSpinBox *port;           // "Communication Port"
    platform::CodeSelector *baudrate;      // "Baudrate"
    QLineEdit *ipAddress;                  // "IP Address"
    QLineEdit *portNumber;                 // "Port Number"
    QPushButton *selectComm;               // opens the communication set-up

    static constexpr int RowHeight = 26;
};

// The row captions to the left of the eight sensor columns.
class SensorConfigCaptions : public QWidget
{
    Q_OBJECT
public:
    explicit SensorConfigCaptions(QWidget *parent = nullptr);
};

} // namespace tavex
