#include "StateFile.h"

#include "platform/Platform.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

const QString StateFile::fileName = QStringLiteral("Quellora.ini");

namespace {

bool isWriteDenied(int error)
{
    return error == EACCES || error == EPERM || error == EROFS;
}

// Whether opening the path for writing would be refused for lack of write access. The probe opens
// without truncating, so nothing about the file changes.
bool writeAccessDenied(const QString& path, bool isDirectory)
{
    const QByteArray native = QFile::encodeName(path);
    if (isDirectory)
        return faccessat(AT_FDCWD, native.constData(), W_OK | X_OK, AT_EACCESS) != 0 && isWriteDenied(errno);
    const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return isWriteDenied(errno);
}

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
    explicit Reader(const QByteArray& bytes)
        : m_bytes(bytes)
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

    QByteArray readText()
    {
        skipBlanks();
        const qsizetype start = m_pos;
        while (!atLineEnd() && m_bytes.at(m_pos) != ',')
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

    const QByteArray& m_bytes;
    qsizetype m_pos = 0;
};

} // namespace

void StateFile::read(StateRecord& record)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    parse(bytes, record);
}

void StateFile::parse(const QByteArray& bytes, StateRecord& record)
{
    Reader reader(bytes);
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

StateFile::WriteResult StateFile::write(Platform& platform, const StateRecord& record, Reporting reporting)
{
    const QFileInfo target(fileName);
    WriteResult result = WriteResult::Written;
    // A replace through a new file would slip past a read-only file, so access is checked on the file
    // itself and on the folder that has to take the new one.
    if ((target.exists() && writeAccessDenied(fileName, false))
        || writeAccessDenied(target.absolutePath(), true)) {
        result = WriteResult::Protected;
    } else {
        QSaveFile file(fileName);
        const QByteArray bytes = content(record);
        // The buffer is flushed and checked before the commit: a write that fails inside commit() (a full
        // disk) is not reported by it, and the empty new file would replace the old one.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
            || file.error() != QFileDevice::NoError) {
            file.cancelWriting();
            file.commit();
            result = WriteResult::Failed;
        } else if (!file.commit()) {
            result = WriteResult::Failed;
        }
    }

    if (result != WriteResult::Written && reporting == Reporting::Report) {
        const QString text = result == WriteResult::Protected
            ? QStringLiteral("Файл ") + fileName + QStringLiteral(" защищён от записи.")
            : QStringLiteral("Файл ") + fileName + QStringLiteral(" сохранить не возможно.");
        platform.messageBox(text, Platform::programTitle, Platform::Icon::Information, Platform::Buttons::Ok);
    }
    return result;
}
