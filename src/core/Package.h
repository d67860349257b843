#pragma once

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

// A package as the operator sells it, beside the card's time: a volume of bytes, a date it is valid until
// (with a time of day or to the day's end), or both; and whether the operator sets no limit of time, so
// that the card's time is still counted but never ends it. A plain value: what the user set, what is left
// and how it ended, as the package's file keeps it.
class Package
{
public:
    enum class End { None, VolumeUsed, Expired };

    // 0: no volume bought.
    qint64 volume = 0;
    qint64 volumeLeft = 0;
    // Null: valid without end. Without validTime the package holds to the end of that day.
    QDate validDate;
    bool hasValidTime = false;
    QTime validTime;
    bool timeUnlimited = false;
    // Tells one package from the next for the warnings told; made when the package is set.
    QString key;
    End end = End::None;
    // The moment it ended: the second the volume was gone, or where the validity ran out.
    QDateTime endedAt;

    bool hasVolume() const { return volume > 0; }
    bool hasValidity() const { return validDate.isValid(); }
    // Whether anything beyond the card's time is set.
    bool isSet() const { return hasVolume() || hasValidity() || timeUnlimited; }
    // The first moment it is no longer valid, in local time; null without a date.
    QDateTime validUntil() const;

    // How its end is written where the program keeps it: "none", "volume", "expired".
    static const char* endName(End end);
    // The end so written; anything else is no end.
    static End endNamed(QByteArrayView name);

    bool operator==(const Package&) const = default;
};
