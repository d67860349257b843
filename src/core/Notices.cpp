#include "Notices.h"

#include "ByteSize.h"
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

Notice Notices::packageVolumeWarning(qint64 level, qint64 left, bool last)
{
    return {Notice::Kind::PackageWarning, packageVolumeSummary(level), packageVolumeBody(left),
            last ? Notice::Urgency::Critical : Notice::Urgency::Normal};
}

Notice Notices::packageDayWarning(qint32 days, const Package& package, bool last)
{
    return {Notice::Kind::PackageWarning, packageDaySummary(days), packageDayBody(package),
            last ? Notice::Urgency::Critical : Notice::Urgency::Normal};
}

QString Notices::packageVolumeSummary(qint64 level)
{
    return QStringLiteral("Осталось %1 трафика").arg(ByteSize::text(level));
}

QString Notices::packageVolumeBody(qint64 left)
{
    return QStringLiteral("В пакете осталось %1.").arg(ByteSize::text(left));
}

QString Notices::packageDaySummary(qint32 days)
{
    if (days <= 0)
        return QStringLiteral("Сегодня последний день пакета");
    // After «меньше» the genitive: 1, 21, 31 дня; the others дней.
    const bool one = days % 10 == 1 && days % 100 != 11;
    return QStringLiteral("Пакет действует меньше %1 %2")
        .arg(days)
        .arg(one ? QStringLiteral("дня") : QStringLiteral("дней"));
}

QString Notices::packageDayBody(const Package& package)
{
    const QString date = package.validDate.toString(QStringLiteral("dd.MM.yyyy"));
    if (package.hasValidTime && package.validTime.isValid())
        return QStringLiteral("Пакет действует до %1 %2.")
            .arg(date, package.validTime.toString(QStringLiteral("HH:mm")));
    return QStringLiteral("Пакет действует по %1 включительно.").arg(date);
}

Notice Notices::packageEnded(Package::End end)
{
    return {Notice::Kind::PackageEnded, packageEndText(end),
            QStringLiteral("Счёт остановлен. Уточните остаток, задайте новый пакет или введите новую карту."),
            Notice::Urgency::Critical};
}

QString Notices::packageEndText(Package::End end)
{
    switch (end) {
    case Package::End::VolumeUsed:
        return QStringLiteral("Трафик пакета израсходован.");
    case Package::End::Expired:
        return QStringLiteral("Срок действия пакета истёк.");
    case Package::End::None:
        break;
    }
    return QString();
}

QString Notices::packageWithNewCardQuestion()
{
    return QStringLiteral("Оставить пакет (объём и срок действия) с новой картой?");
}
