#pragma once

#include <QString>
#include <QStringList>

// The cause of a failure as the user reads it after a colon: in Russian, lower case, no full stop. The C
// library, Qt and SQLite give theirs in English; the common ones have a Russian text here, and the rest
// stay as the system gave them, which is still better than no cause at all.
class ErrorCause
{
public:
    // An errno value.
    static QString ofErrno(int error);
    // A text from Qt or a library (QFile::errorString(), QPluginLoader::errorString(), dlerror()): the
    // C library's messages and the loader's phrases in it are put in Russian, the rest is kept, and so
    // are the paths given, which may hold any words at all.
    static QString ofText(const QString& text, const QStringList& paths = {});
    // A result code of SQLite, primary or extended, with the message that came with it, used for the
    // codes without a text here.
    static QString ofSqlite(int code, const QString& message);
};
