// Runs every file of the fuzz seed corpus through the fuzz checks, with the
// normal compiler, so that the seeds stay valid and their checks hold.
#include "tests/fuzz/FuzzConfigInput.h"

#include <QDir>
#include <QFile>
#include <QTest>

class TestFuzzCorpus : public QObject
{
    Q_OBJECT

private slots:
    void corpus_data()
    {
        QTest::addColumn<QString>("path");
        const QDir dir(QStringLiteral(TAVEX_FUZZ_CORPUS_DIR));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!files.isEmpty(), "empty seed corpus");
        for (const QString &name : files)
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }

    void corpus()
    {
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const QByteArray failure =
            tavex::FuzzConfigInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()), size_t(bytes.size()));
        QVERIFY2(failure.isEmpty(), failure.constData());
    }
};

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_FuzzCorpus.moc"
