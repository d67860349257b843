#pragma once

#include "core/RunContext.h"

// A run alone or beside another instance, as the test sets it, with its card's file at a fixed path.
class FakeRunContext : public RunContext
{
public:
    bool anotherInstanceRunning() override { return m_anotherInstance; }
    QString stateFilePath() const override { return QStringLiteral("/home/user/Quellora.ini"); }

    bool m_anotherInstance = false;
};
