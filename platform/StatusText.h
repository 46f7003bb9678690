// A one-line text display for a status bar: when it gets less room than its
// text needs it shortens the text in the middle ("/data/rec…/Line 1") and
// offers the whole text as its tool tip, so that a long text never widens
// the window. It is a display, not a caption: no Alt key, no focus.
#pragma once

#include <QFrame>
#include <QString>

namespace tavex::platform {

class StatusText : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
public:
    explicit StatusText(QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // Repaints only when the text differs from the one shown.
    void setText(const QString &text);

    // Whether the text is shown shortened at the present width, and what
    // is shown.
    bool isElided() const;
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateToolTip();

    QString m_text;
};

} // namespace tavex::platform
