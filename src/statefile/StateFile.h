#pragma once

#include "StateRecord.h"

#include <QString>

// The two-line file in the current directory that carries the card and the history between runs.
class StateFile
{
public:
    enum class WriteResult { Written, Protected, Failed };
    struct WriteOutcome
    {
        WriteResult result;
        // What went wrong; empty when written.
        QString cause;
    };

    static const QString fileName; // "Quellora.ini", always opened by this bare name

    // Where the file is, for the user to find it: also once its folder has been deleted or cannot be
    // named from the root any more, where the current folder's path is not known.
    static QString fullPath();

    // Sets the record's fields from the file as far as it can be read; fields it cannot read keep their
    // values. Reports nothing.
    static void read(StateRecord& record);

    // Replaces the file whole: the old content stays on disk until the new one is complete. A failure
    // leaves the old content; telling the user is the caller's.
    static WriteOutcome write(const StateRecord& record);
    // What the user is told of a write that failed: which of the two failures, and where the file is.
    static QString failureMessage(WriteResult result);

    // The bytes that write() puts into the file.
    static QByteArray content(const StateRecord& record);

    // Parses the bytes of a state file into the state, as read() does.
    static void parse(const QByteArray& bytes, StateRecord& record);
};
