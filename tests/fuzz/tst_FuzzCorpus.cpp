// Runs one fuzz target's seed corpus (tests/fuzz/corpus/<target>) and the
// inputs that once made it fail (tests/fuzz/regressions/<target>) through
// its check, built with the normal compiler and without a fuzzing engine,
// so that the seeds stay valid and no old failure comes back.
#include "tests/fuzz/FuzzTarget.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestFuzzCorpus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QByteArray failure = tavex::fuzz::SetUpFuzzTarget();
        QVERIFY2(failure.isEmpty(), failure.constData());
    }

    void cleanupTestCase() { tavex::fuzz::TearDownFuzzTarget(); }

    void inputs_data()
    {
        QTest::addColumn<QString>("path");
        const QDir seeds(QStringLiteral(TAVEX_FUZZ_SEEDS_DIR));
        const QStringList files = seeds.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!files.isEmpty(), "empty seed corpus");
        for (const QString &name : files)
            QTest::newRow(qPrintable(QStringLiteral("seed ") + name)) << seeds.filePath(name);
        // A target without regressions has no folder of them.
        const QDir regressions(QStringLiteral(TAVEX_FUZZ_REGRESSIONS_DIR));
        for (const QString &name : regressions.entryList(QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(QStringLiteral("regression ") + name)) << regressions.filePath(name);
    }

    void inputs()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray failure =
            tavex::fuzz::CheckFuzzInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()), size_t(bytes.size()));
        QVERIFY2(failure.isEmpty(), failure.constData());
    }
};

QTEST_MAIN(TestFuzzCorpus)
#include "tst_FuzzCorpus.moc"
