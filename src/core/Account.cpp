#include "Account.h"

#include "TextRules.h"
#include "platform/Platform.h"
#include "statefile/StateFile.h"

#include <limits>

namespace {

// The counters come from a file a user may edit; stepping one past the largest value must not overflow.
qint32 increment(qint32 value)
{
    return value < std::numeric_limits<qint32>::max() ? value + 1 : value;
}

// A number of seconds as the caption shows time: " 0:10:00".
QString timeText(qint64 seconds)
{
    return TextRules::usedText(qint32(seconds / 3600), qint32(seconds / 60 % 60), qint32(seconds % 60));
}

} // namespace

Account::Account(Platform& platform)
    : m_platform(platform)
{ }

bool Account::start()
{
    if (m_platform.anotherInstanceRunning())
        return false;

    m_preferences.load();
    if (!m_preferences.problem().isEmpty())
        notify(QStringLiteral("Настройки Квеллоры не прочитаны"), m_preferences.problem());
    StateRecord stored;
    StateFile::read(stored);
    m_state.cardHours = stored.cardHours;
    m_state.cardMinutes = stored.cardMinutes;
    m_state.cardSeconds = stored.cardSeconds;
    // A cut or damaged file may end in an unfinished row; kept, it would stick to the next saved row and
    // make that row unreadable.
    m_state.history = stored.history.left(stored.history.lastIndexOf(QLatin1Char('|')) + 1);
    m_state.usedPrefix = TextRules::zeroUsedPrefix;
    m_state.today = m_platform.dateText();
    // A card from before the warnings existed gets its key now: its levels are told from here on.
    if (m_preferences.cardKey.isEmpty())
        newCardKey();

    if (!m_state.history.isEmpty()) {
        const QStringList rows = TextRules::historySplit(m_state.history);
        for (const QString& row : rows)
            m_platform.addHistoryRow(row);
        // Only a row of the history can be today's running row; the header row never is.
        if (!rows.isEmpty() && rows.last().left(8) == m_state.today) {
            const QString& running = rows.last();
            qsizetype start = 0;
            for (qsizetype i = 0; i + 1 < rows.size(); ++i)
                start += rows.at(i).size() + 1;
            m_state.history.truncate(start);
            const TextRules::RowReading reading = TextRules::readRow(running);
            m_state.usedHours = reading.usedHours;
            m_state.usedMinutes = reading.usedMinutes;
            m_state.usedSeconds = reading.usedSeconds;
            m_state.usedPrefix = reading.usedPrefix;
        }
    }

    m_state.restPrefix = TextRules::restPrefix(m_state.cardHours, m_state.cardMinutes);
    m_platform.setCaption(TextRules::startupCaption(m_state.restPrefix, m_state.cardSeconds));
    m_state.startCaption = m_platform.caption();
    m_platform.showMainWindow();
    m_platform.requestPage();
    if (m_state.cardTotalSeconds() > 0)
        m_platform.enableTimer();
    m_platform.addTrayIcon();
    m_state.windowShown = true;
    return true;
}

void Account::poll()
{
    if (m_platform.isConnected()) {
        m_state.onlineNow = true;
        if (countSecond() && ++m_sinceCheckpoint >= checkpointSeconds) {
            m_sinceCheckpoint = 0;
            QString cause;
            if (save(StateFile::Reporting::Silent, &cause) == StateFile::WriteResult::Written) {
                m_failureTold = false;
            } else if (!m_failureTold) {
                // Nobody asked for this save, so no box waits for a click; the user still has to know.
                m_failureTold = true;
                notify(saveFailureSummary(), saveFailureBody(m_platform.stateFilePath(), cause));
            }
        }
        if (!m_state.pageDone)
            m_platform.requestPage();
    } else {
        m_state.onlineNow = false;
        bool saved = false;
        if (captionChanged() && m_state.onlineBefore && !m_watchSaving) {
            m_watchSaving = true;
            save();
            m_watchSaving = false;
            saved = true;
        }
        // The stretch online ends with the connection; the save above, when there was one, gave the
        // journal its last state already.
        if (m_stretch && !m_watchSaving) {
            if (!saved)
                writeJournal();
            m_stretch.reset();
        }
    }
    m_state.onlineBefore = m_state.onlineNow;
}

