#include "ByteText.h"

#include <QCoreApplication>

namespace {

// The blank between groups of digits and before the unit, which a line is never broken at.
constexpr char16_t blank = u'\u00a0';

QString grouped(quint64 value)
{
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QChar(blank));
    return digits;
}

} // namespace

QString ByteText::text(qint64 bytes)
{
    // Counters are never below zero; a sum that is reads as nothing moved rather than as a huge figure.
    const quint64 value = bytes < 0 ? 0 : quint64(bytes);
    static const char* const units[]
        = {QT_TRANSLATE_NOOP("ByteText", "КБ"), QT_TRANSLATE_NOOP("ByteText", "МБ"),
           QT_TRANSLATE_NOOP("ByteText", "ГБ")};
    if (value < 1000)
        return QString::number(value) + QChar(blank) + QCoreApplication::translate("ByteText", "байт");
    int unit = value < 1000000 ? 0 : value < 1000000000 ? 1 : 2;
    quint64 tenth = 100;
    for (int i = 0; i < unit; ++i)
        tenth *= 1000;
    // Rounded to the nearest tenth in whole numbers: a double loses the last bytes of a huge sum.
    quint64 tenths = value / tenth + (value % tenth >= tenth / 2 ? 1 : 0);
    // 999 960 bytes round to 1000,0 КБ, which is 1,0 МБ.
    if (tenths >= 10000 && unit < 2) {
        ++unit;
        tenth *= 1000;
        tenths = value / tenth + (value % tenth >= tenth / 2 ? 1 : 0);
    }
    return grouped(tenths / 10) + u',' + QString::number(tenths % 10) + QChar(blank)
        + QCoreApplication::translate("ByteText", units[unit]);
}

QString ByteText::unitsExplanation()
{
    return QCoreApplication::translate("ByteText", "1 МБ = 1 000 000 байт");
}
