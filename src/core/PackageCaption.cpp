/*
 * Puts a package into the short text that follows the card's, from its volume left and its
 * validity date. It only reads the package, so the text is as fresh as the figures handed in.
 */
#include "PackageCaption.h"

#include "ByteSize.h"

#include <QCoreApplication>
#include <QStringList>

QString PackageCaption::part(const Package& package, const QDate& today)
{
    if (!package.isSet())
        return QString();
    const QString separator = QStringLiteral(" · ");
    // Expiry replaces all other words. A volume used up has no wording of its own here and shows
    // as the volume left.
    if (package.end == Package::End::Expired)
        return separator + QCoreApplication::translate("PackageCaption", "срок пакета истёк");
    QStringList words;
    if (package.hasVolume())
        words.append(ByteSize::text(package.volumeLeft));
    if (package.hasValidity()) {
        // On any day of 2025, 31 January 2025 reads 31.01 and 31 January 2026 reads 31.01.2026.
        const bool sameYear = package.validDate.year() == today.year();
        words.append(QCoreApplication::translate("PackageCaption", "до"));
        words.append(
            package.validDate.toString(sameYear ? QStringLiteral("dd.MM") : QStringLiteral("dd.MM.yyyy")));
        if (package.hasValidTime && package.validTime.isValid())
            words.append(package.validTime.toString(QStringLiteral("HH:mm")));
    }
    QString text = separator + words.join(QLatin1Char(' '));
    if (package.timeUnlimited)
        text += QCoreApplication::translate("PackageCaption", ", время без ограничения");
    return text;
}
