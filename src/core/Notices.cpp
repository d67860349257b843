/*
 * Builds the words and urgency of the program's notices as plain Notice values, which the caller
 * then shows; nothing is shown or remembered here. The builders for levels and for the package's
 * end put a notice together from separate summary and body functions, which can also be called
 * alone where only the words are needed. Times pass through one local helper and volumes through
 * ByteSize, so that a heading and its body write amounts alike. The Russian texts are the source
 * strings of the translation context "Notices", looked up at each call.
 */
#include "Notices.h"

#include "ByteSize.h"
#include "Preferences.h"
#include "TextRules.h"

#include <QCoreApplication>

namespace {

// A number of seconds as the caption shows time: " 0:10:00".
QString timeText(qint64 seconds)
{
    // Hours are not wrapped into days: 90000 seconds give 25 hours, 0 minutes, 0 seconds. The text
    // begins with a space, which the sentences it is put into count on.
    return TextRules::usedText(qint32(seconds / 3600), qint32(seconds / 60 % 60), qint32(seconds % 60));
}

} // namespace

// The functions that build notices do not ask this themselves, so it has to be asked before one is
// shown.
bool Notices::allowed(const Preferences& preferences)
{
    return preferences.notificationsEnabled;
}

// The heading names the level, the body the time really left, and the two may differ: level 600
// with 597 seconds left gives «Осталось 10 минут» above a body with 0:09:57.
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
    // Largest unit first, as the first that fits wins. The macro only marks the words for
    // translation; the lookup happens below, at each call, so this static table never holds words
    // of one language for good.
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
        // A unit fits only when it divides the level evenly, and seconds only below a minute: 7200
        // is told as 2 hours, 5400 as 90 minutes, 45 as 45 seconds, while 90 fits none and leaves
        // the loop.
        if (seconds % unit.size != 0 || (unit.size == 1 && seconds >= 60))
            continue;
        const qint32 count = seconds / unit.size;
        // The last digit chooses the form, except for 11 to 14, which take the third: 21 goes with
        // «минута», 22 with «минуты», 12 and 25 with «минут».
        const int form = count % 10 == 1 && count % 100 != 11                              ? 0
            : count % 10 >= 2 && count % 10 <= 4 && (count % 100 < 12 || count % 100 > 14) ? 1
                                                                                           : 2;
        // The verb agrees in gender with the unit only in the singular form, so 21 minutes take
        // «Осталась» too; other counts take the neuter.
        const QString verb = form == 0 ? QCoreApplication::translate("Notices", unit.verbOfOne)
                                       : QCoreApplication::translate("Notices", "Осталось");
        return QStringLiteral("%1 %2 %3")
            .arg(verb)
            .arg(count)
            .arg(QCoreApplication::translate("Notices", unit.forms[form]));
    }
    // No space is added between the two, since the time text brings its own: 90 seconds end here
    // as 0:01:30.
    return QCoreApplication::translate("Notices", "Осталось") + timeText(seconds);
}

QString Notices::warningBody(qint64 left)
{
    // The missing space before %1 is deliberate: the time text starts with one.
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
    // Both values go in with a single arg call, so a path that itself contains "%2" is not taken
    // for a place to fill. Urgency is left out and stays Normal.
    return {Notice::Kind::SaveFailure,
            QCoreApplication::translate("Notices", "Квеллора не может сохранить время"),
            QCoreApplication::translate("Notices", "Файл %1 не записан: %2.").arg(path, cause)};
}

Notice Notices::settingsUnread(const QString& problem)
{
    return {Notice::Kind::SettingsUnread,
            QCoreApplication::translate("Notices", "Настройки Квеллоры не прочитаны"), problem};
}

Notice Notices::packageFileUnread(const QString& path, const QString& problem)
{
    return {
        Notice::Kind::PackageFileUnread, QCoreApplication::translate("Notices", "Файл пакета не прочитан"),
        QCoreApplication::translate("Notices",
                                    "Файл %1 не прочитан: %2. Пакет считается, как был; файл останется "
                                    "как есть, пока его не исправят или не зададут пакет в «Меню → Пакет…».")
            .arg(path, problem)};
}

Notice Notices::journalBegunAnew(const QString& what)
{
    return {Notice::Kind::JournalBegunAnew,
            QCoreApplication::translate("Notices", "Журнал Квеллоры начат заново"), what};
}

// The recorder gives this only with a problem that is not empty, and not again until a write has
// succeeded.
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

Notice Notices::packageVolumeWarning(qint64 level, qint64 left, bool last)
{
    return {Notice::Kind::PackageWarning, packageVolumeSummary(level), packageVolumeBody(left),
            last ? Notice::Urgency::Critical : Notice::Urgency::Normal};
}

// The heading needs only the number of days; the package is passed for the date and time in the
// body.
Notice Notices::packageDayWarning(qint32 days, const Package& package, bool last)
{
    return {Notice::Kind::PackageWarning, packageDaySummary(days), packageDayBody(package),
            last ? Notice::Urgency::Critical : Notice::Urgency::Normal};
}

QString Notices::packageVolumeSummary(qint64 level)
{
    return QCoreApplication::translate("Notices", "Осталось %1 трафика").arg(ByteSize::text(level));
}

QString Notices::packageVolumeBody(qint64 left)
{
    return QCoreApplication::translate("Notices", "В пакете осталось %1.").arg(ByteSize::text(left));
}

QString Notices::packageDaySummary(qint32 days)
{
    // Zero must be caught here, as "less than 0 days" would make no sense.
    if (days <= 0)
        return QCoreApplication::translate("Notices", "Сегодня последний день пакета");
    // After «меньше» the genitive: 1, 21, 31 дня; the others дней.
    const bool one = days % 10 == 1 && days % 100 != 11;
    return QCoreApplication::translate("Notices", "Пакет действует меньше %1 %2")
        .arg(days)
        .arg(one ? QCoreApplication::translate("Notices", "дня")
                 : QCoreApplication::translate("Notices", "дней"));
}

QString Notices::packageDayBody(const Package& package)
{
    const QString date = package.validDate.toString(QStringLiteral("dd.MM.yyyy"));
    // With a time of day the package lasts up to that moment («до»); without one, or with an
    // invalid one, the whole last day still counts («по … включительно»).
    if (package.hasValidTime && package.validTime.isValid())
        return QCoreApplication::translate("Notices", "Пакет действует до %1 %2.")
            .arg(date, package.validTime.toString(QStringLiteral("HH:mm")));
    return QCoreApplication::translate("Notices", "Пакет действует по %1 включительно.").arg(date);
}

Notice Notices::packageEnded(Package::End end)
{
    return {Notice::Kind::PackageEnded, packageEndText(end),
            QCoreApplication::translate(
                "Notices", "Счёт остановлен. Уточните остаток, задайте новый пакет или введите новую карту."),
            Notice::Urgency::Critical};
}

QString Notices::packageEndText(Package::End end)
{
    switch (end) {
    case Package::End::VolumeUsed:
        return QCoreApplication::translate("Notices", "Трафик пакета израсходован.");
    case Package::End::Expired:
        return QCoreApplication::translate("Notices", "Срок действия пакета истёк.");
    // Listed rather than left to a default, so that compilers which check switches over enums can
    // point out an end added later without words. It gives an empty text.
    case Package::End::None:
        break;
    }
    return QString();
}

QString Notices::packageWithNewCardQuestion()
{
    return QCoreApplication::translate("Notices", "Оставить пакет (объём и срок действия) с новой картой?");
}
