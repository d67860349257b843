#pragma once

#include <QString>

// Starting with the session the XDG way: an entry in
// $XDG_CONFIG_HOME/autostart that starts the program, present or removed.
class Autostart
{
public:
    static QString entryPath();
    // Whether the entry is there and not turned off.
    static bool isEnabled();
    // Whether the entry is there and starts program in folder, as setEnabled would write it.
    static bool isWrittenFor(const QString& program, const QString& folder);
    // Writes or removes the entry; false, with the cause, when that failed. The program starts in folder,
    // where the card's file is.
    static bool setEnabled(bool enabled, const QString& program, const QString& folder,
                           QString* cause = nullptr);
    // The program as the entry's Exec line names it, quoted as desktop entries quote their arguments.
    static QString execLine(const QString& program);
    // Any text as a string value of a desktop entry.
    static QString escaped(const QString& text);
};
