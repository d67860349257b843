/*
 * Records what the code under test asks of its platform and gives scripted answers. Most actions
 * here add a word to m_calls, which keeps their order across kinds; a new caption is counted apart
 * from it.
 */
#include "ScriptedPlatform.h"

ScriptedPlatform::ScriptedPlatform()
{
    // The header row is in place from the start, so the first history row added gets index 1.
    m_list.append(QStringLiteral("Дата:       Время:"));
}

void ScriptedPlatform::setCaption(const QString& text)
{
    m_caption = text;
    ++m_captionSets;
}

void ScriptedPlatform::showMainWindow()
{
    ++m_windowShows;
    m_calls.append(QStringLiteral("show"));
}

Platform::Answer ScriptedPlatform::messageBox(const QString& text, const QString& title, Icon icon,
                                              Buttons buttons)
{
    const Message message {text, title, icon, buttons};
    m_messages.append(message);
    m_calls.append(QStringLiteral("message"));
    ++m_openMessages;
    // The callback below may open another box; the count is then 2 and the peak keeps it.
    m_mostOpenMessages = qMax(m_mostOpenMessages, m_openMessages);
    if (m_whileOpen)
        m_whileOpen(message);
    --m_openMessages;
    // A plain Ok box uses up none of the scripted answers.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return m_answers.isEmpty() ? Answer::No : m_answers.takeFirst();
}

void ScriptedPlatform::enableTimer()
{
    m_timerEnabled = true;
    m_calls.append(QStringLiteral("timer on"));
}

void ScriptedPlatform::disableTimer()
{
    m_timerEnabled = false;
    m_calls.append(QStringLiteral("timer off"));
}

void ScriptedPlatform::processEvents()
{
    m_calls.append(QStringLiteral("events"));
}

void ScriptedPlatform::requestPage()
{
    ++m_pageRequests;
    m_calls.append(QStringLiteral("page"));
}

void ScriptedPlatform::addTrayIcon()
{
    ++m_trayAdds;
    m_calls.append(QStringLiteral("tray"));
}
