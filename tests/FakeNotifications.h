#pragma once

#include "core/Notifications.h"

#include <QStringList>

// Notifications kept as texts.
class FakeNotifications : public Notifications
{
public:
    void notify(const QString& summary, const QString& body, Urgency urgency = Urgency::Normal) override
    {
        m_notices.append(body.isEmpty() ? summary : summary + QLatin1Char('|') + body);
        if (urgency == Urgency::Critical)
            m_critical.append(summary);
    }
    void notifyBeforeEnd(const QString& summary, const QString& body) override
    {
        m_noticesBeforeEnd.append(summary + QLatin1Char('|') + body);
    }

    // Notifications as "summary|body".
    QStringList m_notices;
    // The summaries of those that stay until clicked.
    QStringList m_critical;
    // Those told as the program ended, the same way.
    QStringList m_noticesBeforeEnd;
};
