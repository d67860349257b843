#pragma once

#include "AccountState.h"
#include "Notifications.h"

class Preferences;

// What whoever listens to the account may ask of it: the card's state, the settings, and a notice told
// as the user wants notices told.
class AccountContext
{
public:
    virtual ~AccountContext() = default;

    virtual const AccountState& state() const = 0;
    virtual Preferences& preferences() = 0;
    // Tells the user through the desktop's notifications, unless they are turned off in the settings.
    virtual void notify(const QString& summary, const QString& body,
                        Notifications::Urgency urgency = Notifications::Urgency::Normal)
        = 0;
};
