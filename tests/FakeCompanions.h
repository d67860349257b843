#pragma once

#include "CallLog.h"
#include "core/Companions.h"

// Counts the page's requests and the tray icon's additions.
class FakeCompanions : public Companions, public virtual CallLog
{
public:
    void requestPage() override
    {
        ++m_pageRequests;
        m_calls.append(QStringLiteral("page"));
    }
    void addTrayIcon() override
    {
        ++m_trayAdds;
        m_calls.append(QStringLiteral("tray"));
    }

    int m_pageRequests = 0;
    int m_trayAdds = 0;
};
