/*
 * Builds the CSV whole in memory, then sends it to standard output or a file. Rows come from a
 * list of stretches or straight from the journal, and both ways share one row writer, so columns
 * and quoting agree. The command-line export reads the journal to its end before it touches the
 * target, so a failed read leaves an existing file as it was.
 */
#include "CsvExport.h"

#include "SqliteJournal.h"
#include "platform/ErrorCause.h"
#include "statefile/FileReplacer.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names follow the order in which appendRow writes its values; a column added to one needs the
// same place in the other.
const QByteArray header("start,end,seconds,duration,interface,card,charged\r\n");

// A field as RFC 4180 wants it: quoted where it holds a separator, a quote or a line end.
void appendField(QByteArray& out, QByteArrayView value)
{
    if (std::none_of(value.begin(), value.end(),
                     [](char c) { return c == ',' || c == '"' || c == '\n' || c == '\r'; })) {
        out += value;
        return;
    }
    QByteArray quoted = value.toByteArray();
    // Inner quotes are doubled before the outer pair goes on: a"b becomes "a""b".
    quoted.replace('"', "\"\"");
    out += '"' + quoted + '"';
}

// h:mm:ss without a QString in between.
void appendDuration(QByteArray& out, qint64 seconds)
{
    out += QByteArray::number(seconds / 3600);
    // Hours are not padded, minutes and seconds take two digits: 3725 gives hour 1, then 6 % 6 = 0
    // and 62 % 10 = 2, then 5 / 10 = 0 and 5, so 1:02:05. The array has no closing zero, hence the
    // explicit size below.
    const char digits[] = {':', char('0' + seconds / 600 % 6), char('0' + seconds / 60 % 10),
                           ':', char('0' + seconds % 60 / 10), char('0' + seconds % 10)};
    out.append(digits, sizeof digits);
}

void appendRow(QByteArray& out, QByteArrayView start, QByteArrayView end, qint64 seconds,
               QByteArrayView interface, QByteArrayView card, qint64 charged)
{
    appendField(out, start);
    out += ',';
    appendField(out, end);
    out += ',';
    out += QByteArray::number(seconds);
    out += ',';
    appendDuration(out, seconds);
    out += ',';
    // An interface's name is bytes; the CSV is UTF-8 all the same.
    if (interface.isValidUtf8())
        appendField(out, interface);
    else
        appendField(out, QString::fromUtf8(interface).toUtf8());
    out += ',';
    appendField(out, card);
    out += ',';
    out += QByteArray::number(charged);
    out += "\r\n";
}

// Whether the file at path, its links followed, is the journal or its log or index: replaced by the
// export, the journal would be lost.
bool isJournalFile(const QString& path, const QString& journalPath)
{
    struct stat target
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return false;
    for (const QString& name :
         {journalPath, journalPath + QStringLiteral("-wal"), journalPath + QStringLiteral("-shm")}) {
        struct stat file
        {
        };
        // Device and inode together identify a file, so a link or another spelling of the path is
        // caught where comparing names would miss it.
        if (::stat(QFile::encodeName(name).constData(), &file) == 0 && file.st_dev == target.st_dev
            && file.st_ino == target.st_ino)
            return true;
    }
    return false;
}

bool isStandardOutput(const QString& path)
{
    return path == QLatin1String("-") || path == QLatin1String("/dev/stdout");
}

bool writeOut(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // One call may take only part of the bytes; the next goes on from done.
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

QString CsvExport::defaultJournalPath()
{
    return SqliteJournal::defaultPath();
}

QByteArray CsvExport::csv(QList<Stretch> stretches)
{
    // Equal starts fall back to the id, the order readStretchRows asks of SQLite, so both exports
    // list rows alike.
    std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) {
        return a.start != b.start ? a.start < b.start : a.id < b.id;
    });
    QByteArray out = header;
    for (const Stretch& stretch : std::as_const(stretches))
        appendRow(out, stretch.start.toUTC().toString(Qt::ISODate).toUtf8(),
                  stretch.end.toUTC().toString(Qt::ISODate).toUtf8(), stretch.seconds, stretch.interface,
                  stretch.card.toUtf8(), stretch.charged);
    return out;
}

bool CsvExport::csv(SqliteJournal& journal, QByteArray& out, QString* cause)
{
    out = header;
    // About a hundred bytes a row: years of rows are not copied over and over as they grow.
    out.reserve(qsizetype(journal.stretchCount()) * 100 + header.size());
    // The row's views point into SQLite's memory, valid only until its next step: appendRow copies
    // them before the callback returns.
    const bool read = journal.readStretchRows([&out](const SqliteJournal::StoredStretch& row) {
        appendRow(out, row.start, row.end, row.seconds, row.interface, row.card, row.charged);
    });
    // After a failure out still holds the header and any rows already read, so the result must be
    // checked before out is used.
    if (!read && cause)
        *cause = journal.problem();
    return read;
}

bool CsvExport::write(const QString& path, const QByteArray& bytes, QString* cause,
                      const QString& journalPath)
{
    if (isStandardOutput(path)) {
        if (writeOut(STDOUT_FILENO, bytes))
            return true;
        if (cause)
            *cause = ErrorCause::ofErrno(errno);
        return false;
    }
    if (isJournalFile(path, journalPath)) {
        if (cause)
            *cause = QStringLiteral("это файл самого журнала, выгрузка его не заменит");
        return false;
    }
    const FileReplacer::Result result = FileReplacer::replace(QFile::encodeName(path), bytes);
    if (result.status == FileReplacer::Status::Replaced)
        return true;
    if (cause)
        *cause = result.cause;
    return false;
}

int CsvExport::run(const QString& target, const QString& journalPath)
{
    // Read-only access neither creates a missing journal nor moves a damaged one aside.
    SqliteJournal journal(journalPath, SqliteJournal::Access::ReadOnly);
    QByteArray bytes;
    QString cause;
    if (!csv(journal, bytes, &cause)) {
        std::fprintf(stderr, "quellora: %s\n", qPrintable(cause));
        return 1;
    }
    if (!write(target, bytes, &cause, journalPath)) {
        std::fprintf(stderr, "quellora: %s: %s\n", qPrintable(target), qPrintable(cause));
        return 1;
    }
    return 0;
}
