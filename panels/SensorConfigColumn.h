// Custom widgets of the sensor configuration panel: one column per sensor,
// and the caption column beside them. The selectors are filled, and the
// texts given their capacities, by the configuration panels' set-up.
#pragma once

#include "platform/Controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QWidget>

namespace tavex {

// The controls of one sensor on the sensor configuration panel, top to
// bottom, in three groups: the sensor, its limits, its link. Every row
// keeps its height while hidden, so the eight columns and the caption
// column stay aligned.
class SensorConfigColumn : public QWidget
{
    Q_OBJECT
public:
    explicit SensorConfigColumn(QWidget *parent = nullptr);

    // Labels the column "Sensor N" and shades every second column.
    void setSensorNumber(int sensor);

    // The row controls, top to bottom.
    QList<QWidget *> rows() const;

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

    // The height of every row: the tallest control's in the current style.
    static int rowHeight();
};

// The row captions to the left of the eight sensor columns.
class SensorConfigCaptions : public QWidget
{
    Q_OBJECT
public:
    explicit SensorConfigCaptions(QWidget *parent = nullptr);

    // Each caption's buddy is the control beside it, in the first column;
    // its mnemonic takes the keyboard focus there.
    void setBuddies(const SensorConfigColumn *beside);

private:
    QList<QLabel *> m_captions;
};

} // namespace tavex
