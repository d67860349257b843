#pragma once

class QString;

// The maker's page beside the history list, as the program sees it: it can be asked to load the page,
// and it reports each status text of its browser to whoever made it.
class WebPanel
{
public:
    virtual ~WebPanel() = default;

    // Loads the page; a load under way is replaced. Nothing waits for it.
    virtual void request() = 0;
};
