#pragma once

#include "JournalFile.h"
#include "core/Journal.h"

#include <QByteArrayView>
#include <QString>

#include <functional>

// The journal in SQLite: $XDG_DATA_HOME/quellora/journal.sqlite, in WAL mode, its schema's version in
// PRAGMA user_version. Only a file that SQLite's integrity check or its own reading calls damaged is moved
// aside, as journal.sqlite.damaged-<date> with its -wal and -shm, and a new one begun; one that is busy,
// locked, read-only, on a full disk or cannot be opened refuses the write, which is asked again at the
// next moment. It never waits for a lock: the program's one-second poll must not. This class runs the
// statements; JournalFile keeps the file they run on.
class SqliteJournal : public Journal
{
public:
    static constexpr int schemaVersion = 5;

    // The journal's file in the user's data folder.
    static QString defaultPath();
    // Qt's database layer keeps its connections and drivers in objects it makes at their first use and
    // destroys at exit, in the reverse order of their making. Made by this before an exit handler is
    // registered, they outlive the handler, which can then still write a journal.
    static void prepareForExitHandlers();

    using Access = JournalFile::Access;

    // ReadOnly, for an export while the program runs: nothing is created, migrated or moved.
    explicit SqliteJournal(QString path = defaultPath(), Access access = Access::ReadWrite);
    SqliteJournal(const SqliteJournal&) = delete;
    SqliteJournal& operator=(const SqliteJournal&) = delete;

    // Starts the opening's check and migration on a thread of their own, which years of stretches make
    // long; until they are done the journal is not ready: a write is refused with nothing to tell, and
    // reads find nothing. Without it, the first use checks on the caller's thread.
    void openInBackground() { m_file.openInBackground(); }
    void waitUntilReady(int milliseconds) override { m_file.waitUntilReady(milliseconds); }

    bool record(Stretch& stretch) override;
    bool importHistory(const QMap<QDate, qint32>& days, const QString& card) override;
    // Whether it holds no day and no stretch.
    bool isEmpty();
    QString problem() const override { return m_file.problem(); }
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
        qint64 received = 0;
        qint64 sent = 0;
    };
    // Every stretch as stored, oldest first, straight from SQLite's rows. False, with problem() set, where
    // the journal is missing or could not be read to its end.
    bool readStretchRows(const std::function<void(const StoredStretch&)>& take);
    QMap<QDate, qint32> daysFrom(const QDate& first) override;
    QMap<QDate, QString> dayCardsFrom(const QDate& first) override;
    // Each opening is a revision too: what was read before is another file's.
    quint64 revision() const override { return m_writes + m_file.openings(); }
    quint64 openings() const override { return m_file.openings(); }
    QMap<QDate, qint32> chargedDaysFrom(const QDate& first) override;
    Days allDaysFrom(const QDate& first) override;
    bool recordCorrection(const BalanceCorrection& correction) override;
    bool recordPackageEvent(const PackageEvent& event) override;
    // The corrections of the package's volume left, oldest first.
    QList<BalanceCorrection> volumeCorrections();
    // The package's events, oldest first: kind, key, the volume and volume left, the end, as written.
    QList<PackageEvent> packageEvents();
    QList<InterfaceBytes> interfaceBytes(const QDate& first, const QDate& last) override;
    QList<BalanceCorrection> corrections() override;

    // Whether the file that was there was damaged and moved aside at the opening.
    bool movedAside() { return m_file.movedAside(); }
    bool isOpen() override { return m_file.ensureOpen(); }
    QString takeNotice() override { return m_file.takeNotice(); }

private:
    // SQLite's primary result code for a statement that cannot run, such as one on a missing table.
    static constexpr int SqliteError = 1;
    // SQLite's primary result codes for a file whose bytes are wrong.
    static constexpr int SqliteCorrupt = 11;
    static constexpr int SqliteNotADatabase = 26;
    // The schema's history, one step a version.
    static QList<QStringList> migrationSteps();
    // One day's row with the day read; the card's bytes are valid during the call that gets it.
    struct StoredDay
    {
        QDate day;
        qint32 seconds = 0;
        QByteArrayView card;
        qint32 charged = 0;
        qint64 received = 0;
        qint64 sent = 0;
    };
    // Each row of the days from first on, oldest first.
    void readDays(const QDate& first, const std::function<void(const StoredDay&)>& take);
    // The schema's version the file holds: an export reads an older one as it is.
    int storedVersion();
    // Whether the file has the bytes' columns and tables.
    bool keepsBytes();

    JournalFile m_file;
    quint64 m_writes = 0;
};
