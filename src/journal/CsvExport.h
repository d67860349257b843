#pragma once

#include "core/Stretch.h"

#include <QByteArray>
#include <QList>
#include <QString>

class SqliteJournal;
struct stat;

// The stretches as CSV: UTF-8, a header row, one row per stretch, oldest first, times in ISO 8601 as the
// journal keeps them (UTC); the seconds counted, the seconds the tariff took off the card for the stretch,
// and last the bytes its counted interfaces received and sent (0 for a stretch from before they were).
class CsvExport
{
public:
    static QByteArray csv(QList<Stretch> stretches);
    // The journal's stretches as stored, without reading each into a Stretch: years of them stream as
    // fast as SQLite gives them. False, with the cause, where the journal could not be read whole.
    static bool csv(SqliteJournal& journal, QByteArray& out, QString* cause);
    // Writes the file whole, by the same rules as the state file: only a regular file is replaced (never
    // a device, a pipe or a link the kernel's protected-symlink rule would refuse), atomically, keeping
    // its mode. "-" and /dev/stdout are standard output. An existing file is replaced only where it is an
    // export itself (it begins with the header's first columns); the program's own files (the state
    // file here and the running program's, the settings, paid-until, the journal at journalPath and its
    // companions) never are, also not as the standard output the shell opened. False, with the cause,
    // when it could not.
    static bool write(const QString& path, const QByteArray& bytes, QString* cause = nullptr,
                      const QString& journalPath = defaultJournalPath());
    // The name as the system's bytes, which need not be text.
    static bool write(const QByteArray& name, const QByteArray& bytes, QString* cause,
                      const QString& journalPath);

    // The command line's export of the journal at journalPath to target: the exit status, with the
    // cause on stderr where it failed; a journal that is missing, damaged or cannot be read creates no
    // file.
    static int run(const QByteArray& target, const QString& journalPath);
    static int run(const QString& target, const QString& journalPath);

private:
    static QString defaultJournalPath();
    // The cause for the program's own file at name; empty where it is none of them.
    static QString ownFileCause(const QByteArray& name, const QString& journalPath);
    static QString ownFileCause(const struct stat& target, const QString& journalPath);
};
