#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

// A journal as the program's first version wrote it, made by hand as a file of that time would be: its
// two tables, the rows given (INSERT statements), user_version 1. False where it could not be made.
inline bool makeVersionOneJournal(const QString& path, const QStringList& rows)
{
    bool made = true;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("v1"));
        database.setDatabaseName(path);
        made = database.open();
        QSqlQuery query(database);
        const QStringList statements
            = QStringList {QStringLiteral(
                               "CREATE TABLE stretches (id INTEGER PRIMARY KEY, start TEXT NOT NULL, "
                               "end TEXT NOT NULL, seconds INTEGER NOT NULL, interface BLOB, "
                               "card TEXT)"),
                           QStringLiteral(
                               "CREATE TABLE days (day TEXT PRIMARY KEY, seconds INTEGER NOT NULL, "
                               "card TEXT)")}
            + rows + QStringList {QStringLiteral("PRAGMA user_version=1")};
        for (const QString& statement : statements)
            made = made && query.exec(statement);
        database.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("v1"));
    return made;
}
