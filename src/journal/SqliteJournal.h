#pragma once

#include "core/Journal.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <future>
#include <memory>

class QFileSystemWatcher;
class QTimer;
class QSqlDatabase;
struct sqlite3;
class QSqlError;
class QSqlQuery;

// The journal in SQLite: $XDG_DATA_HOME/quellora/journal.sqlite, in WAL mode, its schema's version in
// PRAGMA user_version. Only a file that SQLite's integrity check or its own reading calls damaged is moved
// aside, as journal.sqlite.damaged-<date> with its -wal and -shm, and a new one begun; one that is busy,
// locked, read-only, on a full disk or cannot be opened refuses the write, which is asked again at the
// next moment. It never waits for a lock: the program's one-second poll must not.
class SqliteJournal : public Journal
{
public:
    static constexpr int schemaVersion = 3;

    // The journal's file in the user's data folder.
    static QString defaultPath();
    // Qt's database layer keeps its connections and drivers in objects it makes at their first use and
    // destroys at exit, in the reverse order of their making. Made by this before an exit handler is
    // registered, they outlive the handler, which can then still write a journal.
    static void prepareForExitHandlers();

    enum class Access { ReadWrite, ReadOnly };

    // ReadOnly, for an export while the program runs: nothing is created, migrated or moved.
    explicit SqliteJournal(QString path = defaultPath(), Access access = Access::ReadWrite);
    ~SqliteJournal() override;
    SqliteJournal(const SqliteJournal&) = delete;
    SqliteJournal& operator=(const SqliteJournal&) = delete;

    // Starts the opening's check and migration on a thread of their own, which years of stretches make
    // long; until they are done the journal is not ready: a write is refused with nothing to tell, and
    // reads find nothing. Without it, the first use checks on the caller's thread.
    void openInBackground();
    void waitUntilReady(int milliseconds) override;

    bool record(Stretch& stretch) override;
    bool importHistory(const QMap<QDate, qint32>& days, const QString& card) override;
    // Whether it holds no day and no stretch.
    bool isEmpty();
    QString problem() const override { return m_problem; }
    QList<Stretch> stretches() override { return stretches(0, -1); }
    QList<Stretch> stretches(qint64 offset, qint64 count) override;
    qint64 stretchCount() override;
    // One stretch's columns as stored, valid during the call that gets it.
    struct StoredStretch
    {
        QByteArrayView start;
        QByteArrayView end;
        qint64 seconds = 0;
        QByteArrayView interface;
        QByteArrayView card;
        qint64 charged = 0;
    };
    // Every stretch as stored, oldest first, straight from SQLite's rows. False, with problem() set, where
    // the journal is missing or could not be read to its end.
    bool readStretchRows(const std::function<void(const StoredStretch&)>& take);
    QMap<QDate, qint32> daysFrom(const QDate& first) override;
    QMap<QDate, QString> dayCardsFrom(const QDate& first) override;
    quint64 revision() const override { return m_revision; }
    quint64 openings() const override { return m_openings; }
    QMap<QDate, qint32> chargedDaysFrom(const QDate& first) override;
    Days allDaysFrom(const QDate& first) override;
    bool recordCorrection(const BalanceCorrection& correction) override;
    QList<BalanceCorrection> corrections() override;

    // Whether the file that was there was damaged and moved aside at the opening.
    bool movedAside()
    {
        ensureOpen();
        return m_movedAside;
    }
    bool isOpen() override { return ensureOpen(); }
    QString takeNotice() override;

private:
    // SQLite's primary result code for a statement that cannot run, such as one on a missing table.
    static constexpr int SqliteError = 1;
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
    };
    static Check verdictOf(const QSqlError& error);
    // Opens the file on a connection of its own, checks it and brings its schema up to date; runs on any
    // thread.
    static Check check(const QString& path, Access access);
    static Check migrate(QSqlDatabase& database);
    static std::shared_ptr<sqlite3> keepLog(const QString& path);

    bool ensureOpen();
    static FileIdentity identityOf(const QString& path);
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
    bool fail(const QString& what);
    // A failure told with the journal's path before its cause; damage found closes the file until it is
    // checked again.
    bool failBecause(const QSqlError& error);
    // Rolls the transaction back and fails with the cause.
    bool abandon(const QSqlError& error);
    // Each row of the days from first on, oldest first, with the day read: day, seconds, card, charged;
    // the card's bytes are valid during the call.
    void readDays(const QDate& first,
                  const std::function<void(const QDate&, qint32, QByteArrayView, qint32)>& take);

    QString m_path;
    QString m_connection;
    QString m_problem;
    Access m_access;
    bool m_open = false;
    bool m_movedAside = false;
    bool m_tried = false;
    bool m_background = false;
    // A newer program's file: left alone for the run.
    bool m_refused = false;
    QString m_notice;
    quint64 m_revision = 0;
    quint64 m_openings = 0;
    std::shared_ptr<sqlite3> m_logKeeper;
    // The file the connection opened, its log and its index.
    FileIdentity m_file;
    FileIdentity m_log;
    FileIdentity m_index;
    std::future<Check> m_pending;
    std::unique_ptr<QFileSystemWatcher> m_watch;
    std::unique_ptr<QTimer> m_look;
};
