// Controls that hold a configuration value exactly, so that whatever a file
// holds survives being shown and saved again: a numeric field that keeps the
// full double, a check box that keeps any integer flag, and a selector that
// keeps codes it has no entry for.
#pragma once

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

namespace tavex::platform {

// A numeric field for doubles. Editable fields show the full value
// (17 significant digits at most); displays may show a fixed number of
// decimals. Holds the exact double set or typed.
class NumericField : public QLineEdit
{
    Q_OBJECT
public:
    explicit NumericField(QWidget *parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);

    // Decimals shown; -1 (default) shows the value with all its digits.
    void setDecimals(int decimals);
    // Shows the value as an unsigned integer (for word channels).
    void setIntegerDisplay(bool on);

    // Read-only indicator (true) or editable control (false).
    void setIndicator(bool on);

    void setTextBackground(const QColor &colour);
    QColor textBackground() const;

signals:
    // The operator changed the value and left the field or pressed Enter.
    void committed();

private:
    void commitText();
    QString format(double value) const;

    double m_value = 0.0;
    int m_decimals = -1;
    bool m_integer = false;
    bool m_enterPressed = false;
};

// A check box holding a 32-bit flag. Any value other than 0 shows as
// ticked; the exact value is kept until the operator clicks the box, which
// makes it 1 or 0.
class FlagCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit FlagCheckBox(QWidget *parent = nullptr);

    qint32 value() const { return m_value; }
    void setValue(qint32 value);

signals:
    // The operator clicked the box.
    void committed();

private:
    qint32 m_value = 0;
};

// A selector of 16-bit codes. A code without an entry (a hand-edited file
// may hold any code) is shown as "Code N" and kept as it is.
class CodeSelector : public QComboBox
{
    Q_OBJECT
public:
    explicit CodeSelector(QWidget *parent = nullptr);

    void addCode(quint16 code, const QString &label);
    quint16 code() const;
    void setCode(quint16 code);

    // A selector the operator cannot change (a display of the code).
    void setIndicator(bool on);

signals:
    // The operator picked an entry.
    void committed();
};

// A spin box for unsigned 16-bit values (0 to 65535).
class WordSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit WordSpinBox(QWidget *parent = nullptr);
    quint16 word() const { return quint16(value()); }
    void setWord(quint16 v) { setValue(v); }
    void setIndicator(bool on);
};

} // namespace tavex::platform

namespace tavex::platform {

// Gives a control the caption label that is shown and hidden with it.
void setCaption(QWidget *control, QWidget *caption);
// Shows or hides a control together with its caption.
void setControlVisible(QWidget *control, bool visible);
// Keeps a control's place in its layout while it is hidden, so that rows
// of side-by-side panels stay aligned.
void keepSpaceWhenHidden(QWidget *control);

} // namespace tavex::platform

#include <functional>

namespace tavex::platform {

// Calls `committed` when the operator commits a text field: Enter, or
// leaving the field after changing it. Text set by the program is no commit.
void onTextCommitted(QLineEdit *field, std::function<void()> committed);

// Calls `help` when the operator right-clicks the control.
void onRightClick(QWidget *control, std::function<void()> help);

// Turns a text field into a masked password field: every character shows
// as '*', at most maxLength characters, and only printable ASCII (blank to
// '~') can be typed or pasted.
void makePasswordField(QLineEdit *field, int maxLength);

} // namespace tavex::platform
