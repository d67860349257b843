#pragma once

#include "AccountState.h"
#include "Notice.h"

class CardMemory;
class Preferences;

// What whoever listens to the account may ask of it: the card's state, the settings, what is remembered
// of the card, and a notice told as the user wants notices told.
class AccountContext
{
public:
    virtual ~AccountContext() = default;

    virtual const AccountState& state() const = 0;
    virtual Preferences& preferences() = 0;
    virtual CardMemory& cardMemory() = 0;
    // Tells the user through the desktop's notifications, unless they are turned off in the settings.
    virtual void notify(const Notice& notice) = 0;
};
