// A library built as the deliverables are (against the platform's headers
// alone) that calls what only the stand-ins give, beside published calls: the
// check of the deliverables' imports must find the former and only them.
#include <string>

#include "jtc/JTCMonitor.h"
#include "trackinghost/Hooks.h"
#include "win/codepage.h"

// Calls only our stand-ins have: a platform helper, a test hook, and a
// function of a namespace of our own inside a published one.
extern "C" __attribute__((visibility("default"))) void PlantedCalls(Etc1001204::detail::RecursiveLockCore& core)
{
    const std::u16string text = win::FromAnsi("planted");
    trackinghost::hooks::Record("planted", std::string(text.begin(), text.end()));
    core.unlock();
}

// Calls the real platforms publish.
extern "C" __attribute__((visibility("default"))) int PublishedCalls(Etc1001204::JTCMonitor& monitor, WCHAR* wide)
{
    monitor.unlock();
    return MultiByteToWideChar(CP_ACP, 0, "published", -1, wide, 16);
}
