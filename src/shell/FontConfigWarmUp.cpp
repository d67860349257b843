#include "FontConfigWarmUp.h"

#include <QtGlobal>

#include <fontconfig/fontconfig.h>
#include <sys/resource.h>
#include <system_error>

namespace {

// The thread opens fontconfig's files one after another while the display's connection takes its own:
// under a low limit it could take the one the connection needed.
constexpr rlim_t fewDescriptors = 128;

} // namespace

FontConfigWarmUp::FontConfigWarmUp()
{
    // getenv() is read there without a lock, and taking a variable out moves those after it in place.
    if (qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID") || qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        return;
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur < fewDescriptors)
        return;
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: Qt makes the set-up itself, as it always could.
    }
}

FontConfigWarmUp::~FontConfigWarmUp()
{
    finish();
}

void FontConfigWarmUp::finish()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool FontConfigWarmUp::isBegun() const
{
    return m_thread.joinable();
}
