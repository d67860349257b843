#pragma once

#include "core/Stretch.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The stretches as CSV: UTF-8, a header row, one row per stretch, oldest first, times in ISO 8601.
class CsvExport
{
public:
    static QByteArray csv(QList<Stretch> stretches);
    // Writes the file whole; false, with the cause, when it could not.
    static bool write(const QString& path, const QList<Stretch>& stretches, QString* cause = nullptr);
};
