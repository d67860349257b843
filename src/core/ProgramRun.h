#pragma once

#include "RunContext.h"
#include "statefile/StateFile.h"

// The running program's answers: the instance lock, taken before the account was made, and the state
// file in the current folder.
class ProgramRun : public RunContext
{
public:
    explicit ProgramRun(bool anotherInstance)
        : m_anotherInstance(anotherInstance)
    { }

    bool anotherInstanceRunning() override { return m_anotherInstance; }
    QString stateFilePath() const override { return StateFile::fullPath(); }

private:
    bool m_anotherInstance;
};
