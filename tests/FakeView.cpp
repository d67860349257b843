/*
 * Box openings, window shows and event runs go into one call log in the order they happen; caption
 * changes are only counted, even when the text stays the same.
 */
#include "FakeView.h"

FakeView::FakeView()
{
    m_list.append(QStringLiteral("Дата:       Время:"));
}

void FakeView::setCaption(const QString& text)
{
    m_caption = text;
    ++m_captionSets;
}

void FakeView::showMainWindow()
{
    ++m_windowShows;
    m_calls.append(QStringLiteral("show"));
}

void FakeView::processEvents()
{
    m_calls.append(QStringLiteral("events"));
}

AccountView::Answer FakeView::messageBox(const QString& text, const QString& title, Icon icon,
                                         Buttons buttons)
{
    const Message message {text, title, icon, buttons};
    m_messages.append(message);
    m_calls.append(QStringLiteral("message"));
    ++m_openMessages;
    m_mostOpenMessages = qMax(m_mostOpenMessages, m_openMessages);
    // A box opened from here nests: the open count reaches 2, and an inner question takes its
    // answer from the list before the outer one.
    if (m_whileOpen)
        m_whileOpen(message);
    --m_openMessages;
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return m_answers.isEmpty() ? Answer::No : m_answers.takeFirst();
}
