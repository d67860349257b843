#pragma once

#include "StateFile.h"

class Platform;
struct AccountState;

// Stores the card, the finished days and a row for the day being counted.
StateFile::WriteResult saveTime(AccountState& state, Platform& platform,
                                StateFile::Reporting reporting = StateFile::Reporting::Report);
