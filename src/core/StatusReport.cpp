/*
 * Turns one AccountStatus, copied at construction, into the texts and the JSON object that tell it
 * to people and to panels. The line for people and the tip share the same time and connection
 * texts, and the JSON object carries both of them beside the plain figures, so the forms cannot
 * disagree. Nothing changes the report once it is made, so its methods can be called in any order.
 * A card or package that ended takes precedence over the connection in the texts and in the class
 * alike.
 */
#include "StatusReport.h"

#include "Notices.h"
#include "TextRules.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonValue>

#include <limits>

StatusReport::StatusReport(const AccountStatus& status, bool running)
    : m_status(status)
    , m_running(running)
{ }

QString StatusReport::timeText(qint64 seconds)
{
    // A hand-edited card may stand below zero; the caption shows its sign before the hours.
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    // The hours go on as a qint32, so a huge card is held at that type's maximum instead of
    // wrapping round. For 3723 seconds the parts are 1, 2 and 3, giving 1:02:03; for -3723 the
    // same digits follow a minus.
    const qint64 hours = qMin<qint64>(magnitude / 3600, std::numeric_limits<qint32>::max());
    const QString text
        = TextRules::usedText(qint32(hours), qint32(magnitude / 60 % 60), qint32(magnitude % 60));
    return (seconds < 0 ? QStringLiteral("-") : QString()) + text.mid(1);
}

QString StatusReport::interfaceText(const QByteArray& name)
{
    QString text;
    qsizetype i = 0;
    while (i < name.size()) {
        const auto lead = quint8(name.at(i));
        // The lead byte tells how long its sequence claims to be: 0xd0 claims two bytes. A
        // continuation byte such as 0x80 cannot begin one and gets 0, which sends it to the escape
        // below.
        const qsizetype length = lead < 0x80 ? 1
            : (lead & 0xe0) == 0xc0          ? 2
            : (lead & 0xf0) == 0xe0          ? 3
            : (lead & 0xf8) == 0xf0          ? 4
                                             : 0;
        // Control characters would break the line and the panel's text, and the backslash the escapes.
        const bool printable = length > 1 || (lead >= 0x20 && lead != 0x7f && lead != '\\');
        // A sequence cut off by the end of the name fails the length test, so its bytes are
        // escaped too.
        if (length > 0 && i + length <= name.size() && printable) {
            const QByteArray sequence = name.mid(i, length);
            const QString decoded = QString::fromUtf8(sequence);
            // Overlong forms, surrogates and stray continuation bytes do not come back the same. The
            // controls above ASCII break lines too, and the marks of direction would turn the text that
            // follows around: a name could pass for another.
            const QChar::Category kind = QChar::category(decoded.toUcs4().value(0));
            if (!decoded.contains(QChar::ReplacementCharacter) && decoded.toUtf8() == sequence
                && kind != QChar::Other_Control && kind != QChar::Other_Format) {
                text += decoded;
                i += length;
                continue;
            }
        }
        // Only the lead is used up, so the next byte gets its own chance as a lead. The bytes 77
        // d0 41 give w\xd0A: d0 41 does not survive the round trip, d0 is escaped, and 41 is then
        // read as A.
        text += QStringLiteral("\\x%1").arg(lead, 2, 16, QLatin1Char('0'));
        ++i;
    }
    return text;
}

QString StatusReport::connectionText() const
{
    // The order decides what is told: an end comes before the program not running, which therefore
    // goes unsaid here when both hold; tooltip() adds it.
    if (m_status.cardOut)
        return QCoreApplication::translate("StatusReport", "время на карте истекло");
    if (m_status.packageEnd == Package::End::VolumeUsed)
        return QCoreApplication::translate("StatusReport", "трафик пакета израсходован");
    if (m_status.packageEnd == Package::End::Expired)
        return QCoreApplication::translate("StatusReport", "срок действия пакета истёк");
    if (!m_running)
        return QCoreApplication::translate("StatusReport", "программа не запущена");
    if (!m_status.online)
        return QCoreApplication::translate("StatusReport", "не в сети");
    if (m_status.interface.isEmpty())
        return QCoreApplication::translate("StatusReport", "в сети");
    return QCoreApplication::translate("StatusReport", "в сети через ") + interfaceText(m_status.interface);
}

