#pragma once

#include "core/Journal.h"

#include <QString>

#include <functional>

class QSqlQuery;

// The journal in SQLite: $XDG_DATA_HOME/quellora/journal.sqlite, in WAL mode, its schema's version in
// PRAGMA user_version. A file that is damaged is moved aside as journal.sqlite.damaged-<date> and a new
// one begun; one that is locked, read-only or on a full disk refuses the write, which is asked again at
// the next moment. It never waits for a lock: the program's one-second poll must not.
class SqliteJournal : public Journal
{
public:
    static constexpr int schemaVersion = 2;

    // The journal's file in the user's data folder.
    static QString defaultPath();

    enum class Access { ReadWrite, ReadOnly };

    // ReadOnly, for an export while the program runs: nothing is created, migrated or moved.
    explicit SqliteJournal(QString path = defaultPath(), Access access = Access::ReadWrite);
    ~SqliteJournal() override;
    SqliteJournal(const SqliteJournal&) = delete;
    SqliteJournal& operator=(const SqliteJournal&) = delete;

    bool record(Stretch& stretch) override;
    bool importHistory(const QMap<QDate, qint32>& days, const QString& card) override;
    // Whether it holds no day and no stretch.
    bool isEmpty();
    QString problem() const override { return m_problem; }
    QList<Stretch> stretches() override { return stretches(0, -1); }
    QList<Stretch> stretches(qint64 offset, qint64 count) override;
    qint64 stretchCount() override;
    QMap<QDate, qint32> days() override;
    QMap<QDate, QString> dayCards() override;

    // Whether the file that was there was damaged and moved aside at the opening.
    bool movedAside()
    {
        ensureOpen();
        return m_movedAside;
    }
    bool isOpen() { return ensureOpen(); }
    QString takeNotice() override;

private:
    bool ensureOpen();
    bool open();
    bool migrate();
    void moveAside();
    bool fail(const QString& what);
    // Rolls the transaction back and fails with the cause.
    bool abandon(const QString& cause);
    // A failure told with the journal's path before its cause.
    bool failBecause(const QString& cause);
    // Each row of the days, with the day read: day, seconds, card.
    void readDays(const std::function<void(const QDate&, const QSqlQuery&)>& take);

    QString m_path;
    QString m_connection;
    QString m_problem;
    Access m_access;
    bool m_open = false;
    bool m_movedAside = false;
    bool m_tried = false;
    QString m_notice;
};
