#pragma once

#include "FakeCardKeys.h"
#include "FakeClock.h"
#include "FakeCompanions.h"
#include "FakeConnectionProbe.h"
#include "FakeNotifications.h"
#include "FakeRunContext.h"
#include "FakeSecondTimer.h"
#include "FakeView.h"

// Every port of the account at once, whose answers a test sets and whose calls it reads back, all in one
// log of calls.
class ScriptedPlatform : public FakeView,
                         public FakeSecondTimer,
                         public FakeClock,
                         public FakeConnectionProbe,
                         public FakeNotifications,
                         public FakeRunContext,
                         public FakeCardKeys,
                         public FakeCompanions
{
};
