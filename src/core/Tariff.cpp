/*
 * Turns the tariff's settings keys into a Tariff and back, and decides whether a local time falls
 * in the free window. Preferences::load() calls read(), and Preferences::write() calls write()
 * when the user's choices are saved. Each bad length or window falls back on its own, so one
 * damaged key leaves the rest in force.
 */
#include "Tariff.h"

#include <QSettings>

namespace {

const QString timeForm = QStringLiteral("HH:mm");

// A length from the file, or the fallback when it is not a whole number in range.
qint32 lengthOf(const QSettings& settings, const QString& key, qint32 least, qint32 fallback)
{
    bool ok = false;
    const int value = settings.value(key).toString().trimmed().toInt(&ok);
    return ok && value >= least && value <= Tariff::maxUnit ? value : fallback;
}

} // namespace

bool Tariff::isFree(const QTime& time) const
{
    if (!freeHours || freeFrom == freeTo)
        return false;
    // The start belongs to the window and the end does not. With 23:00-07:00 the second test
    // applies: 23:30 passes its first half, 06:59 its second, and 07:00 neither.
    if (freeFrom < freeTo)
        return time >= freeFrom && time < freeTo;
    return time >= freeFrom || time < freeTo;
}

Tariff Tariff::read(const QSettings& settings)
{
    Tariff tariff;
    // Only the exact text "unit" charges by unit; a missing key or other spelling means per
    // second.
    tariff.perUnit = settings.value(QStringLiteral("tariff/charging")).toString() == QLatin1String("unit");
    tariff.unitSeconds = lengthOf(settings, QStringLiteral("tariff/unit"), 1, usualUnit);
    tariff.firstUnitSeconds = lengthOf(settings, QStringLiteral("tariff/firstUnit"), 0, 0);
    const QStringList window
        = settings.value(QStringLiteral("tariff/free")).toString().split(QLatin1Char('-'));
    // A missing or empty value splits into one piece and so leaves free hours off.
    if (window.size() == 2) {
        const QTime from = QTime::fromString(window.at(0).trimmed(), timeForm);
        const QTime to = QTime::fromString(window.at(1).trimmed(), timeForm);
        // A window that begins where it ends holds no time; it is read as none.
        if (from.isValid() && to.isValid() && from != to) {
            tariff.freeHours = true;
            tariff.freeFrom = from;
            tariff.freeTo = to;
        }
    }
    return tariff;
}

void Tariff::write(QSettings& settings) const
{
    settings.setValue(QStringLiteral("tariff/charging"),
                      perUnit ? QStringLiteral("unit") : QStringLiteral("second"));
    settings.setValue(QStringLiteral("tariff/unit"), unitSeconds);
    settings.setValue(QStringLiteral("tariff/firstUnit"), firstUnitSeconds);
    settings.setValue(QStringLiteral("tariff/free"), windowText());
}

QString Tariff::windowText() const
{
    if (!freeHours || freeFrom == freeTo)
        return QString();
    return freeFrom.toString(timeForm) + QLatin1Char('-') + freeTo.toString(timeForm);
}
