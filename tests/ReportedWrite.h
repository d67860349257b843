#pragma once

#include "core/WriteFailureBox.h"
#include "statefile/StateFile.h"

class Platform;

// A write of the state file that tells its failure in the box, as a save the user waits for does.
inline StateFile::WriteResult reportedWrite(Platform& platform, const StateRecord& record)
{
    const StateFile::WriteResult result = StateFile::write(record).result;
    WriteFailureBox::show(platform, result);
    return result;
}
