// Keyboard use of every panel: each caption's buddy is the control beside
// it in the same panel and belongs to no other caption, an Alt key is
// claimed by one caption or control only, the Alt keys move the focus to
// the captioned controls, and Tab visits every control in reading order.
#include "app/Station.h"
#include "panels/Panels.h"
#include "tests/panels/PanelViews.h"
#include "tests/support/StationTestCase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QtTest>

using namespace tavex;

namespace {

QString describe(const QWidget *w)
{
    if (!w)
        return QStringLiteral("(none)");
    QString text;
    if (auto *label = qobject_cast<const QLabel *>(w))
        text = label->text();
    else if (auto *button = qobject_cast<const QAbstractButton *>(w))
        text = button->text();
    QString name = w->objectName();
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (!p->objectName().isEmpty()) {
            name = p->objectName() + QLatin1Char('/') + name;
            break;
        }
    return text.isEmpty() ? name : QStringLiteral("%1 \"%2\"").arg(name, text);
}

QKeySequence mnemonicOf(const QString &text) { return QKeySequence::mnemonic(text); }

// The captions an operator sees in the view: labels shown under its root.
QList<QLabel *> captionsIn(QWidget *root)
{
    QList<QLabel *> captions;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root->window()))
            captions << label;
    return captions;
}

// The control beside a caption: the nearest one to its right on the same
// line, or, when there is none, the nearest one below it.
QWidget *controlBeside(const QLabel *caption, const QList<QWidget *> &controls)
{
    const QRect c = test::rectInWindow(caption);
    const int middle = c.center().y();
    QWidget *right = nullptr, *below = nullptr;
    for (QWidget *w : controls) {
        const QRect r = test::rectInWindow(w);
        if (r.left() >= c.right() - 1 && r.top() <= middle && r.bottom() >= middle
            && (!right || r.left() < test::rectInWindow(right).left()))
            right = w;
        if (r.top() >= c.bottom() - 1 && r.left() <= c.right() && r.right() >= c.left()
            && (!below || r.top() < test::rectInWindow(below).top()))
            below = w;
    }
    return right ? right : below;
}

bool takesFocus(const QWidget *w) { return w->focusPolicy() & Qt::TabFocus; }

// Who answers which Alt key in the window: captions through their buddies,
// buttons and check boxes through their own text, group boxes, and the
// menu titles of the main window.
QMultiMap<QKeySequence, QPair<QString, QObject *>> altKeys(QWidget *window)
{
    QMultiMap<QKeySequence, QPair<QString, QObject *>> keys;
    const auto add = [&keys](const QString &text, QObject *owner) {
        const QKeySequence key = mnemonicOf(text);
        if (!key.isEmpty())
            keys.insert(key, {text, owner});
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w); label && label->buddy())
            add(label->text(), label);
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            add(button->text(), button);
        else if (auto *box = qobject_cast<QGroupBox *>(w))
            add(box->title(), box);
    }
    if (auto *main = qobject_cast<QMainWindow *>(window))
        for (QAction *menu : main->menuBar()->actions())
            add(menu->text(), menu);
    return keys;
}

// Whether Tab from `a` to `b` keeps the reading order: below their nearest
// common ancestor, the part holding `b` lies to the right of the part
// holding `a` on the same line, or further down.
bool inReadingOrder(QWidget *a, QWidget *b)
{
    QWidget *common = a->parentWidget();
    while (common && !common->isAncestorOf(b))
        common = common->parentWidget();
    if (!common)
        return false;
    const auto partOf = [common](QWidget *w) {
        while (w->parentWidget() != common)
            w = w->parentWidget();
        return w;
    };
    const QRect ra = partOf(a)->geometry(), rb = partOf(b)->geometry();
    const bool sameLine = ra.top() < rb.bottom() && rb.top() < ra.bottom();
    return sameLine ? ra.left() < rb.left() : ra.top() < rb.top();
}

} // namespace

class PanelKeyboardTest : public test::FreshStationTestCase
{
    Q_OBJECT

public:
    PanelKeyboardTest() : FreshStationTestCase(StationStarted) {}

private slots:
    void captionsPointAtTheControlBesideThem_data() { views(); }

    void captionsPointAtTheControlBesideThem()
    {
        QFETCH(QString, view);
        QWidget *window = test::showPanelView(view);
        QVERIFY(window);
        QWidget *root = test::viewRoot(window);
        const QList<QWidget *> controls = test::controlsIn(root);
        const QList<QLabel *> captions = captionsIn(root);
        QHash<QWidget *, QLabel *> captionOf;
        for (QLabel *caption : captions) {
            QWidget *buddy = caption->buddy();
            QVERIFY2(buddy, qPrintable(describe(caption) + QStringLiteral(" has no buddy")));
            QVERIFY2(root->isAncestorOf(buddy),
                     qPrintable(describe(caption) + QStringLiteral(" points into another panel: ") + describe(buddy)));
            QWidget *beside = controlBeside(caption, controls);
            QVERIFY2(beside == buddy, qPrintable(QStringLiteral("%1 points at %2, beside it is %3")
                                                     .arg(describe(caption), describe(buddy), describe(beside))));
            QVERIFY2(!captionOf.contains(buddy), qPrintable(QStringLiteral("%1 and %2 point at the same control")
                                                                .arg(describe(captionOf.value(buddy)), describe(caption))));
            captionOf.insert(buddy, caption);
            // A caption of a control that takes the focus carries an Alt key,
            // unless the control is a button, which answers its own text.
            if (takesFocus(buddy) && !qobject_cast<QAbstractButton *>(buddy))
                QVERIFY2(!mnemonicOf(caption->text()).isEmpty(), qPrintable(describe(caption) + QStringLiteral(" has no Alt key")));
        }
    }

