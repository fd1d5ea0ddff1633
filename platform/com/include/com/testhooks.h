// The test hooks of a stand-in for an outside object (the report server's
// objects and request facets, the OLAP client's classes): a test switches an
// interface off, makes calls fail with a chosen HRESULT, and records the calls
// made. A test API only.
//
// Everything is off until a test turns it on, so that the hooks cost a
// production call no more than a look at one flag:
//   - fault injection is on while a failure (FailCall) or a switched-off
//     interface (DisableInterface) is set;
//   - recording is on from StartRecording until StopRecording or Reset; each
//     StartRecording begins a fresh record.
// Reset turns both off and forgets what was recorded. Thread-safe.
//
//   hooks.StartRecording();
//   hooks.FailCall("IDepotix::Commit", E_ACCESSDENIED);   // the next Commit fails
//   ... run the code under test ...
//   hooks.Calls();                                        // {"IDepotix::Query", "IDepotix::Commit", ...}
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/guid.h"
#include "win/winerror.h"

namespace com {

class TestHooks {
public:
    TestHooks() = default;
    TestHooks(const TestHooks&) = delete;
    TestHooks& operator=(const TestHooks&) = delete;

    // --- fault injection
    // QueryInterface of the stand-in's objects refuses this id (E_NOINTERFACE).
    void DisableInterface(const IID& iid);
    void EnableInterface(const IID& iid);
    // The next `times` calls of the method fail with hr (times < 0: every call).
    // The name is "Interface::Method" or the method name alone (any interface).
    void FailCall(std::string name, HRESULT hr, int times = 1);
    // The same after the next `skip` calls of the method, which succeed.
    void FailCallAfter(std::string name, int skip, HRESULT hr, int times = 1);
    // No more failures (switched-off interfaces stay off).
    void ClearFailures();

    // --- recording
    // Forgets the calls recorded so far and records every call from now on.
    void StartRecording();
    void StopRecording();
    // The calls recorded, "Interface::Method" in order.
    std::vector<std::string> Calls() const;
    // The texts that the recorded calls of that name ("IDepotix::Query") carried, in order: what a call
    // passes as its text (a query), for the stand-in's methods that record one.
    std::vector<std::u16string> CallTexts(std::string_view name) const;

    // No failures, no switched-off interfaces, no recording, no calls.
    void Reset();

    // --- the stand-in's side
    bool IsDisabled(const IID& iid) const;
    // Records the call when recording and gives the injected failure, or S_OK.
    HRESULT Enter(const char* interfaceName, const char* method);
    // The same for a call that carries a text, recorded with it.
    HRESULT Enter(const char* interfaceName, const char* method, std::u16string_view text);

private:
    // Call with mutex_ held, after every change of what is set.
    void UpdateActive();
    // Call with mutex_ held: the injected failure of the call, or S_OK.
    HRESULT InjectedFailure(const std::string& full, const char* method);

    mutable std::mutex mutex_;
    std::set<IID> disabled_;
    struct Failure {
        HRESULT hr;
        int times;  // < 0: every call
        int skip;   // calls that succeed first
    };
    std::map<std::string, Failure> failures_;
    bool recording_ = false;
    std::vector<std::string> calls_;
    std::vector<std::pair<std::string, std::u16string>> texts_;  // name, text
    // Whether anything is on; read without the lock on every call.
    std::atomic<bool> active_{false};
};

}  // namespace com