bool Account::countSecond()
{
    if (m_state.cardTotalSeconds() <= 0) {
        m_platform.disableTimer();
        save();
        m_stretch.reset();
        if (!m_state.windowShown) {
            m_state.windowShown = true;
            m_platform.showMainWindow();
            m_platform.processEvents();
        }
        notify(QStringLiteral("Время на карточке истекло."), QString());
        m_platform.messageBox(QStringLiteral("Время на карточке истекло."), Platform::programTitle,
                              Platform::Icon::Information, Platform::Buttons::Ok);
        return false;
    }

    if (m_state.today != m_platform.dateText())
        closeDay();

    if (m_state.usedSeconds < 59) {
        m_state.usedSeconds = increment(m_state.usedSeconds);
    } else {
        m_state.usedSeconds = 0;
        if (m_state.usedMinutes < 59) {
            m_state.usedMinutes = increment(m_state.usedMinutes);
        } else {
            m_state.usedMinutes = 0;
            m_state.usedHours = increment(m_state.usedHours);
        }
        m_state.usedPrefix = TextRules::usedPrefix(m_state.usedHours, m_state.usedMinutes);
    }

    // Time is left, so the card's total is positive: none of these steps can leave the 32-bit range.
    if (m_state.cardSeconds > 0) {
        --m_state.cardSeconds;
    } else {
        m_state.cardSeconds = 59;
        if (m_state.cardMinutes > 0) {
            --m_state.cardMinutes;
        } else {
            m_state.cardMinutes = 59;
            --m_state.cardHours;
        }
        m_state.restPrefix = TextRules::restPrefix(m_state.cardHours, m_state.cardMinutes);
    }

    m_platform.setCaption(
        TextRules::caption(m_state.usedPrefix, m_state.usedSeconds, m_state.restPrefix, m_state.cardSeconds));
    countIntoStretch();
    warnAtLevels(m_state.cardTotalSeconds());
    return true;
}

void Account::startJournal()
{
    // The journal opens at its first write, after the window is up: the days of the state file go in
    // then, on a journal's first start.
    if (m_journalStarted)
        return;
    m_journalStarted = true;
    const QString notice = m_journal->takeNotice();
    if (!notice.isEmpty())
        notify(QStringLiteral("Журнал Квеллоры начат заново"), notice);
    importHistory();
}

void Account::importHistory()
{
    // The days of the current card, on the first start with a journal, so that it begins with them.
    if (!m_journal || !m_journal->isEmpty())
        return;
    QStringList rows = TextRules::historySplit(m_state.history);
    if (m_state.usedHours || m_state.usedMinutes || m_state.usedSeconds)
        rows.append(TextRules::historyRow(
            m_state.today, TextRules::usedText(m_state.usedHours, m_state.usedMinutes, m_state.usedSeconds)));
    for (const QString& row : std::as_const(rows)) {
        const TextRules::RowReading reading = TextRules::readRow(row);
        const QDate day = dayOf(row.left(8));
        if (day.isValid())
            m_journal->recordDay(day,
                                 qint32(AccountState::totalSeconds(reading.usedHours, reading.usedMinutes,
                                                                   reading.usedSeconds)),
                                 m_preferences.cardKey);
    }
}

void Account::countIntoStretch()
{
    if (!m_journal)
        return;
    const QDateTime now = m_platform.now();
    if (!m_stretch) {
        m_stretch = Stretch();
        m_stretch->start = now.addSecs(-1);
        m_stretch->interface = m_platform.connectionName();
        m_stretch->card = m_preferences.cardKey;
    }
    ++m_stretch->seconds;
    m_stretch->end = now;
}

QDate Account::dayOf(const QString& dateText)
{
    // "dd.MM.yy" of this century.
    const QDate day = QDate::fromString(dateText, QStringLiteral("dd.MM.yy"));
    return day.isValid() && day.year() < 2000 ? day.addYears(100) : day;
}

void Account::writeJournal()
{
    if (!m_journal)
        return;
    startJournal();
    const qint32 today = qint32(m_state.usedTotalSeconds());
    const QDate day = dayOf(m_state.today);
    const bool written = m_stretch ? m_journal->record(*m_stretch, day, today)
                                   : m_journal->recordDay(day, today, m_preferences.cardKey);
    journalAnswered(written);
}

