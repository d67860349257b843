/*
 * Sums the bytes a package is charged for and keeps that choice in the settings, where read()
 * takes back what write() stored.
 */
#include "VolumeRule.h"

#include <QSettings>

qint64 VolumeRule::countedBytes(const QList<InterfaceBytes>& moved) const
{
    qint64 sum = 0;
    // Each direction is floored by itself: 500 received and -20 sent count as 500, not 480.
    for (const InterfaceBytes& bytes : moved) {
        // The kernel's counters never go back; a negative figure is none of the package's.
        sum += qMax<qint64>(0, bytes.received);
        if (!receivedOnly)
            sum += qMax<qint64>(0, bytes.sent);
    }
    return sum;
}

VolumeRule VolumeRule::read(const QSettings& settings)
{
    VolumeRule rule;
    rule.receivedOnly
        = settings.value(QStringLiteral("package/counted")).toString() == QLatin1String("received");
    bool ok = false;
    // Text such as "12x", or a missing key, leaves ok false, and the unit stays 0.
    const qint64 unit = settings.value(QStringLiteral("package/unit")).toString().trimmed().toLongLong(&ok);
    if (ok && unit >= 0 && unit <= maxUnit)
        rule.unitBytes = unit;
    return rule;
}

void VolumeRule::write(QSettings& settings) const
{
    settings.setValue(QStringLiteral("package/counted"),
                      receivedOnly ? QStringLiteral("received") : QStringLiteral("both"));
    settings.setValue(QStringLiteral("package/unit"), unitBytes);
}
