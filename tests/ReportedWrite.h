#pragma once

#include "core/AccountView.h"
#include "core/WriteFailureBox.h"
#include "statefile/StateFile.h"

// A write of the state file that tells its failure in the box, as a save the user waits for does.
inline StateFile::WriteResult reportedWrite(AccountView& view, const StateRecord& record)
{
    const StateFile::WriteResult result = StateFile::write(record).result;
    WriteFailureBox::show(view, result);
    return result;
}
