#pragma once

#include <QStringList>

// The calls of the fakes that share it, in their order, for the tests of what comes before what.
struct CallLog
{
    QStringList m_calls;
};
