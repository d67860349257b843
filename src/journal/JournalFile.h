#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>

class FileWatchSet;
class QTimer;
struct sqlite3;
class QSqlError;

// The journal's file and its life, apart from what is written into it: its opening on a connection of its
// own, checked with SQLite's integrity check and brought up to the schema's version (on a thread of its
// own where asked), a damaged file moved aside as <name>.damaged-<date> with its -wal and -shm and begun
// anew, a newer version's left alone, and the file watched: another put in its place, moved or deleted, it
// is let go with its log and the new one opened fresh. One that is busy, locked, read-only, on a full disk
// or cannot be opened refuses, and is tried again at the next use; nothing here ever waits for a lock.
class JournalFile
{
public:
    enum class Access { ReadWrite, ReadOnly };

    // Each step of the migrations takes the schema one version further, from version 0, an empty file:
    // their count is the schema's version.
    JournalFile(QString path, Access access, QList<QStringList> migrationSteps);
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    const QString& path() const { return m_path; }
    Access access() const { return m_access; }
    int schemaVersion() const { return int(m_steps.size()); }

    void openInBackground();
    void waitUntilReady(int milliseconds);
    // Whether the file is open for statements now, opened first where it is due (the first use without a
    // background opening checks on the caller's thread).
    bool ensureOpen();
    // The open connection, valid once ensureOpen() said so.
    QSqlDatabase database() const;
    // SQLite's own handle of that connection; null where there is none.
    sqlite3* connection() const;
    bool movedAside()
    {
        ensureOpen();
        return m_movedAside;
    }
    QString takeNotice();
    quint64 openings() const { return m_openings; }

    QString problem() const { return m_problem; }
    void clearProblem() { m_problem.clear(); }
    bool fail(const QString& what);
    // A failure told with the journal's path before its cause; damage found closes the file until it is
    // checked again.
    bool failBecause(const QSqlError& error);
    // Rolls the transaction back and fails with the cause.
    bool abandon(const QSqlError& error);

private:
    // SQLite's primary result codes for a file whose bytes are wrong.
    static constexpr int SqliteCorrupt = 11;
    static constexpr int SqliteNotADatabase = 26;
    enum class Verdict { Sound, Damaged, Unavailable, Newer };
    // Which file a name stands for now; none where there is no file of that name.
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    struct Check
    {
        Verdict verdict = Verdict::Sound;
        QString cause;
        // Where a damaged file was moved; empty where it was not.
        QString aside;
        // A connection that keeps the write-ahead log begun, so that the first write on the poll's
        // thread does not begin it; none where the file was not sound.
        std::shared_ptr<sqlite3> logKeeper;
        // The file the verdict is for; none where another was put at the path while it was checked.
        FileIdentity file;
        // The log and index the keeper opened beside the path.
        FileIdentity log;
        FileIdentity index;
    };
    static Check verdictOf(const QSqlError& error);
    // Opens the file on a connection of its own, checks it and brings its schema up to date; runs on any
    // thread.
    static Check check(const QString& path, Access access, const QList<QStringList>& steps);
    static Check migrate(QSqlDatabase& database, const QList<QStringList>& steps);
    static std::shared_ptr<sqlite3> keepLog(const QString& path, FileIdentity checked, int version);
    // Copies what a check's log keeper holds in the log into the file it has open, through its own
    // descriptors, and closes it: for a checked file that is no longer at the path.
    static void releaseKeeper(const QString& path, Check& result);
    // The check numbered so is done, on its own thread: its verdict is taken.
    void checkDone(quint64 number);

    static FileIdentity identityOf(const QString& path);
    // The file and when and how far it was last written: a file copied over another in place keeps
    // its identity.
    struct FileStamp
    {
        FileIdentity file;
        qint64 modified = 0;
        qint64 size = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const QString& path);
    // Whether the newer version's file refused is still at the path as it was; once it is not (moved
    // away, another put in its place or copied over it), whatever is there is checked again.
    bool stillRefused();
    // Whether another file was put in the journal's place (a copy moved back over it) or it was
    // removed, since it was opened.
    bool replacedMeanwhile() const;
    // Closes a replaced journal, its log copied into it first; the log and index this program left
    // beside it are removed, as the file that took its place would read them as its own. Where the copy
    // could not be finished (another program reading the file), they go beside the moved file, if it is
    // still in the folder.
    void letGo();
    // The file at the path is watched from its opening: moved away, deleted or another put over it, it
    // is let go at once rather than at the next write, which may be an hour away offline. Meanwhile
    // anything that opens the path (sqlite3, an export) would take this program's log for the new file's
    // and read it, or write it, as that file's pages.
    void watchFile();
    void fileChanged();
    // Where the file once at the path is now, in the same folder; empty where it is not there.
    QString movedTo() const;
    bool take(Check result);
    bool openConnection();
    // Moves a damaged file aside with its -wal and -shm; the new name, or empty.
    static QString moveAside(const QString& path);

    QString m_path;
    QString m_connection;
    QString m_problem;
    Access m_access;
    QList<QStringList> m_steps;
    bool m_open = false;
    bool m_movedAside = false;
    bool m_tried = false;
    bool m_background = false;
    // A newer program's file: left alone while it is at the path as it was.
    bool m_refused = false;
    FileStamp m_refusedStamp;
    QString m_notice;
    quint64 m_openings = 0;
    std::shared_ptr<sqlite3> m_logKeeper;
    // The file the connection opened, its log and its index.
    FileIdentity m_file;
    FileIdentity m_log;
    FileIdentity m_index;
    std::future<Check> m_pending;
    // Checks begun in the background, the last one's number.
    quint64 m_checks = 0;
    std::unique_ptr<FileWatchSet> m_watch;
    std::unique_ptr<QTimer> m_look;
};
