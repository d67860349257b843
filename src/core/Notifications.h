#pragma once

#include "Notice.h"

// The desktop's notifications, through which the account tells what nobody waits for in a box.
class Notifications
{
public:
    virtual ~Notifications() = default;

    /// Tells the user something through the desktop's notifications, without waiting for anything.
    virtual void notify(const Notice& notice) = 0;
    /// A notice as the program ends: handed over at once, without anything that waits for the desktop.
    virtual void notifyBeforeEnd(const Notice& notice) = 0;
};
