#pragma once

#include <QString>

// The desktop's notifications, through which the account tells what nobody waits for in a box.
class Notifications
{
public:
    /// How long a notification stays: a critical one until the user clicks it.
    enum class Urgency { Normal, Critical };

    virtual ~Notifications() = default;

    /// Tells the user something through the desktop's notifications, without waiting for anything.
    virtual void notify(const QString& summary, const QString& body, Urgency urgency = Urgency::Normal) = 0;
    /// A notice as the program ends: handed over at once, without anything that waits for the desktop.
    virtual void notifyBeforeEnd(const QString& summary, const QString& body) = 0;
};
