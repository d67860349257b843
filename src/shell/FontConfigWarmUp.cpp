#include "FontConfigWarmUp.h"

#include <QtGlobal>

#include <clocale>
#include <fontconfig/fontconfig.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>

namespace {

// The thread opens fontconfig's files one after another while the display's connection takes its own:
// under a low limit it could take the one the connection needed.
constexpr rlim_t fewDescriptors = 128;

} // namespace

FontConfigWarmUp::FontConfigWarmUp()
{
    // Qt's display plugin takes these out of the environment as the application is made, which moves the
    // variables after them in place while fontconfig reads them without a lock.
    if (qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID") || qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"))
        return;
    rlimit files {};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur < fewDescriptors)
        return;
    // The application's making begins by taking the locale from the environment, which replaces the one
    // fontconfig reads numbers of its files in (a decimal comma or point) while it parses them: taken here
    // first, that later call sets what is there already.
    std::setlocale(LC_ALL, "");
    const int here = ::sched_getcpu();
    try {
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: Qt makes the set-up itself, as it always could.
        return;
    }
    // A new thread is queued on its maker's processor, where it waited for the GUI thread's slice of
    // time (some 3 ms) and then shared it, the application's making slowed by as much as the set-up
    // took: it is sent to another one at once, where there is another.
    cpu_set_t elsewhere;
    CPU_ZERO(&elsewhere);
    if (here >= 0 && ::sched_getaffinity(0, sizeof elsewhere, &elsewhere) == 0 && CPU_ISSET(here, &elsewhere)
        && CPU_COUNT(&elsewhere) > 1) {
        CPU_CLR(here, &elsewhere);
        ::pthread_setaffinity_np(m_thread.native_handle(), sizeof elsewhere, &elsewhere);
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
