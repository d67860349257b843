#include "Preferences.h"

#include "UsageStatistics.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>

namespace {

QList<qint32> sortedLevels(QList<qint32> levels)
{
    std::sort(levels.begin(), levels.end(), std::greater<>());
    return levels;
}

void writeWarnings(QSettings& settings, const QString& cardKey, const QList<qint32>& toldLevels)
{
    settings.setValue(QStringLiteral("card/key"), cardKey);
    QVariantList told;
    for (const qint32 level : toldLevels)
        told.append(level);
    settings.setValue(QStringLiteral("card/told"), told);
}

} // namespace

QString Preferences::filePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("quellora/quellora.conf"));
}

void Preferences::load()
{
    *this = Preferences();
    const QFileInfo info(filePath());
    if (!info.exists())
        return;
    QSettings settings(filePath(), QSettings::IniFormat);
    const int found = settings.value(QStringLiteral("layout"), -1).toInt();
    if (settings.status() != QSettings::NoError || !info.isReadable() || found < 1 || found > layout) {
        m_mayWrite = false;
        return;
    }

    QList<qint32> read;
    // A list of one is kept as a plain value: read as text, every list is a list.
    for (const QString& value : settings.value(QStringLiteral("warnings/levels")).toStringList()) {
        bool ok = false;
        const qint32 seconds = value.toInt(&ok);
        if (ok && seconds > 0 && !read.contains(seconds) && read.size() < maxLevels)
            read.append(seconds);
    }
    if (settings.contains(QStringLiteral("warnings/levels")))
        levels = sortedLevels(read);
    notificationsEnabled = settings.value(QStringLiteral("notifications/enabled"), true).toBool();
    for (const QString& value : settings.value(QStringLiteral("connection/interfaces")).toStringList()) {
        const QByteArray name = QByteArray::fromHex(value.toLatin1());
        if (!name.isEmpty())
            chosenInterfaces.append(name);
    }
    tariff = Tariff::read(settings);
    cardKey = settings.value(QStringLiteral("card/key")).toString();
    for (const QString& value : settings.value(QStringLiteral("card/told")).toStringList())
        toldLevels.append(value.toInt());
}

bool Preferences::save(QString* cause)
{
    QDir().mkpath(QFileInfo(filePath()).path());
    {
        QSettings settings(filePath(), QSettings::IniFormat);
        // A damaged or newer file is replaced whole by what the user chose now.
        settings.clear();
        settings.setValue(QStringLiteral("layout"), layout);
        QVariantList levelList;
        for (const qint32 level : sortedLevels(levels))
            levelList.append(level);
        settings.setValue(QStringLiteral("warnings/levels"), levelList);
        settings.setValue(QStringLiteral("notifications/enabled"), notificationsEnabled);
        // Interface names are the kernel's bytes, of whatever encoding: kept in hex.
        QVariantList names;
        for (const QByteArray& name : chosenInterfaces)
            names.append(QString::fromLatin1(name.toHex()));
        settings.setValue(QStringLiteral("connection/interfaces"), names);
        tariff.write(settings);
        writeWarnings(settings, cardKey, toldLevels);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            if (cause)
                *cause = settings.status() == QSettings::AccessError
                    ? QStringLiteral("нет доступа к файлу %1").arg(filePath())
                    : QStringLiteral("файл %1 не удалось записать").arg(filePath());
            return false;
        }
    }
    m_mayWrite = true;
    return true;
}

void Preferences::saveWarnings()
{
    if (!m_mayWrite)
        return;
    QDir().mkpath(QFileInfo(filePath()).path());
    QSettings settings(filePath(), QSettings::IniFormat);
    if (!settings.contains(QStringLiteral("layout")))
        settings.setValue(QStringLiteral("layout"), layout);
    writeWarnings(settings, cardKey, toldLevels);
}

QString Preferences::levelText(qint32 seconds)
{
    return UsageStatistics::durationText(seconds);
}

qint32 Preferences::parseLevel(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,4}):([0-5]\\d):([0-5]\\d)\\s*$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return -1;
    return match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 + match.captured(3).toInt();
}
