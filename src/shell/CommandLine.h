#pragma once

#include "ShowRequests.h"

#include <QString>
#include <QStringList>

// What the program was asked on its command line. Read before anything needs a display, so that --help
// and --version work anywhere; Qt's own options are let through to the application object, which takes
// them when it is made.
class CommandLine
{
public:
    enum class Action { Run, Help, HelpAll, Version, ExportCsv, Status, Refused };

    // The arguments without the program's name.
    static CommandLine parse(const QStringList& arguments);

    // The usage: the program's options, and with qtOptions Qt's own as well.
    static QString usage(bool qtOptions);

    Action action = Action::Run;
    // What the running program, or this one once started, is to do.
    ShowRequests::Request request = ShowRequests::Request::Show;
    // The file of --export-csv.
    QString exportPath;
    // Where that name stands in the arguments, and from which character: a name whose bytes are not
    // text is read as the system gave it, from there.
    qsizetype exportArgument = -1;
    qsizetype exportOffset = 0;
    // --status: as JSON for programs rather than a line for people, and a line at every change.
    bool json = false;
    bool follow = false;
    // Why the command line was refused.
    QString error;
};
