#pragma once

#include "platform/Platform.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

// A platform whose answers a test sets and whose calls it reads back.
class ScriptedPlatform : public Platform
{
public:
    struct Message
    {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
    };

    ScriptedPlatform();

    void setCaption(const QString& text) override;
    QString caption() const override { return m_caption; }
    void addHistoryRow(const QString& text) override { m_list.append(text); }
    void addHistoryRows(const QStringList& texts) override { m_list.append(texts); }
    void removeHistoryRow(int index) override { m_list.removeAt(index); }
    void clearHistoryList() override { m_list.clear(); }
    int historyRowCount() const override { return int(m_list.size()); }
    QString historyListRow(int index) const override { return m_list.at(index); }
    void enableTimer() override;
    void disableTimer() override;
    bool isTimerEnabled() const override { return m_timerEnabled; }
    void showMainWindow() override;
    void processEvents() override;
    Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons) override;
    bool anotherInstanceRunning() override { return m_anotherInstance; }
    QString programFolder() const override { return QStringLiteral("/opt/quellora"); }
    bool isConnected() override { return m_connected; }
    // A change heard of counts for the poll it was set before.
    bool connectionUnchanged() override { return !std::exchange(m_changeHeard, false); }
    qint64 monotonicMilliseconds() const override { return m_monotonic; }
    void notify(const Notice& notice) override
    {
        m_notices.append(notice.body.isEmpty() ? notice.summary
                                               : notice.summary + QLatin1Char('|') + notice.body);
        if (notice.urgency == Notice::Urgency::Critical)
            m_critical.append(notice.summary);
        m_noticesTold.append(notice);
    }
    QString newCardKey() const override { return QStringLiteral("card-%1").arg(++m_cardKeys); }
    QString stateFilePath() const override { return QStringLiteral("/home/user/Quellora.ini"); }
    QDateTime now() const override
    {
        ++m_clockReads;
        return m_now;
    }
    QByteArray connectionName() override { return m_connected ? m_interface : QByteArray(); }
    void requestPage() override;
    void addTrayIcon() override;

    // What the test sets.
    bool m_connected = false;
    bool m_anotherInstance = false;
    // Answers for the coming question boxes, first first; without one, No.
    QList<Answer> m_answers;
    QDateTime m_now = QDateTime(QDate(2026, 12, 22), QTime(10, 0));
    QByteArray m_interface = "ppp0";
    // Stands still unless a test moves it, as across a suspend.
    qint64 m_monotonic = 0;
    // The connection changed since the last poll: the next poll's question hears of it.
    bool m_changeHeard = false;
    // Runs while a message box is open, as events would under a real one.
    std::function<void(const Message&)> m_whileOpen;

    // What the test reads back.
    QString m_caption;
    int m_captionSets = 0;
    QStringList m_list;
    bool m_timerEnabled = false;
    int m_windowShows = 0;
    QList<Message> m_messages;
    int m_openMessages = 0;
    int m_mostOpenMessages = 0;
    int m_pageRequests = 0;
    int m_trayAdds = 0;
    // Notifications as "summary|body".
    QStringList m_notices;
    // The summaries of those that stay until clicked.
    QStringList m_critical;
    // The same notices whole, with their kinds.
    QList<Notice> m_noticesTold;
    mutable int m_cardKeys = 0;
    // Each reading of the clock costs a look at the time zone's file.
    mutable int m_clockReads = 0;
    // Every call in order, for the tests of what comes before what.
    QStringList m_calls;
};
