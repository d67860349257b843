#pragma once

#include <QString>

class QWidget;

// Hands a document or an address to the desktop, which opens it with its default program. The window
// that asked shows the busy pointer meanwhile; failures are ignored.
class DocumentOpener
{
public:
    static void open(const QString& target, QWidget* busyWindow);
};
