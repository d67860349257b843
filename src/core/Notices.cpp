#include "Notices.h"

#include "Preferences.h"
#include "TextRules.h"

#include <QCoreApplication>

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
        const char* forms[3]; // 1, 2 to 4, 5 and more
        const char* verbOfOne;
    };
    static const Unit units[]
        = {{3600,
            {QT_TRANSLATE_NOOP("Notices", "час"), QT_TRANSLATE_NOOP("Notices", "часа"),
             QT_TRANSLATE_NOOP("Notices", "часов")},
            QT_TRANSLATE_NOOP("Notices", "Остался")},
           {60,
            {QT_TRANSLATE_NOOP("Notices", "минута"), QT_TRANSLATE_NOOP("Notices", "минуты"),
             QT_TRANSLATE_NOOP("Notices", "минут")},
            QT_TRANSLATE_NOOP("Notices", "Осталась")},
           {1,
            {QT_TRANSLATE_NOOP("Notices", "секунда"), QT_TRANSLATE_NOOP("Notices", "секунды"),
             QT_TRANSLATE_NOOP("Notices", "секунд")},
            QT_TRANSLATE_NOOP("Notices", "Осталась")}};
    for (const Unit& unit : units) {
        if (seconds % unit.size != 0 || (unit.size == 1 && seconds >= 60))
            continue;
        const qint32 count = seconds / unit.size;
        const int form = count % 10 == 1 && count % 100 != 11                              ? 0
            : count % 10 >= 2 && count % 10 <= 4 && (count % 100 < 12 || count % 100 > 14) ? 1
                                                                                           : 2;
        const QString verb = form == 0 ? QCoreApplication::translate("Notices", unit.verbOfOne)
                                       : QCoreApplication::translate("Notices", "Осталось");
        return QStringLiteral("%1 %2 %3")
            .arg(verb)
            .arg(count)
            .arg(QCoreApplication::translate("Notices", unit.forms[form]));
    }
    return QCoreApplication::translate("Notices", "Осталось") + timeText(seconds);
}

QString Notices::warningBody(qint64 left)
{
    return QCoreApplication::translate("Notices", "На карте осталось%1.").arg(timeText(left));
}

Notice Notices::cardOut()
{
    return {Notice::Kind::CardOut, cardOutText(),
            QCoreApplication::translate(
                "Notices", "На карте не осталось времени. Введите новую карту: Меню → Новая карта."),
            Notice::Urgency::Critical};
}

QString Notices::cardOutText()
{
    return QCoreApplication::translate("Notices", "Время на карточке истекло.");
}

Notice Notices::saveFailure(const QString& path, const QString& cause)
{
    return {Notice::Kind::SaveFailure,
            QCoreApplication::translate("Notices", "Квеллора не может сохранить время"),
            QCoreApplication::translate("Notices", "Файл %1 не записан: %2.").arg(path, cause)};
}

Notice Notices::settingsUnread(const QString& problem)
{
    return {Notice::Kind::SettingsUnread,
            QCoreApplication::translate("Notices", "Настройки Квеллоры не прочитаны"), problem};
}

Notice Notices::journalBegunAnew(const QString& what)
{
    return {Notice::Kind::JournalBegunAnew,
            QCoreApplication::translate("Notices", "Журнал Квеллоры начат заново"), what};
}

Notice Notices::journalUnwritten(const QString& problem)
{
    return {Notice::Kind::JournalUnwritten,
            QCoreApplication::translate("Notices", "Журнал Квеллоры не записан"), problem};
}

Notice Notices::whereTheCardGoes()
{
    return {Notice::Kind::WhereTheCardGoes,
            QCoreApplication::translate("Notices", "Введите время карты: Меню → Новая карта."),
            {}};
}
