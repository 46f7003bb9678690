// The communication set-up panel's reply field: the connection check's
// outcome is marked by a symbol of its own shape besides colour, and the
// texts the connection check writes are read as the outcomes they are.
#include "comm/ConnectionSetup.h"
#include "config/LiveConfiguration.h"
#include "panels/Panels.h"
#include "tests/support/SensorPeers.h"
#include "tests/support/StationTestCase.h"

#include <QtTest>

using namespace tavex;
using Outcome = CheckReplyField::Outcome;

// Registers Outcome so it can serve as a QTest column type and be read with QFETCH.
Q_DECLARE_METATYPE(CheckReplyField::Outcome)

namespace {

// Which pixels a symbol covers, whatever their colour.
QImage shapeOf(const QIcon &icon)
{
    // Rendered at 32×32 in ARGB32 so that qAlpha reads real alpha. Pixels more than half opaque
    // become 1, whatever their colour.
    QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage shape(image.size(), QImage::Format_Mono);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            shape.setPixel(x, y, qAlpha(image.pixel(x, y)) > 127 ? 1 : 0);
    return shape;
}

bool tinted(const CheckReplyField &field)
{
    // Any change of the field's Base colour from a plain QLineEdit's counts as tinted.
    return field.palette().color(QPalette::Base) != QLineEdit().palette().color(QPalette::Base);
}

} // namespace

class CheckReplyTest : public test::StationTestCase
{
    Q_OBJECT

private slots:
    void outcomeOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<bool>("marked");
        QTest::newRow("not checked yet") << "" << Outcome::None << false;
        QTest::newRow("checking") << "TRY" << Outcome::Trying << false;
        // Only the exact uppercase "TIMEOUT" means no answer. "TIMEOUT 30 S" and "timeout" count
        // as replies, so matching covers the whole text and is case-sensitive.
        QTest::newRow("no answer") << "TIMEOUT" << Outcome::NoAnswer << true;
        QTest::newRow("a sensor's reply") << "TAVEX SENSOR 4.8" << Outcome::Answered << true;
        QTest::newRow("a reply naming a time-out") << "TIMEOUT 30 S" << Outcome::Answered << true;
        QTest::newRow("a reply in small letters") << "timeout" << Outcome::Answered << true;
    }

    void outcomeOfText()
    {
        QFETCH(QString, text);
        QFETCH(Outcome, outcome);
        QFETCH(bool, marked);
        CheckReplyField field;
        // Writing a different text first makes the row's text a real change, so the empty row must
        // clear whatever the earlier text set.
        field.setText(QStringLiteral("SOMETHING BEFORE"));
        field.setText(text);
        QCOMPARE(field.text(), text); // the field shows what was written
        QCOMPARE(field.outcome(), outcome);
        QCOMPARE(tinted(field), marked);
        QCOMPARE(field.font().bold(), marked);
        // A tooltip is expected for every outcome except None, including Trying, which is not
        // marked.
        QCOMPARE(!field.toolTip().isEmpty(), outcome != Outcome::None);
        const QList<QAction *> symbols = field.actions();
        // The field carries exactly one action, the symbol, and it is visible only when the
        // outcome is marked.
        QCOMPARE(symbols.size(), 1);
        QCOMPARE(symbols.first()->isVisible(), marked);
    }

    // Told apart without colour: the two symbols differ in shape.
    void answerAndNoAnswerDifferInShape()
    {
        const QImage answered = shapeOf(CheckReplyField::symbol(Outcome::Answered, 32));
        const QImage noAnswer = shapeOf(CheckReplyField::symbol(Outcome::NoAnswer, 32));
        QVERIFY(!answered.isNull() && !noAnswer.isNull());
        int differing = 0;
        for (int y = 0; y < answered.height(); ++y)
            for (int x = 0; x < answered.width(); ++x)
                differing += answered.pixelIndex(x, y) != noAnswer.pixelIndex(x, y);
        // More than a tenth of the pixels must differ: at 32×32, that is more than 102 of 1024. A
        // failure prints the count.
        QVERIFY2(differing > answered.width() * answered.height() / 10, qPrintable(QString::number(differing)));
    }

    // The texts the connection check writes are the ones the field reads.
    void connectionCheckOutcome_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("the sensor answers") << true << Outcome::Answered;
        QTest::newRow("nobody answers") << false << Outcome::NoAnswer;
    }

    void connectionCheckOutcome()
    {
        QFETCH(bool, listening);
        QFETCH(Outcome, outcome);
        test::TcpPeer sensor;
        CommSetupControls &c = Panels.commSetup;
        c.protocol->setCode(ProtocolTcpIp);
        c.ipAddress->setEditText(QStringLiteral("127.0.0.1"));
        // With no listener, a local port that is closed makes the check end with no answer.
        c.portNumber->setText(QString::number(listening ? sensor.port() : test::closedLocalPort()));
        QList<Outcome> seen;
        // The lambda captures locals by reference, so it is disconnected below before they go out
        // of scope.
        connect(c.reply, &QLineEdit::textChanged, this, [&seen, &c] { seen << c.reply->outcome(); });

        TryConfConnection(WorkingCommSettings());

        // Exactly two text changes are expected, Trying and then the outcome, already recorded
        // when TryConfConnection returns.
        QCOMPARE(seen, (QList<Outcome>{Outcome::Trying, outcome}));
        disconnect(c.reply, nullptr, this, nullptr);
    }
};

QTEST_MAIN(CheckReplyTest)
#include "tst_check_reply.moc"
