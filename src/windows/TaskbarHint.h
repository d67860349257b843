#pragma once

class QWidget;

// Keeps a dialog off the taskbar: it belongs to the main window, whose button is there already. The
// window managers of X show a button for a transient window unless told otherwise; on Wayland the
// compositor decides from the dialog's parent, and nothing is done.
class TaskbarHint
{
public:
    // Before the window is first shown.
    static void keepOff(QWidget& window);
};
