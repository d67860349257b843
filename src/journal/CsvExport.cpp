#include "CsvExport.h"

#include "SqliteJournal.h"
#include "core/PaidUntilFile.h"
#include "core/Preferences.h"
#include "platform/ErrorCause.h"
#include "platform/InstanceLock.h"
#include "statefile/FileReplacer.h"
#include "statefile/StateFile.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray header("start,end,seconds,duration,interface,card,charged,rx_bytes,tx_bytes\r\n");
// How every export this program wrote begins, also one of a version with other columns at the end.
const QByteArray exportStart("start,end,seconds,");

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
               QByteArrayView interface, QByteArrayView card, qint64 charged, qint64 received, qint64 sent)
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
    out += ',';
    out += QByteArray::number(received);
    out += ',';
    out += QByteArray::number(sent);
    out += "\r\n";
}

// Whether the two names, their links followed, are one file.
bool sameFile(const struct stat& target, const QByteArray& name)
{
    struct stat file
    {
    };
    return ::stat(name.constData(), &file) == 0 && file.st_dev == target.st_dev
        && file.st_ino == target.st_ino;
}

bool isStandardOutput(const QByteArray& name)
{
    return name == "-" || name == "/dev/stdout";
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
    std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) {
        return a.start != b.start ? a.start < b.start : a.id < b.id;
    });
    QByteArray out = header;
    for (const Stretch& stretch : std::as_const(stretches))
        appendRow(out, stretch.start.toUTC().toString(Qt::ISODate).toUtf8(),
                  stretch.end.toUTC().toString(Qt::ISODate).toUtf8(), stretch.seconds, stretch.interface,
                  stretch.card.toUtf8(), stretch.charged, stretch.received, stretch.sent);
    return out;
}

bool CsvExport::csv(SqliteJournal& journal, QByteArray& out, QString* cause)
{
    out = header;
    // About a hundred bytes a row: years of rows are not copied over and over as they grow.
    out.reserve(qsizetype(journal.stretchCount()) * 100 + header.size());
    const bool read = journal.readStretchRows([&out](const SqliteJournal::StoredStretch& row) {
        appendRow(out, row.start, row.end, row.seconds, row.interface, row.card, row.charged, row.received,
                  row.sent);
    });
    if (!read && cause)
        *cause = journal.problem();
    return read;
}

QString CsvExport::ownFileCause(const QByteArray& name, const QString& journalPath)
{
    struct stat target
    {
    };
    if (::stat(name.constData(), &target) != 0)
        return QString();
    return ownFileCause(target, journalPath);
}

QString CsvExport::ownFileCause(const struct stat& target, const QString& journalPath)
{
    // Replaced by the export, the journal's log or index would be read back as the journal's own.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (sameFile(target, QFile::encodeName(journalPath + QLatin1String(suffix))))
            return QCoreApplication::translate("CsvExport",
                                               "это файл самого журнала, выгрузка его не заменит");
    }
    QList<QByteArray> own
        = {QFile::encodeName(StateFile::fileName), QFile::encodeName(Preferences::filePath()),
           QFile::encodeName(PaidUntilFile::filePath())};
    // The card of the program running now, in the folder it was started from.
    if (const qint64 running = InstanceLock().holder(); running > 0)
        own.append("/proc/" + QByteArray::number(running) + "/cwd/" + QFile::encodeName(StateFile::fileName));
    for (const QByteArray& file : std::as_const(own)) {
        if (sameFile(target, file))
            return QCoreApplication::translate("CsvExport",
                                               "это файл самой Квеллоры (%1), выгрузка его не заменит")
                .arg(QFile::decodeName(file));
    }
    return QString();
}

bool CsvExport::write(const QString& path, const QByteArray& bytes, QString* cause,
                      const QString& journalPath)
{
    return write(QFile::encodeName(path), bytes, cause, journalPath);
}

bool CsvExport::write(const QByteArray& name, const QByteArray& bytes, QString* cause,
                      const QString& journalPath)
{
    if (isStandardOutput(name)) {
        // The shell may have opened one of the program's own files for it (`>> Quellora.ini`): the export
        // would be written after the card's two lines.
        struct stat output
        {
        };
        if (::fstat(STDOUT_FILENO, &output) == 0 && S_ISREG(output.st_mode)) {
            if (const QString own = ownFileCause(output, journalPath); !own.isEmpty()) {
                if (cause)
                    *cause = own;
                return false;
            }
        }
        if (writeOut(STDOUT_FILENO, bytes))
            return true;
        if (cause)
            *cause = ErrorCause::ofErrno(errno);
        return false;
    }
    if (const QString own = ownFileCause(name, journalPath); !own.isEmpty()) {
        if (cause)
            *cause = own;
        return false;
    }
    const FileReplacer::Result result = FileReplacer::replace(name, bytes, exportStart);
    if (result.status == FileReplacer::Status::Replaced)
        return true;
    if (cause)
        *cause = result.status == FileReplacer::Status::Foreign ? QCoreApplication::translate(
                     "CsvExport", "файл уже есть и это не выгрузка журнала; он оставлен как есть")
                                                                : result.cause;
    return false;
}

int CsvExport::run(const QString& target, const QString& journalPath)
{
    return run(QFile::encodeName(target), journalPath);
}

int CsvExport::run(const QByteArray& target, const QString& journalPath)
{
    SqliteJournal journal(journalPath, SqliteJournal::Access::ReadOnly);
    QByteArray bytes;
    QString cause;
    if (!csv(journal, bytes, &cause)) {
        std::fprintf(stderr, "quellora: %s\n", qPrintable(cause));
        return 1;
    }
    if (!write(target, bytes, &cause, journalPath)) {
        // The name as it was given, whatever its bytes.
        std::fprintf(stderr, "quellora: %s: %s\n", target.constData(), qPrintable(cause));
        return 1;
    }
    return 0;
}
