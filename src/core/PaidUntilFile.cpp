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

QDateTime PaidUntilFile::read()
{
    QFile file(filePath());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return QDateTime();
    // One line of some twenty characters; anything else is not this file's.
    const QByteArray line = file.read(64).trimmed();
    const QDateTime moment = QDateTime::fromString(QString::fromLatin1(line), Qt::ISODate);
    return moment.isValid() && moment.timeSpec() == Qt::UTC ? moment : QDateTime();
}

bool PaidUntilFile::write(const QDateTime& paidUntil)
{
    const QString path = filePath();
    if (!paidUntil.isValid())
        return !QFileInfo::exists(path) || QFile::remove(path);
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(paidUntil.toUTC().toString(Qt::ISODate).toLatin1() + '\n');
    return file.commit();
}
