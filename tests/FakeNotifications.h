#pragma once

#include "core/Notifications.h"

#include <QList>
#include <QStringList>

// Notices kept as texts, and whole.
class FakeNotifications : public Notifications
{
public:
    void notify(const Notice& notice) override
    {
        m_notices.append(notice.body.isEmpty() ? notice.summary
                                               : notice.summary + QLatin1Char('|') + notice.body);
        if (notice.urgency == Notice::Urgency::Critical)
            m_critical.append(notice.summary);
        m_noticesTold.append(notice);
    }
    void notifyBeforeEnd(const Notice& notice) override
    {
        m_noticesBeforeEnd.append(notice.summary + QLatin1Char('|') + notice.body);
    }

    // Notifications as "summary|body".
    QStringList m_notices;
    // The summaries of those that stay until clicked.
    QStringList m_critical;
    // The same notices whole, with their kinds.
    QList<Notice> m_noticesTold;
    // Those told as the program ended, as "summary|body".
    QStringList m_noticesBeforeEnd;
};
