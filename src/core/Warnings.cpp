#include "Warnings.h"

#include "Account.h"
#include "TextRules.h"

#include <algorithm>

namespace {

// A number of seconds as the caption shows time: " 0:10:00".
QString timeText(qint64 seconds)
{
    return TextRules::usedText(qint32(seconds / 3600), qint32(seconds / 60 % 60), qint32(seconds % 60));
}

} // namespace

Warnings::Warnings(Account& account)
    : m_account(account)
{ }

void Warnings::secondCounted(const QDateTime&, qint64 left, qint64 charged)
{
    // A unit taken at once can step past a level without standing on it.
    const Preferences& preferences = m_account.preferences();
    CardMemory& memory = m_account.cardMemory();
    for (const qint32 level : std::as_const(preferences.levels)) {
        if (level < left || level >= left + charged || memory.told(level))
            continue;
        memory.markTold(level);
        // The last one before the end must not go unseen: it stays until clicked.
        const bool last = level == *std::min_element(preferences.levels.cbegin(), preferences.levels.cend());
        m_account.notify(warningSummary(level), warningBody(left),
                         last ? Platform::Urgency::Critical : Platform::Urgency::Normal);
    }
}

void Warnings::cardEmptied()
{
    m_account.notify(cardOutSummary(), cardOutBody(), Platform::Urgency::Critical);
}

QString Warnings::warningBody(qint64 left)
{
    return QStringLiteral("На карте осталось%1.").arg(timeText(left));
}

QString Warnings::cardOutSummary()
{
    return QStringLiteral("Время на карточке истекло.");
}

QString Warnings::cardOutBody()
{
    return QStringLiteral("На карте не осталось времени. Введите новую карту: Меню → Новая карта.");
}

void Warnings::balanceCorrected(const QDateTime&, qint64, qint64 to)
{
    // Each level below the new time left is told when the card reaches it; the others are behind it.
    QList<qint32> told;
    for (const qint32 level : std::as_const(m_account.preferences().levels)) {
        if (level >= to)
            told.append(level);
    }
    m_account.cardMemory().setTold(told);
}

QString Warnings::warningSummary(qint32 seconds)
{
    struct Unit
    {
        qint32 size;
        const char16_t* forms[3]; // 1, 2 to 4, 5 and more
        const char16_t* verbOfOne;
    };
    static const Unit units[] = {{3600, {u"час", u"часа", u"часов"}, u"Остался"},
                                 {60, {u"минута", u"минуты", u"минут"}, u"Осталась"},
                                 {1, {u"секунда", u"секунды", u"секунд"}, u"Осталась"}};
    for (const Unit& unit : units) {
        if (seconds % unit.size != 0 || (unit.size == 1 && seconds >= 60))
            continue;
        const qint32 count = seconds / unit.size;
        const int form = count % 10 == 1 && count % 100 != 11                              ? 0
            : count % 10 >= 2 && count % 10 <= 4 && (count % 100 < 12 || count % 100 > 14) ? 1
                                                                                           : 2;
        const QString verb = form == 0 ? QString::fromUtf16(unit.verbOfOne) : QStringLiteral("Осталось");
        return QStringLiteral("%1 %2 %3").arg(verb).arg(count).arg(QString::fromUtf16(unit.forms[form]));
    }
    return QStringLiteral("Осталось") + timeText(seconds);
}
