/*
 * Draws one line of text inside a frame and uses the font metrics to decide whether the text fits
 * between the padding. Text that does not fit is shortened in the middle when painted, and the
 * tool tip holds the whole text only in that case; it is refreshed on every text change and
 * resize. The size hint asks for the full text, and the minimum asks for "M…M".
 */
#include "platform/StatusText.h"

#include <QPainter>

namespace tavex::platform {

namespace {

// Room left and right of the text.
constexpr int Padding = 4;
// Text widths are rounded to whole pixels; the eliding measures finer.
constexpr int Rounding = 2;

} // namespace

StatusText::StatusText(QWidget *parent) : QFrame(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void StatusText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    // The size hint depends on the text width, so the layout must ask for it again.
    updateGeometry();
    updateToolTip();
    update();
}

bool StatusText::isElided() const
{
    // A 100-pixel contents width leaves 92 pixels for the text.
    return fontMetrics().horizontalAdvance(m_text) > contentsRect().width() - 2 * Padding;
}

QString StatusText::shownText() const
{
    if (!isElided())
        return m_text;
    return fontMetrics().elidedText(m_text, Qt::ElideMiddle, contentsRect().width() - 2 * Padding);
}

QSize StatusText::sizeHint() const
{
    const QMargins frame = contentsMargins();
    // Rounding keeps the full text from measuring as elided at exactly its hinted width.
    return QSize(fontMetrics().horizontalAdvance(m_text) + Rounding + 2 * Padding + frame.left() + frame.right(),
                 fontMetrics().height() + frame.top() + frame.bottom());
}

QSize StatusText::minimumSizeHint() const
{
    const QMargins frame = contentsMargins();
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("M\u2026M")) + 2 * Padding + frame.left() + frame.right(),
                 fontMetrics().height() + frame.top() + frame.bottom());
}

void StatusText::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(Padding, 0, -Padding, 0);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

void StatusText::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Whether the text is elided depends on the width, and so does the tool tip.
    updateToolTip();
}

void StatusText::updateToolTip() { setToolTip(isElided() ? m_text : QString()); }

} // namespace tavex::platform
