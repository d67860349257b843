/*
 * Keeps the package's warning levels in the settings as comma-separated text. Reading starts from
 * the defaults and replaces a list only once its whole entry has passed the checks, so one bad
 * number leaves that list at its default without touching the other. What write() stores, an empty
 * list included, reads back the same.
 */
#include "PackageLevels.h"

#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

// The whole numbers in range of a comma-separated list, largest first, each once; false, leaving the
// levels as they were, where any is not.
template<typename Number>
bool levelsOf(const QSettings& settings, const QString& key, qint64 most, QList<Number>& levels)
{
    if (!settings.contains(key))
        return false;
    const QVariant value = settings.value(key);
    // QSettings hands "a,b" back as a list, and "a" as a string.
    const QStringList texts = value.typeId() == QMetaType::QStringList
        ? value.toStringList()
        : value.toString().split(QLatin1Char(','));
    QList<Number> read;
    for (const QString& text : texts) {
        // Blank pieces are skipped, so an empty value gives an empty list and not the defaults.
        if (text.trimmed().isEmpty())
            continue;
        bool ok = false;
        const qint64 level = text.trimmed().toLongLong(&ok);
        // Checked before the narrowing to Number: the day limit of 3660 fits a qint32.
        if (!ok || level <= 0 || level > most)
            return false;
        if (!read.contains(Number(level)))
            read.append(Number(level));
    }
    // Counted after repeats are dropped: "3,3,1" is two levels.
    if (read.size() > PackageLevels::maxLevels)
        return false;
    std::sort(read.begin(), read.end(), std::greater<Number>());
    levels = read;
    return true;
}

template<typename Number>
QString textOf(const QList<Number>& levels)
{
    QStringList texts;
    for (const Number level : levels)
        texts.append(QString::number(level));
    return texts.join(QLatin1Char(','));
}

} // namespace

PackageLevels PackageLevels::read(const QSettings& settings)
{
    PackageLevels levels;
    levelsOf(settings, QStringLiteral("package/volumeLevels"), qint64(1'000'000'000'000'000),
             levels.volumeLevels);
    levelsOf(settings, QStringLiteral("package/dayLevels"), 3660, levels.dayLevels);
    const QString noon = settings.value(QStringLiteral("package/lastDayNoon")).toString();
    // Only the text "false" turns it off; a missing key reads as empty text and leaves it on.
    levels.lastDayNoon = noon != QLatin1String("false");
    return levels;
}

void PackageLevels::write(QSettings& settings) const
{
    settings.setValue(QStringLiteral("package/volumeLevels"), textOf(volumeLevels));
    settings.setValue(QStringLiteral("package/dayLevels"), textOf(dayLevels));
    settings.setValue(QStringLiteral("package/lastDayNoon"), lastDayNoon);
}
