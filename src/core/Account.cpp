#include "Account.h"

#include "TextRules.h"
#include "platform/Platform.h"
#include "statefile/SaveTime.h"
#include "statefile/StateFile.h"

#include <limits>

namespace {

// The counters come from a file a user may edit; stepping one past the largest value must not overflow.
qint32 increment(qint32 value)
{
    return value < std::numeric_limits<qint32>::max() ? value + 1 : value;
}

} // namespace

Account::Account(Platform& platform)
    : m_platform(platform)
{ }

bool Account::main()
{
    if (m_platform.anotherInstanceRunning())
        return false;

    StateFile::read(m_state);
    m_state.usedPrefix = TextRules::zeroUsedPrefix;
    m_state.today = m_platform.dateText();

    if (!m_state.history.isEmpty()) {
        const QStringList rows = TextRules::historySplit(m_state.history);
        for (const QString& row : rows)
            m_platform.addListRow(row);
        // Only a row of the history can be today's running row; the header row never is.
        if (!rows.isEmpty() && rows.last().left(8) == m_state.today) {
            const QString& running = rows.last();
            qsizetype start = 0;
            for (qsizetype i = 0; i + 1 < rows.size(); ++i)
                start += rows.at(i).size() + 1;
            m_state.history.truncate(start);
            const TextRules::RowReading reading = TextRules::readRow(running);
            m_state.usedH = reading.usedH;
            m_state.usedM = reading.usedM;
            m_state.usedS = reading.usedS;
            m_state.usedPrefix = reading.usedPrefix;
        }
    }

    m_state.restText = TextRules::restPrefix(m_state.restH, m_state.restM);
    m_platform.setCaption(TextRules::startupCaption(m_state.restText, m_state.restS));
    m_state.startCaption = m_platform.caption();
    m_platform.showMainWindow();
    m_platform.requestPage();
    if (m_state.restTotal() > 0)
        m_platform.enableTimer();
    m_platform.addTrayIcon();
    m_state.winShown = true;
    return true;
}

void Account::poll()
{
    if (m_platform.isConnected()) {
        m_state.linkNow = true;
        if (tick() && ++m_sinceCheckpoint >= checkpointSeconds) {
            m_sinceCheckpoint = 0;
            ::saveTime(m_state, m_platform, StateFile::Reporting::Silent);
        }
        if (m_state.pageDone == 0)
            m_platform.requestPage();
    } else {
        m_state.linkNow = false;
        if (captionChanged() && m_state.linkPrev && !m_watchSaving) {
            m_watchSaving = true;
            saveTime();
            m_watchSaving = false;
        }
    }
    m_state.linkPrev = m_state.linkNow;
}

bool Account::tick()
{
    if (m_state.restTotal() <= 0) {
        m_platform.disableTimer();
        saveTime();
        if (!m_state.winShown) {
            m_state.winShown = true;
            m_platform.showMainWindow();
            m_platform.processEvents();
        }
        m_platform.messageBox(QStringLiteral("Время на карточке истекло."), TextRules::programTitle,
                              Platform::Icon::Information, Platform::Buttons::Ok);
        return false;
    }

    if (m_state.today != m_platform.dateText())
        closeDay();

    if (m_state.usedS < 59) {
        m_state.usedS = increment(m_state.usedS);
    } else {
        m_state.usedS = 0;
        if (m_state.usedM < 59) {
            m_state.usedM = increment(m_state.usedM);
        } else {
            m_state.usedM = 0;
            m_state.usedH = increment(m_state.usedH);
        }
        m_state.usedPrefix = TextRules::usedPrefix(m_state.usedH, m_state.usedM);
    }

    // Time is left, so the card's total is positive: none of these steps can leave the 32-bit range.
    if (m_state.restS > 0) {
        --m_state.restS;
    } else {
        m_state.restS = 59;
        if (m_state.restM > 0) {
            --m_state.restM;
        } else {
            m_state.restM = 59;
            --m_state.restH;
        }
        m_state.restText = TextRules::restPrefix(m_state.restH, m_state.restM);
    }

    m_platform.setCaption(
        TextRules::caption(m_state.usedPrefix, m_state.usedS, m_state.restText, m_state.restS));
    return true;
}

void Account::closeDay()
{
    // The finished day's row holds that day's own time, and the new day counts from zero.
    const QString row = TextRules::historyRow(
        m_state.today, TextRules::usedText(m_state.usedH, m_state.usedM, m_state.usedS));
    m_state.history = TextRules::historyAppend(m_state.history, row);

    const int last = m_platform.listRowCount() - 1;
    if (last > 0 && m_platform.listRow(last).left(8) == m_state.today)
        m_platform.removeListRow(last);
    m_platform.addListRow(row);

    m_state.today = m_platform.dateText();
    m_state.usedH = 0;
    m_state.usedM = 0;
    m_state.usedS = 0;
    m_state.usedPrefix = TextRules::zeroUsedPrefix;
}

void Account::newCard(qint16 hours, quint8 minutes, quint8 seconds)
{
    m_state.usedH = 0;
    m_state.usedM = 0;
    m_state.usedS = 0;
    m_state.restH = hours;
    m_state.restM = minutes;
    m_state.restS = seconds;
    m_platform.clearList();
    m_platform.addListRow(TextRules::newCardHeaderRow);
    m_state.usedPrefix = TextRules::zeroUsedPrefix;
    m_state.restText = TextRules::restPrefix(m_state.restH, m_state.restM);
    m_platform.setCaption(
        TextRules::caption(m_state.usedPrefix, m_state.usedS, m_state.restText, m_state.restS));
    m_state.startCaption = m_platform.caption();
    m_platform.enableTimer();
    m_state.history.clear();
    StateFile::write(m_platform, m_state.restH, m_state.restM, m_state.restS, m_state.history);
}

void Account::saveTime()
{
    ::saveTime(m_state, m_platform);
}

bool Account::captionChanged() const
{
    return m_platform.caption() != m_state.startCaption;
}

void Account::statusText(const QString& text)
{
    if (m_state.pageDone == 1)
        return;
    if (text.contains(QLatin1String("google"), Qt::CaseSensitive))
        m_state.pageDone = 1;
}
