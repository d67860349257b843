#pragma once

// What runs beside the main window and the account sets going: the web panel's page and the tray icon.
class Companions
{
public:
    virtual ~Companions() = default;

    /// Asks the web panel to load its page; nothing waits for the load.
    virtual void requestPage() = 0;
    /// Puts the program's icon into the tray.
    virtual void addTrayIcon() = 0;
};
