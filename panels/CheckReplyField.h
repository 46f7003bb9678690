// The reply field of the communication set-up panel. The connection check
// writes "TRY", then the sensor's reply text or "TIMEOUT" into it; the field
// marks the outcome with a symbol, bold text and a tint, so that an answer
// and a TIMEOUT differ at a glance, also to an operator who cannot tell red
// from green.
#pragma once

#include <QLineEdit>

class QAction;

namespace tavex {

// What the connection check writes while it runs and when nothing answered.
inline constexpr char CheckTryingText[] = "TRY";
inline constexpr char CheckTimeoutText[] = "TIMEOUT";

class CheckReplyField : public QLineEdit
{
    Q_OBJECT
public:
    enum class Outcome { None, Trying, Answered, NoAnswer };

    explicit CheckReplyField(QWidget *parent = nullptr);

    // The outcome the text stands for: empty, "TRY", "TIMEOUT", or any
    // other text, which is the sensor's reply.
    Outcome outcome() const { return m_outcome; }
    static Outcome outcomeOf(const QString &text);

    // The symbol shown for an outcome (none for None and Trying): a tick
    // for an answer, a cross for no answer.
    static QIcon symbol(Outcome outcome, int size);

private:
    void showOutcome();

    Outcome m_outcome = Outcome::None;
    QAction *m_symbol;
};

} // namespace tavex
