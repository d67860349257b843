#pragma once

#include "AccountView.h"
#include "CardKeys.h"
#include "Clock.h"
#include "Companions.h"
#include "ConnectionProbe.h"
#include "Notifications.h"
#include "RunContext.h"
#include "SecondTimer.h"

#include <concepts>

// Every port the account reaches the world through, not owned.
struct AccountPorts
{
    AccountView& view;
    SecondTimer& timer;
    Clock& clock;
    ConnectionProbe& connection;
    Notifications& notices;
    RunContext& run;
    CardKeys& cardKeys;
    Companions& companions;

    AccountPorts(AccountView& viewPort, SecondTimer& timerPort, Clock& clockPort,
                 ConnectionProbe& connectionPort, Notifications& noticesPort, RunContext& runPort,
                 CardKeys& cardKeysPort, Companions& companionsPort)
        : view(viewPort)
        , timer(timerPort)
        , clock(clockPort)
        , connection(connectionPort)
        , notices(noticesPort)
        , run(runPort)
        , cardKeys(cardKeysPort)
        , companions(companionsPort)
    { }

    // One object that is every port at once, as a scripted one in a test is.
    template<typename All>
    requires std::derived_from<All, AccountView> && std::derived_from<All, SecondTimer> && std::derived_from<
        All, Clock> && std::derived_from<All, ConnectionProbe> && std::derived_from<All,
                                                                                    Notifications> && std::
        derived_from<All, RunContext> && std::derived_from<All, CardKeys> && std::derived_from<All,
                                                                                               Companions>
        AccountPorts(All& all) // NOLINT(google-explicit-constructor): such an object stands for its ports
        : AccountPorts(all, all, all, all, all, all, all, all)
    { }
};
