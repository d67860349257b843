#include "SaveTime.h"

#include "core/AccountState.h"
#include "core/TextRules.h"

StateFile::WriteResult saveTime(AccountState& state, Platform& platform, StateFile::Reporting reporting)
{
    // The row goes under the day the time was counted for, and its time comes from the counters, which the
    // day change restarts; the finished days are already in the history.
    const QString used = TextRules::usedText(state.usedH, state.usedM, state.usedS);
    const QString history = TextRules::historyAppend(state.history, TextRules::historyRow(state.today, used));
    return StateFile::write(platform, state.restH, state.restM, state.restS, history, reporting);
}
