/*
 * Turns byte counts into short decimal text and typed amounts back into bytes, in integer
 * arithmetic alone. Both directions cut surplus digits instead of rounding up, and neither keeps
 * any state.
 */
#include "ByteSize.h"

#include <QCoreApplication>
#include <QRegularExpression>

QString ByteSize::text(qint64 bytes)
{
    const qint64 value = qMax<qint64>(0, bytes);
    const qint64 unit = value >= gigabyte ? gigabyte : value >= megabyte ? megabyte : kilobyte;
    const QString name = unit == gigabyte ? QCoreApplication::translate("ByteSize", "ГБ")
        : unit == megabyte                ? QCoreApplication::translate("ByteSize", "МБ")
                                          : QCoreApplication::translate("ByteSize", "КБ");
    const qint64 whole = value / unit;
    // Three figures at the most: two decimals below 10, one below 100.
    const int decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    qint64 fraction = value % unit / (unit / scale);
    QString text = QString::number(whole);
    if (fraction > 0) {
        // Leading zeros keep the decimal place: 1050000 bytes leave a fraction of 5, which has to
        // read 1,05 and not 1,5.
        QString digits = QString::number(fraction).rightJustified(decimals, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char(',') + digits;
    }
    return text + QLatin1Char(' ') + name;
}

qint64 ByteSize::parse(const QString& amount, qint64 unit)
{
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,12})(?:[,.](\\d{1,9}))?\\s*$"));
    const QRegularExpressionMatch match = form.match(amount);
    if (!match.hasMatch() || unit <= 0)
        return -1;
    const qint64 whole = match.captured(1).toLongLong();
    // One whole unit is held back for the decimals, which add up to less than a unit, so the sums
    // below cannot overflow.
    if (whole > std::numeric_limits<qint64>::max() / unit - 1)
        return -1;
    qint64 bytes = whole * unit;
    // The decimals in bytes, each digit a tenth of the one before; digits beyond a byte are dropped.
    const QString decimals = match.captured(2);
    qint64 place = unit;
    for (const QChar digit : decimals) {
        // With a unit of 1000, 1,2345 gives 1000 + 200 + 30 + 4; place is then 0 and the last
        // digit adds nothing.
        place /= 10;
        bytes += digit.digitValue() * place;
    }
    return bytes;
}
