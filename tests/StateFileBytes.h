#pragma once

#include "statefile/StateFile.h"

#include <QByteArray>
#include <QFile>

// The state file of the current directory as bytes, for tests that compare it to the letter.
inline QByteArray fileBytes(const QString& path = StateFile::fileName)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return file.readAll();
}

inline bool putFile(const QByteArray& bytes, const QString& path = StateFile::fileName)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
