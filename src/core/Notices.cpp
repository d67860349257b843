#include "Notices.h"

#include "Preferences.h"
#include "TextRules.h"

namespace {

// A number of seconds as the caption shows time: " 0:10:00".
QString timeText(qint64 seconds)
{
    return TextRules::usedText(qint32(seconds / 3600), qint32(seconds / 60 % 60), qint32(seconds % 60));
}

} // namespace

bool Notices::allowed(const Preferences& preferences)
{
    return preferences.notificationsEnabled;
}

Notice Notices::warning(qint32 level, qint64 left, bool last)
{
    return {Notice::Kind::Warning, warningSummary(level), warningBody(left),
            last ? Notice::Urgency::Critical : Notice::Urgency::Normal};
}

QString Notices::warningSummary(qint32 seconds)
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

QString Notices::warningBody(qint64 left)
{
    return QStringLiteral("На карте осталось%1.").arg(timeText(left));
}

Notice Notices::cardOut()
{
    return {Notice::Kind::CardOut, cardOutText(),
            QStringLiteral("На карте не осталось времени. Введите новую карту: Меню → Новая карта."),
            Notice::Urgency::Critical};
}

QString Notices::cardOutText()
{
    return QStringLiteral("Время на карточке истекло.");
}

Notice Notices::saveFailure(const QString& path, const QString& cause)
{
    return {Notice::Kind::SaveFailure, QStringLiteral("Квеллора не может сохранить время"),
            QStringLiteral("Файл %1 не записан: %2.").arg(path, cause)};
}

Notice Notices::settingsUnread(const QString& problem)
{
    return {Notice::Kind::SettingsUnread, QStringLiteral("Настройки Квеллоры не прочитаны"), problem};
}

Notice Notices::journalBegunAnew(const QString& what)
{
    return {Notice::Kind::JournalBegunAnew, QStringLiteral("Журнал Квеллоры начат заново"), what};
}

Notice Notices::journalUnwritten(const QString& problem)
{
    return {Notice::Kind::JournalUnwritten, QStringLiteral("Журнал Квеллоры не записан"), problem};
}

Notice Notices::whereTheCardGoes()
{
    return {Notice::Kind::WhereTheCardGoes, QStringLiteral("Введите время карты: Меню → Новая карта."), {}};
}
