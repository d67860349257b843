#pragma once

#include <QString>

// What the account asks of the run it is in: whether it may run at all, and where its card's file is.
class RunContext
{
public:
    virtual ~RunContext() = default;

    /// Whether another instance of the program already runs for this user.
    virtual bool anotherInstanceRunning() = 0;
    /// The state file's full path, for the user to find it.
    virtual QString stateFilePath() const = 0;
};
