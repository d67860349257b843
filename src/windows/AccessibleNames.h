#pragma once

// What a screen reader is told of the program beyond the widgets' own names: the program's name, the
// history list's rows and header, the statistics and help windows as windows, the chart and the About link as
// what they are.
class AccessibleNames
{
public:
    // Once, before anything is asked of the windows' accessibility.
    static void install();
};
