#pragma once

#include <QString>

#include <functional>

class QWidget;

// Hands a document or an address to the desktop, which opens it with its default program. The window
// that asked shows the busy pointer meanwhile.
class DocumentOpener
{
public:
    // False where the desktop has no opener at all; what the opener makes of it is not known.
    static bool open(const QString& target, QWidget* busyWindow);

    // Opens a file of the program's own through the desktop's opener and learns how that ended: notOpened
    // runs, later, where the opener fails (no program for the file, no browser). False, and nothing runs
    // later, where there is no opener at all. The opener's process belongs to owner.
    static bool openWatched(const QString& path, QWidget* owner, std::function<void()> notOpened);

    // The openers still running for owner are let be: their answers no longer come, and the programs
    // they started are not ended with the owner.
    static void leaveRunning(QWidget* owner);
};
