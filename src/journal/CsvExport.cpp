#include "CsvExport.h"

#include "core/UsageStatistics.h"
#include "platform/ErrorCause.h"

#include <QSaveFile>

#include <algorithm>

namespace {

// A field as RFC 4180 wants it: quoted where it holds a separator, a quote or a line end.
QByteArray field(const QByteArray& value)
{
    if (!value.contains(',') && !value.contains('"') && !value.contains('\n') && !value.contains('\r'))
        return value;
    QByteArray quoted = value;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

} // namespace

QByteArray CsvExport::csv(QList<Stretch> stretches)
{
    std::sort(stretches.begin(), stretches.end(), [](const Stretch& a, const Stretch& b) {
        return a.start != b.start ? a.start < b.start : a.id < b.id;
    });
    QByteArray out("start,end,seconds,duration,interface,card\r\n");
    for (const Stretch& stretch : std::as_const(stretches)) {
        out += field(stretch.start.toString(Qt::ISODate).toUtf8()) + ','
            + field(stretch.end.toString(Qt::ISODate).toUtf8()) + ',' + QByteArray::number(stretch.seconds)
            + ',' + UsageStatistics::durationText(stretch.seconds).toUtf8() + ','
            + field(QString::fromUtf8(stretch.interface).toUtf8()) + ',' + field(stretch.card.toUtf8())
            + "\r\n";
    }
    return out;
}

bool CsvExport::write(const QString& path, const QList<Stretch>& stretches, QString* cause)
{
    QSaveFile file(path);
    const QByteArray bytes = csv(stretches);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (cause)
        *cause = ErrorCause::ofText(file.errorString());
    return false;
}