bool StatusReport::isOut() const
{
    return m_status.cardOut || m_status.packageEnd != Package::End::None;
}

QString StatusReport::packageEndName(Package::End end)
{
    return end == Package::End::None ? QString() : QString::fromLatin1(Package::endName(end));
}

QString StatusReport::text() const
{
    // One arg() call puts all three texts in together, so a %1 within an interface's name is not
    // taken for a place to fill.
    return QCoreApplication::translate("StatusReport", "Сегодня %1 · Остаток %2 · %3")
        .arg(timeText(m_status.usedToday), timeText(m_status.timeLeft), connectionText());
}

QString StatusReport::tooltip() const
{
    QString tip = QCoreApplication::translate("StatusReport", "Квеллора\nСегодня в сети: %1\nОстаток: %2\n")
                      .arg(timeText(m_status.usedToday), timeText(m_status.timeLeft));
    tip += connectionText();
    if (isOut() && !m_running)
        tip += QCoreApplication::translate("StatusReport", "\nпрограмма не запущена");
    // A level already told can still stand in the status once the card is out, where a warning of
    // time running low would contradict the line above.
    if (m_status.warningLevel > 0 && !isOut())
        tip += QLatin1Char('\n') + Notices::warningSummary(m_status.warningLevel);
    return tip;
}

QString StatusReport::className() const
{
    if (isOut())
        return QStringLiteral("out");
    // Low comes before counting, so a card being counted down past a warning level shows as low.
    if (m_status.warningLevel > 0)
        return QStringLiteral("low");
    if (m_status.counting)
        return QStringLiteral("counting");
    return QStringLiteral("offline");
}

QJsonObject StatusReport::json() const
{
    QJsonObject object;
    object.insert(QStringLiteral("running"), m_running);
    object.insert(QStringLiteral("time_left"), m_status.timeLeft);
    object.insert(QStringLiteral("used_today"), m_status.usedToday);
    object.insert(QStringLiteral("online"), m_status.online);
    object.insert(QStringLiteral("interface"), interfaceText(m_status.interface));
    object.insert(QStringLiteral("counting"), m_status.counting);
    object.insert(QStringLiteral("card_out"), m_status.cardOut);
    object.insert(QStringLiteral("warning_level"), m_status.warningLevel);
    object.insert(QStringLiteral("rx_today"), m_status.receivedToday);
    object.insert(QStringLiteral("tx_today"), m_status.sentToday);
    object.insert(QStringLiteral("package_ended"), m_status.packageEnd != Package::End::None);
    object.insert(QStringLiteral("package_end"), packageEndName(m_status.packageEnd));
    // A negative figure becomes null, which keeps it apart from 0, a volume with nothing left. The
    // key is present either way.
    object.insert(QStringLiteral("package_left"),
                  m_status.packageLeft >= 0 ? QJsonValue(m_status.packageLeft) : QJsonValue());
    object.insert(QStringLiteral("package_until"),
                  m_status.packageUntil.isValid() ? QJsonValue(m_status.packageUntil.toSecsSinceEpoch())
                                                  : QJsonValue());
    object.insert(QStringLiteral("text"), text());
    object.insert(QStringLiteral("tooltip"), tooltip());
    object.insert(QStringLiteral("class"), className());
    return object;
}

QByteArray StatusReport::jsonLine() const
{
    // The compact form writes the tip's line breaks as escapes, so the only real one is at the end
    // and a reader can take the output line by line.
    return QJsonDocument(json()).toJson(QJsonDocument::Compact) + '\n';
}
