// The reader: cuts a byte stream into lines and applies the reading rules
// of IniReader.h to each line, adding what it finds to a document.

#include "config/IniReader.h"

#include "platform/Files.h"

namespace tavex {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// For a key of the form "<base> Line<digits>": the base (without
// surrounding blanks) and whether the number is 1. Returns false for any
// other key.
bool splitLineSuffix(QByteArrayView key, QByteArrayView *base, bool *isFirst)
{
    qsizetype digits = key.size();
    while (digits > 0 && isDigit(key[digits - 1]))
        --digits;
    if (digits == key.size() || digits < 6) // digits, plus at least "x Line"
        return false;
    const qsizetype line = digits - 4;
    if (qstrnicmp(key.data() + line, "line", 4) != 0 || key[line - 1] != ' ')
        return false;
    *base = trimIniBlanks(key.first(line - 1));
    if (base->isEmpty())
        return false;
    QByteArrayView number = key.sliced(digits);
    while (!number.isEmpty() && number.front() == '0')
        number = number.sliced(1);
    *isFirst = (number == "1");
    return true;
}

// Fed with a file's bytes in blocks of any size, adds its sections and
// items to a document.
class Reader
{
public:
    explicit Reader(IniDocument &document) : m_document(document) { m_line.reserve(IniDocument::MaxLineLength); }

    // A line ends at a CR, an LF or a CR LF. A CR LF is read as a line
    // ended by the CR and an empty one ended by the LF, which changes
    // nothing.
    void feed(QByteArrayView block)
    {
        while (!block.isEmpty()) {
            const qsizetype lf = block.indexOf('\n');
            QByteArrayView part = lf < 0 ? block : block.first(lf);
            for (qsizetype cr = part.indexOf('\r'); cr >= 0; cr = part.indexOf('\r')) {
                take(part.first(cr));
                endLine();
                part = part.sliced(cr + 1);
            }
            take(part);
            if (lf < 0)
                return; // the line goes on in the next block
            endLine();
            block = block.sliced(lf + 1);
        }
    }

    // After the last block: a last line without a line end counts too.
    void finish()
    {
        if (!m_line.isEmpty())
            endLine();
        endRun();
    }

private:
    // Adds bytes to the line being read; bytes beyond MaxLineLength are
    // dropped up to the line end.
    void take(QByteArrayView bytes)
    {
        m_line.append(bytes.first(qMin(bytes.size(), IniDocument::MaxLineLength - m_line.size())));
    }

    void endLine()
    {
        if (m_firstLine && m_line.startsWith("\xEF\xBB\xBF"))
            m_line.remove(0, 3); // a byte-order mark some editors put in front
        m_firstLine = false;
        processLine(trimIniBlanks(m_line));
        m_line.truncate(0); // keeps the buffer for the next line
    }

    void endRun()
    {
        m_runBase.clear();
        m_runItem = -1;
    }

    void processLine(QByteArrayView line)
    {
        if (line.isEmpty() || line.front() == ';')
            return;
        if (line.front() == '[') {
            processHeader(line);
            return;
        }
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return;
        const QByteArrayView key = trimIniBlanks(line.first(equals));
        QByteArrayView value = trimIniBlanks(line.sliced(equals + 1));
        if (key.isEmpty() || value.isEmpty() || m_section < 0)
            return;
        bool quoted = false;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.sliced(1, value.size() - 2);
            quoted = true;
        }
        processItem(key, value, quoted);
    }

    void processHeader(QByteArrayView line)
    {
        endRun();
        // The items under a broken or repeated header are not taken: they
        // would otherwise land in the section above.
        m_section = -1;
        const qsizetype close = line.lastIndexOf(']');
        if (close <= 0 || !trimIniBlanks(line.sliced(close + 1)).isEmpty())
            return;
        const QByteArrayView name = trimIniBlanks(line.sliced(1, close - 1));
        if (name.isEmpty())
            return;
        m_section = m_document.insertSection(name); // -1 when it came before
    }

    void processItem(QByteArrayView key, QByteArrayView value, bool quoted)
    {
        QByteArrayView base;
        bool isFirst = false;
        const bool numbered = splitLineSuffix(key, &base, &isFirst);
        if (numbered && isFirst) {
            // "Key Line0001" starts a run of pieces stored under "Key".
            endRun();
            m_runBase = IniDocument::foldName(base.toByteArray());
            m_runItem = m_document.insertItem(m_section, IniItem{base.toByteArray(), value.toByteArray(), quoted});
            return;
        }
        if (numbered && !m_runBase.isEmpty() && IniDocument::foldName(base.toByteArray()) == m_runBase) {
            if (m_runItem >= 0) { // -1 when an earlier item had the key
                IniItem &item = m_document.item(m_section, m_runItem);
                item.value += value;
                item.quoted = item.quoted || quoted;
            }
            return;
        }
        endRun();
        m_document.insertItem(m_section, IniItem{key.toByteArray(), value.toByteArray(), quoted});
    }

    IniDocument &m_document;
    QByteArray m_line; // the line being read, up to MaxLineLength bytes
    bool m_firstLine = true;
    int m_section = -1; // -1 before the first header and under a broken or repeated one
    // The run of pieces of one long value being read.
    QByteArray m_runBase; // its key, folded; empty when no run is open
    int m_runItem = -1;   // its item, -1 when an earlier item had the key
};

} // namespace

IniDocument parseIni(QByteArrayView text)
{
    IniDocument document;
    Reader reader(document);
    reader.feed(text);
    reader.finish();
    return document;
}

bool readIniFile(const QString &path, IniDocument *document, QString *error)
{
    *document = IniDocument();
    Reader reader(*document);
    const bool ok = platform::readFileInBlocks(
        path, [&reader](const char *data, qsizetype size) { reader.feed(QByteArrayView(data, size)); }, error);
    reader.finish();
    return ok;
}

} // namespace tavex