    void altKeysAreUnique_data() { views(); }

    void altKeysAreUnique()
    {
        QFETCH(QString, view);
        QWidget *window = test::showPanelView(view);
        QVERIFY(window);
        // One key, one meaning: several owners of a key are allowed only
        // for the same caption in each of several blocks of the same kind,
        // which the key then visits in turn.
        const auto keys = altKeys(window);
        for (const QKeySequence &key : keys.uniqueKeys()) {
            const auto owners = keys.values(key);
            if (owners.size() == 1)
                continue;
            for (const auto &owner : owners)
                QVERIFY2(owner.first == owners.first().first && qobject_cast<QLabel *>(owner.second),
                         qPrintable(QStringLiteral("%1 is claimed by \"%2\" and \"%3\"")
                                        .arg(key.toString(), owners.first().first, owner.first)));
        }
    }

    void altKeyMovesTheFocusToTheCaptionedControl_data() { views(); }

    void altKeyMovesTheFocusToTheCaptionedControl()
    {
        QFETCH(QString, view);
        QWidget *window = test::showPanelView(view);
        QVERIFY(window);
        QMultiMap<QKeySequence, QWidget *> targets;
        for (QLabel *caption : captionsIn(test::viewRoot(window))) {
            QWidget *buddy = caption->buddy();
            const QKeySequence key = mnemonicOf(caption->text());
            if (buddy && !key.isEmpty() && !qobject_cast<QAbstractButton *>(buddy))
                targets.insert(key, buddy);
        }
        for (const QKeySequence &key : targets.uniqueKeys()) {
            const QList<QWidget *> expected = targets.values(key);
            if (QWidget *focus = QApplication::focusWidget())
                focus->clearFocus();
            // A key several captions share visits their controls in turn.
            QSet<QWidget *> reached;
            QStringList reachedNames;
            for (int i = 0; i < expected.size(); ++i) {
                QTest::keyClick(window, Qt::Key(key[0].key()), Qt::AltModifier);
                QWidget *focus = test::owningControl(QApplication::focusWidget());
                reached.insert(focus);
                reachedNames << describe(focus);
            }
            QStringList wantedNames;
            for (QWidget *w : expected)
                wantedNames << describe(w);
            QVERIFY2(reached == QSet<QWidget *>(expected.cbegin(), expected.cend()),
                     qPrintable(QStringLiteral("%1 moved the focus to %2, not to %3")
                                    .arg(key.toString(), reachedNames.join(QStringLiteral(", ")),
                                         wantedNames.join(QStringLiteral(", ")))));
        }
    }

    void tabVisitsEveryControlInReadingOrder_data() { views(); }

    void tabVisitsEveryControlInReadingOrder()
    {
        QFETCH(QString, view);
        QWidget *window = test::showPanelView(view);
        QVERIFY(window);
        QWidget *root = test::viewRoot(window);
        QSet<QWidget *> expected;
        for (QWidget *w : test::controlsIn(root))
            if (w->isVisibleTo(window) && w->isEnabled() && takesFocus(w))
                expected.insert(w);

        QList<QWidget *> order;
        if (!expected.isEmpty()) {
            // Tab until the focus comes back to where it started.
            QWidget *first = test::owningControl(QApplication::focusWidget());
            if (!first) {
                QTest::keyClick(window, Qt::Key_Tab);
                first = test::owningControl(QApplication::focusWidget());
            }
            QVERIFY(first);
            order << first;
            for (int i = 0; i <= expected.size(); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget *next = test::owningControl(QApplication::focusWidget());
                if (next == first)
                    break;
                order << next;
            }
        }
        QCOMPARE(QSet<QWidget *>(order.cbegin(), order.cend()).size(), order.size());
        for (QWidget *w : expected)
            QVERIFY2(order.contains(w), qPrintable(describe(w) + QStringLiteral(" is never reached by Tab")));
        for (QWidget *w : order)
            QVERIFY2(expected.contains(w), qPrintable(QStringLiteral("Tab reaches %1, which is not a control of the view")
                                                          .arg(describe(w))));
        for (int i = 1; i < order.size(); ++i)
            QVERIFY2(inReadingOrder(order[i - 1], order[i]),
                     qPrintable(QStringLiteral("Tab goes from %1 to %2").arg(describe(order[i - 1]), describe(order[i]))));
    }

private:
    static void views()
    {
        QTest::addColumn<QString>("view");
        for (const QString &view : test::panelViews())
            QTest::newRow(qPrintable(view)) << view;
    }

};

QTEST_MAIN(PanelKeyboardTest)
#include "tst_panel_keyboard.moc"
