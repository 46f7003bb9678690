/*
 * Small control classes and helpers shared by the panels. NumericField holds a double, shows it
 * formatted and emits committed when the operator confirms a value. FlagCheckBox keeps an integer
 * flag, CodeSelector maps combo entries to 16-bit codes, and WordSpinBox spans the 16-bit range.
 * The setIndicator methods turn these inputs into displays. The free functions tie a caption to
 * its control through a dynamic property, give plain line edits the same commit rule, and set up
 * right-click help and password fields.
 */
#include "platform/Controls.h"

#include <QEvent>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <cmath>

namespace tavex::platform {

NumericField::NumericField(QWidget *parent) : QLineEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setText(format(m_value));
    // Enter commits even an unchanged value (the operator confirms it);
    // leaving the field commits only a change.
    connect(this, &QLineEdit::returnPressed, this, [this] { m_enterPressed = true; });
    // Qt emits returnPressed before editingFinished, so m_enterPressed is already set when
    // commitText runs for an Enter key.
    connect(this, &QLineEdit::editingFinished, this, &NumericField::commitText);
}

// setValue emits nothing; only commitText emits committed, so values set by the program do not
// echo back as operator input.
void NumericField::setValue(double value)
{
    m_value = value;
    setText(format(value));
}

void NumericField::setDecimals(int decimals)
{
    m_decimals = decimals;
    setText(format(m_value));
}

void NumericField::setIntegerDisplay(bool on)
{
    m_integer = on;
    setText(format(m_value));
}

void NumericField::setIndicator(bool on)
{
    setReadOnly(on);
    setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
}

void NumericField::setTextBackground(const QColor &colour)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, colour);
    setPalette(p);
}

QColor NumericField::textBackground() const { return palette().color(QPalette::Base); }

// With no decimals set, a value of 0.1 shows as "0.1" and not as a long expansion.
QString NumericField::format(double value) const
{
    if (m_integer)
        return QString::number(qulonglong(value < 0 ? 0 : value));
    if (m_decimals >= 0)
        return QString::number(value, 'f', m_decimals);
    // Shortest text that reads back as the same double.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

void NumericField::commitText()
{
    const bool enter = m_enterPressed;
    m_enterPressed = false;
    // The Enter flag is cleared before this early return, so it cannot carry over to a later
    // commit.
    if (isReadOnly())
        return;
    bool ok = false;
    const QString typed = text().trimmed();
    // Tries the C locale first, then the default locale. Under a locale with a decimal comma,
    // "3,5" fails the first parse and reads as 3.5 in the second.
    double parsed = QLocale::c().toDouble(typed, &ok);
    if (!ok) // accept the operator's own decimal comma as well
        parsed = QLocale().toDouble(typed, &ok);
    if (!ok || std::isnan(parsed)) {
        setText(format(m_value)); // not a number: keep the old value
        return;
    }
    // Leaving the field with the same value and the same text emits nothing. "3.50" against a
    // shown "3.5" still commits, and the text is reformatted.
    if (!enter && parsed == m_value && text() == format(m_value))
        return;
    m_value = parsed;
    setText(format(m_value));
    emit committed();
}

// clicked fires only on user action, not on setChecked, so setValue does not emit committed.
FlagCheckBox::FlagCheckBox(QWidget *parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::clicked, this, [this](bool checked) {
        m_value = checked ? 1 : 0;
        emit committed();
    });
}

// Any nonzero value checks the box but is kept as given: 5 stays 5 until the operator clicks,
// which stores 1 or 0.
void FlagCheckBox::setValue(qint32 value)
{
    m_value = value;
    setChecked(value != 0);
}

// activated fires only on a user choice, not on setCurrentIndex, so setCode does not emit
// committed.
CodeSelector::CodeSelector(QWidget *parent) : QComboBox(parent)
{
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int) { emit committed(); });
}

void CodeSelector::addCode(quint16 code, const QString &label) { addItem(label, QVariant::fromValue<uint>(code)); }

// Returns 0 when no entry is current, for example when the list is empty.
quint16 CodeSelector::code() const
{
    const QVariant data = currentData();
    return data.isValid() ? quint16(data.toUInt()) : 0;
}

// A code missing from the list is added as an entry "Code N" and selected. setCode(7) on a list
// without 7 shows "Code 7" instead of losing the value.
void CodeSelector::setCode(quint16 code)
{
    int index = findData(QVariant::fromValue<uint>(code));
    if (index < 0) {
        addCode(code, tr("Code %1").arg(code));
        index = count() - 1;
    }
    setCurrentIndex(index);
}

// Blocks mouse and keyboard instead of disabling the control, so the current entry stays drawn
// normally.
void CodeSelector::setIndicator(bool on)
{
    setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, on);
}

WordSpinBox::WordSpinBox(QWidget *parent) : QSpinBox(parent) { setRange(0, 65535); }

void WordSpinBox::setIndicator(bool on)
{
    setReadOnly(on);
    setButtonSymbols(on ? QAbstractSpinBox::NoButtons : QAbstractSpinBox::UpDownArrows);
    setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
}

} // namespace tavex::platform

namespace tavex::platform {

namespace {
constexpr char CaptionProperty[] = "tavexCaption";
}

void setCaption(QWidget *control, QWidget *caption)
{
    control->setProperty(CaptionProperty, QVariant::fromValue<QObject *>(caption));
}

// Does nothing for a null control. A control without a stored caption is shown or hidden alone,
// because qobject_cast yields null.
void setControlVisible(QWidget *control, bool visible)
{
    if (!control)
        return;
    control->setVisible(visible);
    if (auto *caption = qobject_cast<QWidget *>(control->property(CaptionProperty).value<QObject *>()))
        caption->setVisible(visible);
}

void keepSpaceWhenHidden(QWidget *control)
{
    QSizePolicy policy = control->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    control->setSizePolicy(policy);
}

} // namespace tavex::platform

namespace tavex::platform {

// Enter always commits and clears the modified flag, so the editingFinished that follows returns
// early. Leaving the field commits only if the text was edited since the last commit.
void onTextCommitted(QLineEdit *field, std::function<void()> committed)
{
    QObject::connect(field, &QLineEdit::returnPressed, field, [field, committed] {
        field->setModified(false);
        committed();
    });
    QObject::connect(field, &QLineEdit::editingFinished, field, [field, committed] {
        if (!field->isModified())
            return; // unchanged, or already committed by Enter
        field->setModified(false);
        committed();
    });
}

void onRightClick(QWidget *control, std::function<void()> help)
{
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(control, &QWidget::customContextMenuRequested, control, [help](const QPoint &) { help(); });
}

// The validator accepts only characters from space through tilde; the length cap comes from the
// caller.
void makePasswordField(QLineEdit *field, int maxLength)
{
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(maxLength);
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    static const QRegularExpression printableAscii(QStringLiteral("[ -~]*"));
    field->setValidator(new QRegularExpressionValidator(printableAscii, field));
}

} // namespace tavex::platform
