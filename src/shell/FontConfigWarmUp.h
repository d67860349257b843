#pragma once

#include <thread>

// Fontconfig's set-up (its configuration files parsed, its font caches opened), which Qt makes on the GUI
// thread the first time a widget measures its text, just before the main window can first appear: begun
// on a thread of its own, on another processor, while the application connects to the display. Fontconfig
// keeps one set-up for the process, whichever thread made it, and Qt then finds it made; where Qt asks before
// it is over, each makes one and fontconfig keeps the first.
class FontConfigWarmUp
{
public:
    // Begins it, except where the application's start changes the environment that fontconfig reads
    // meanwhile (a desktop's start-up notice, which Qt's display plugin takes out of it) or where
    // descriptors are few.
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    // Waits for it to be over: nothing may change the environment or tear fontconfig down before.
    void finish();
    bool isBegun() const;

private:
    std::thread m_thread;
};
