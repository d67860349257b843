/*
 * Looks every 20 ms for an open modal message box, notes it and presses a button. The timer fires
 * in the box's own event loop, so a test can wait in the call that opens one. The four lists grow
 * together: an index means the same box in each.
 */
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

// Answers the real message boxes a window opens, the way a user would, and remembers what they said.
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer)
        : m_answer(answer)
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            m_texts.append(box->text());
            m_titles.append(box->windowTitle());
            m_defaults.append(box->defaultButton() ? box->standardButton(box->defaultButton())
                                                   : QMessageBox::NoButton);
            m_icons.append(box->icon());
            QAbstractButton* button = box->button(m_answer);
            // A box without the chosen button gets its first one pressed, so that it closes.
            if (!button)
                button = box->buttons().value(0);
            button->click();
        });
        m_timer.start();
    }

    QStringList m_texts;
    QStringList m_titles;
    QList<QMessageBox::StandardButton> m_defaults;
    QList<QMessageBox::Icon> m_icons;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
};
