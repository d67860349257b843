#pragma once

#include "ScriptedPlatform.h"
#include "core/Account.h"
#include "core/JournalRecorder.h"
#include "core/Warnings.h"

// The account with the journal's recorder and the warnings listening, wired as the main window wires
// them.
struct WiredAccount
{
    explicit WiredAccount(ScriptedPlatform& platform)
        : account(platform)
        , recorder(platform, account)
        , warnings(account)
    {
        account.addListener(&recorder);
        account.addListener(&warnings);
    }

    Account account;
    JournalRecorder recorder;
    Warnings warnings;
};