void Account::journalAnswered(bool written)
{
    if (written) {
        m_journalFailureTold = false;
    } else if (!m_journalFailureTold) {
        // The card's time is safe in the state file; only the journal misses it.
        m_journalFailureTold = true;
        notify(QStringLiteral("Журнал Квеллоры не записан"), m_journal->problem());
    }
}

void Account::warnAtLevels(qint64 left)
{
    // The time left falls one second at a time, so it reaches each level it passes.
    for (const qint32 level : std::as_const(m_preferences.levels)) {
        if (left != level || m_preferences.toldLevels.contains(level))
            continue;
        m_preferences.markTold(level);
        notify(warningSummary(level), QStringLiteral("На карте осталось%1.").arg(timeText(left)));
    }
}

void Account::notify(const QString& summary, const QString& body)
{
    if (m_preferences.notificationsEnabled)
        m_platform.notify(summary, body);
}

void Account::newCardKey()
{
    m_preferences.startCard(m_platform.newCardKey());
}

QString Account::warningSummary(qint32 seconds)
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

QString Account::saveFailureSummary()
{
    return QStringLiteral("Квеллора не может сохранить время");
}

QString Account::saveFailureBody(const QString& path, const QString& cause)
{
    return QStringLiteral("Файл %1 не записан: %2.").arg(path, cause);
}

void Account::closeDay()
{
    if (m_journal) {
        journalAnswered(m_journal->recordDay(dayOf(m_state.today), qint32(m_state.usedTotalSeconds()),
                                             m_preferences.cardKey));
    }
    // The finished day's row holds that day's own time, and the new day counts from zero.
    const QString row = TextRules::historyRow(
        m_state.today, TextRules::usedText(m_state.usedHours, m_state.usedMinutes, m_state.usedSeconds));
    m_state.history = TextRules::historyAppend(m_state.history, row);

    const int last = m_platform.historyRowCount() - 1;
    if (last > 0 && m_platform.historyListRow(last).left(8) == m_state.today)
        m_platform.removeHistoryRow(last);
    m_platform.addHistoryRow(row);

    m_state.today = m_platform.dateText();
    m_state.usedHours = 0;
    m_state.usedMinutes = 0;
    m_state.usedSeconds = 0;
    m_state.usedPrefix = TextRules::zeroUsedPrefix;
}

void Account::newCard(qint16 hours, quint8 minutes, quint8 seconds)
{
    // The stretch so far belongs to the old card.
    if (m_stretch) {
        writeJournal();
        m_stretch.reset();
    }
    m_state.usedHours = 0;
    m_state.usedMinutes = 0;
    m_state.usedSeconds = 0;
    m_state.cardHours = hours;
    m_state.cardMinutes = minutes;
    m_state.cardSeconds = seconds;
    m_platform.clearHistoryList();
    m_platform.addHistoryRow(TextRules::newCardHeaderRow);
    m_state.usedPrefix = TextRules::zeroUsedPrefix;
    m_state.restPrefix = TextRules::restPrefix(m_state.cardHours, m_state.cardMinutes);
    m_platform.setCaption(
        TextRules::caption(m_state.usedPrefix, m_state.usedSeconds, m_state.restPrefix, m_state.cardSeconds));
    m_state.startCaption = m_platform.caption();
    m_platform.enableTimer();
    m_state.history.clear();
    newCardKey();
    StateFile::write(m_platform,
                     {m_state.cardHours, m_state.cardMinutes, m_state.cardSeconds, m_state.history});
}

StateFile::WriteResult Account::save(StateFile::Reporting reporting, QString* cause)
{
    // The row goes under the day the time was counted for, and its time comes from the counters, which the
    // day change restarts; the finished days are already in the history.
    const QString used = TextRules::usedText(m_state.usedHours, m_state.usedMinutes, m_state.usedSeconds);
    const QString history
        = TextRules::historyAppend(m_state.history, TextRules::historyRow(m_state.today, used));
    const StateFile::WriteResult result = StateFile::write(
        m_platform, {m_state.cardHours, m_state.cardMinutes, m_state.cardSeconds, history}, reporting, cause);
    // After the state file, and whatever became of it: the journal never holds the card's save up.
    writeJournal();
    return result;
}

bool Account::captionChanged() const
{
    return m_platform.caption() != m_state.startCaption;
}

void Account::pageStatusText(const QString& text)
{
    if (m_state.pageDone)
        return;
    if (text.contains(QLatin1String("google"), Qt::CaseSensitive))
        m_state.pageDone = true;
}
