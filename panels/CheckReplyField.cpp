/*
 * Turns the connection check's text into a visible outcome. Each text change classifies the text
 * again, then sets the tint, ink, bold or italic font, tooltip, accessible description and a
 * leading tick or cross. outcomeOf and symbol are static, so other code can classify a text or
 * draw the symbol without a field.
 */
#include "panels/CheckReplyField.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>

namespace tavex {

namespace {

// Dark ink on a light tint: readable, and the symbol's shape says the same
// as its colour.
const QColor AnsweredInk{0x0B, 0x5D, 0x1E};
const QColor AnsweredTint{0xDD, 0xF4, 0xDD};
const QColor NoAnswerInk{0xA1, 0x12, 0x12};
const QColor NoAnswerTint{0xFB, 0xDE, 0xDE};

} // namespace

CheckReplyField::CheckReplyField(QWidget *parent) : QLineEdit(parent)
{
    setReadOnly(true);
    setPlaceholderText(tr("not checked yet"));
    // The icon action starts hidden; showOutcome shows it only when symbol returns a non-null
    // icon.
    m_symbol = addAction(QIcon(), QLineEdit::LeadingPosition);
    m_symbol->setVisible(false);
    // The outcome follows every text change, including setText calls made by the connection check
    // itself.
    connect(this, &QLineEdit::textChanged, this, &CheckReplyField::showOutcome);
}

CheckReplyField::Outcome CheckReplyField::outcomeOf(const QString &text)
{
    // The comparisons are exact and case-sensitive, so "try" or "TIMEOUT " counts as a reply and
    // shows as Answered.
    if (text.isEmpty())
        return Outcome::None;
    if (text == QLatin1String(CheckTryingText))
        return Outcome::Trying;
    if (text == QLatin1String(CheckTimeoutText))
        return Outcome::NoAnswer;
    return Outcome::Answered;
}

QIcon CheckReplyField::symbol(Outcome outcome, int size)
{
    if (outcome != Outcome::Answered && outcome != Outcome::NoAnswer)
        return QIcon();
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool answered = outcome == Outcome::Answered;
    // The pen width scales with the icon: a 24-pixel icon gets 4, and anything up to 12 pixels
    // gets the 2-pixel minimum.
    QPen pen(answered ? AnsweredInk : NoAnswerInk, qMax(2.0, size / 6.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Points are given as fractions of the icon's side, so the tick and the cross keep their shape
    // at any size.
    const auto at = [size](qreal x, qreal y) { return QPointF(x * size, y * size); };
    if (answered) {
        QPainterPath tick;
        tick.moveTo(at(0.16, 0.55));
        tick.lineTo(at(0.40, 0.80));
        tick.lineTo(at(0.86, 0.22));
        painter.drawPath(tick);
    } else {
        painter.drawLine(at(0.22, 0.22), at(0.78, 0.78));
        painter.drawLine(at(0.78, 0.22), at(0.22, 0.78));
    }
    return QIcon(pixmap);
}

void CheckReplyField::showOutcome()
{
    m_outcome = outcomeOf(text());

    // Only the outcome's colours are set; everything else follows the
    // panel.
    QPalette p;
    QFont f = font();
    // Bold for both final outcomes, so the difference between them does not rest on colour alone.
    f.setBold(m_outcome == Outcome::Answered || m_outcome == Outcome::NoAnswer);
    f.setItalic(m_outcome == Outcome::Trying);
    QString explanation;
    // A fresh palette is used on every call, so Trying and None lose the tint left by a previous
    // outcome.
    switch (m_outcome) {
    case Outcome::Answered:
        p.setColor(QPalette::Base, AnsweredTint);
        p.setColor(QPalette::Text, AnsweredInk);
        explanation = tr("The sensor answered.");
        break;
    case Outcome::NoAnswer:
        p.setColor(QPalette::Base, NoAnswerTint);
        p.setColor(QPalette::Text, NoAnswerInk);
        explanation = tr("No answer from the sensor.");
        break;
    case Outcome::Trying:
        explanation = tr("Checking the connection...");
        break;
    case Outcome::None:
        break;
    }
    setPalette(p);
    setFont(f);
    setToolTip(explanation);
    setAccessibleDescription(explanation);
    // The icon is one text line high, so it follows the field's font size.
    m_symbol->setIcon(symbol(m_outcome, fontMetrics().height()));
    m_symbol->setVisible(!m_symbol->icon().isNull());
}

} // namespace tavex
