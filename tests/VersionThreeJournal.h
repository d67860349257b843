#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// A journal as the program's third version wrote it, made by hand: its three tables (charges and the
// corrections of the time left, no bytes), the rows given (INSERT statements), user_version 3. The error
// of the statement that failed, empty where it was made.
inline QString makeVersionThreeJournal(const QString& path, const QStringList& rows)
{
    QString error;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v3"));
        database.setDatabaseName(path);
        if (!database.open())
            error = database.lastError().text();
        QSqlQuery query(database);
        const QStringList statements
            = QStringList {QStringLiteral(
                               "CREATE TABLE stretches (id INTEGER PRIMARY KEY, start TEXT NOT NULL, end "
                               "TEXT NOT "
                               "NULL, seconds INTEGER NOT NULL, interface BLOB, card TEXT, day TEXT, charged "
                               "INTEGER NOT NULL DEFAULT 0)"),
                           QStringLiteral(
                               "CREATE TABLE days (day TEXT PRIMARY KEY, seconds INTEGER NOT NULL, card "
                               "TEXT, "
                               "imported INTEGER NOT NULL DEFAULT 0, charged INTEGER NOT NULL DEFAULT 0)"),
                           QStringLiteral("CREATE TABLE corrections (id INTEGER PRIMARY KEY, at TEXT NOT "
                                          "NULL, from_seconds "
                                          "INTEGER NOT NULL, to_seconds INTEGER NOT NULL, card TEXT)")}
            + rows + QStringList {QStringLiteral("PRAGMA user_version=3")};
        for (const QString& statement : statements) {
            if (error.isEmpty() && !query.exec(statement))
                error = query.lastError().text();
        }
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v3"));
    return error;
}
