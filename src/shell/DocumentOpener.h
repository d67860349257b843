#pragma once

#include <QString>

class QWidget;

// Hands a document or an address to the desktop, which opens it with its default program. The window
// that asked shows the busy pointer meanwhile; failures are ignored.
class DocumentOpener
{
public:
    // False where the desktop has no opener at all.
    static bool open(const QString& target, QWidget* busyWindow);
};
