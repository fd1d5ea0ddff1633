// A report server for benchmarks of desktop pages: the tests' desktop server
// (tests/support/DesktopServer.h), started at once; a failure of its set-up
// ends the program with a message.
//
//   BenchDesktop server;
//   const LONG id = server.AddReport(u"Big", xml);
//   auto plugin = server.NewPlugin(id);
//   reportserver::WebSession session;
//   auto request = server.NewRequest(session, id);
//   plugin->DispatchDesktopPage(request->Object(), 0, 0);
//
// Header-only; programs that include it link analysis_core, define
// ANALYSIS_SOURCE_DIR and define `CComModule _Module;` once.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "DesktopServer.h"

namespace bench_desktop {

using desktop_fixture::PluginHold;

[[noreturn]] inline void Die(const char* what, HRESULT hr)
{
    std::fprintf(stderr, "bench set-up failed: %s (0x%08X)\n", what, static_cast<unsigned>(hr));
    std::abort();
}

}  // namespace bench_desktop

class BenchDesktop : public DesktopServer {
public:
    BenchDesktop() : DesktopServer(&bench_desktop::Die) { Start(); }
};
