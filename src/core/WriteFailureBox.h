#pragma once

#include "statefile/StateFile.h"

class AccountView;

// The box that tells the user that the state file could not be written, and which failure it was; a
// write that went through shows nothing.
class WriteFailureBox
{
public:
    static void show(AccountView& view, StateFile::WriteResult result);
};
