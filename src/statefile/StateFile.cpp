#include "StateFile.h"

#include "FileReplacer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

const QString StateFile::fileName = QStringLiteral("Quellora.ini");

QString StateFile::fullPath()
{
    const QString folder = QDir::currentPath();
    if (!folder.isEmpty())
        return QDir(folder).filePath(fileName);
    // getcwd() fails once the folder is deleted; the kernel still knows which folder it was, and says so.
    QString was = QFileInfo(QStringLiteral("/proc/self/cwd")).symLinkTarget();
    was.chop(was.endsWith(QLatin1String(" (deleted)")) ? 10 : 0);
    return was.startsWith(u'/') ? QDir(was).filePath(fileName) : fileName;
}

namespace {

// Where line 1's numbers end: blanks, commas and line ends.
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

class Reader
{
public:
    explicit Reader(QByteArray bytes)
        : m_bytes(std::move(bytes))
    { }

    bool atEnd() const { return m_pos >= m_bytes.size(); }

    void skipBlanks()
    {
        while (!atEnd() && isBlank(m_bytes.at(m_pos)))
            ++m_pos;
    }

    void skipLineEnd()
    {
        if (!atEnd() && m_bytes.at(m_pos) == '\r')
            ++m_pos;
        if (!atEnd() && m_bytes.at(m_pos) == '\n')
            ++m_pos;
    }

    bool atLineEnd() const { return atEnd() || isLineEnd(m_bytes.at(m_pos)); }

    // One number of line 1; false when the line holds no further field.
    bool readNumber(qint32& value)
    {
        skipBlanks();
        if (atLineEnd())
            return false;
        const qsizetype start = m_pos;
        while (!atLineEnd() && !isBlank(m_bytes.at(m_pos)) && m_bytes.at(m_pos) != ',')
            ++m_pos;
        value = toNumber(m_bytes.mid(start, m_pos - start));
        skipBlanks();
        if (!atEnd() && m_bytes.at(m_pos) == ',')
            ++m_pos;
        return true;
    }

    void skipRestOfLine()
    {
        while (!atLineEnd())
            ++m_pos;
        skipLineEnd();
    }

    // The rest of the line, less the blanks in front. Only a hand edit puts a comma there, and it is
    // kept: a history cut at it would lose every row after it at the next save.
    QByteArray readText()
    {
        skipBlanks();
        const qsizetype start = m_pos;
        while (!atLineEnd())
            ++m_pos;
        return m_bytes.mid(start, m_pos - start);
    }

private:
    // A decimal whole number with an optional sign; anything else, or a number that does not fit a
    // signed 32-bit value, reads as 0.
    static qint32 toNumber(const QByteArray& field)
    {
        bool ok = false;
        const qint32 value = field.toInt(&ok, 10);
        return ok ? value : 0;
    }

    const QByteArray m_bytes;
    qsizetype m_pos = 0;
};

} // namespace

void StateFile::read(StateRecord& record)
{
    QByteArray bytes;
    if (FileReplacer::read(QFile::encodeName(fileName), bytes))
        parse(bytes, record);
}

void StateFile::parse(const QByteArray& bytes, StateRecord& record)
{
    // A text editor may have put a byte order mark in front.
    Reader reader(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    qint32* const counters[] = {&record.cardHours, &record.cardMinutes, &record.cardSeconds};
    for (qint32* counter : counters) {
        if (!reader.readNumber(*counter))
            break;
    }
    reader.skipRestOfLine();
    if (reader.atEnd())
        return;
    record.history = QString::fromLatin1(reader.readText());
}

QByteArray StateFile::content(const StateRecord& record)
{
    // The file is 8-bit text; Latin-1 carries every byte that was read back unchanged.
    QByteArray bytes;
    for (const qint32 value : {record.cardHours, record.cardMinutes, record.cardSeconds}) {
        // A number stands as the account's texts show it: a blank before a value of 0 or more, the sign
        // alone before a negative one; each is followed by a blank.
        if (value >= 0)
            bytes += ' ';
        bytes += QByteArray::number(value) + ' ';
    }
    bytes += "\r\n";
    bytes += record.history.toLatin1();
    bytes += "\r\n";
    return bytes;
}

StateFile::WriteOutcome StateFile::write(const StateRecord& record)
{
    const FileReplacer::Result replaced = FileReplacer::replace(QFile::encodeName(fileName), content(record));
    const WriteResult result = replaced.status == FileReplacer::Status::Replaced ? WriteResult::Written
        : replaced.status == FileReplacer::Status::Denied                        ? WriteResult::Protected
                                                                                 : WriteResult::Failed;
    return {result, replaced.cause};
}

QString StateFile::failureMessage(WriteResult result)
{
    // The bare name alone does not say which of the user's cards it is: a card started from a terminal
    // lives in whatever folder that terminal was in.
    return (result == WriteResult::Protected
                ? QCoreApplication::translate("StateFile", "Файл %1 защищён от записи.\nПуть: %2")
                : QCoreApplication::translate("StateFile", "Файл %1 сохранить не возможно.\nПуть: %2"))
        .arg(fileName, fullPath());
}
