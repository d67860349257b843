#pragma once

#include "CallLog.h"
#include "core/AccountView.h"

#include <QList>
#include <QStringList>

#include <functional>

// A view that keeps the caption and the history's rows as texts, records each box and answers its
// questions as the test sets.
class FakeView : public AccountView, public virtual CallLog
{
public:
    struct Message
    {
        QString text;
        QString title;
        Icon icon;
        Buttons buttons;
    };

    FakeView();

    void setCaption(const QString& text) override;
    QString caption() const override { return m_caption; }
    void addHistoryRow(const QString& text) override { m_list.append(text); }
    void addHistoryRows(const QStringList& texts) override { m_list.append(texts); }
    void removeHistoryRow(int index) override { m_list.removeAt(index); }
    void clearHistoryList() override { m_list.clear(); }
    int historyRowCount() const override { return int(m_list.size()); }
    QString historyListRow(int index) const override { return m_list.at(index); }
    void showMainWindow() override;
    void processEvents() override;
    Answer messageBox(const QString& text, const QString& title, Icon icon, Buttons buttons) override;

    // Answers for the coming question boxes, first first; without one, No.
    QList<Answer> m_answers;
    // Runs while a message box is open, as events would under a real one.
    std::function<void(const Message&)> m_whileOpen;

    QString m_caption;
    int m_captionSets = 0;
    QStringList m_list;
    int m_windowShows = 0;
    QList<Message> m_messages;
    int m_openMessages = 0;
    int m_mostOpenMessages = 0;
};
