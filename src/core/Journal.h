#pragma once

#include "JournalReader.h"
#include "JournalWriter.h"

// Where the time went, kept beyond the card: the recorder writes it and, as a journal begun anew must take
// the card's days, asks it for its openings; the statistics only read it.
class Journal : public JournalWriter, public JournalReader
{
};
