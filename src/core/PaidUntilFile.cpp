/*
 * Carries the unit already paid over to a later run, as one line holding its start and end in UTC,
 * parted by a slash. Writing replaces that line or, with no unit paid, deletes the file; reading
 * yields both moments or an empty unit. Whether start precedes end is left to
 * ChargeMeter::resume().
 */
#include "PaidUntilFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

QString PaidUntilFile::filePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("quellora/paid-until"));
}

namespace {

QDateTime momentOf(const QByteArray& text)
{
    const QDateTime moment = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    // A text without a zone parses as local time and is refused: it would shift with the time
    // zone.
    return moment.isValid() && moment.timeSpec() == Qt::UTC ? moment : QDateTime();
}

} // namespace

PaidUntilFile::Unit PaidUntilFile::read()
{
    QFile file(filePath());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    // One line of some fifty characters; anything else is not this file's.
    const QList<QByteArray> moments = file.read(128).trimmed().split('/');
    if (moments.size() != 2)
        return {};
    const Unit unit {momentOf(moments.at(0)), momentOf(moments.at(1))};
    return unit.from.isValid() && unit.until.isValid() ? unit : Unit {};
}

bool PaidUntilFile::write(const QDateTime& paidFrom, const QDateTime& paidUntil)
{
    const QString path = filePath();
    // Nothing to delete counts as success.
    if (!paidUntil.isValid())
        return !QFileInfo::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(paidFrom.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '/'
               + paidUntil.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n');
    // A failed write above makes commit() return false too, and the earlier file stays whole.
    return file.commit();
}
