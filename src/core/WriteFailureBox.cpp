/*
 * Takes any write result unchecked: success returns at once, a failure becomes a box with an Ok
 * button.
 */
#include "WriteFailureBox.h"

#include "AccountView.h"
#include "ProgramTitle.h"

void WriteFailureBox::show(AccountView& view, StateFile::WriteResult result)
{
    if (result == StateFile::WriteResult::Written)
        return;
    view.messageBox(StateFile::failureMessage(result), programTitle, AccountView::Icon::Information,
                    AccountView::Buttons::Ok);
}
