// The test hooks of the platform's stand-ins.
#include "com/testhooks.h"

namespace com {

void TestHooks::UpdateActive()
{
    // IsDisabled and Enter read this flag without the mutex and skip all work when nothing is
    // recording, failing or disabled. Every mutator calls this while it holds mutex_, so the flag
    // follows the containers.
    active_.store(recording_ || !failures_.empty() || !disabled_.empty(), std::memory_order_release);
}

void TestHooks::DisableInterface(const IID& iid)
{
    std::lock_guard lock(mutex_);
    disabled_.insert(iid);
    UpdateActive();
}

void TestHooks::EnableInterface(const IID& iid)
{
    std::lock_guard lock(mutex_);
    disabled_.erase(iid);
    UpdateActive();
}

void TestHooks::FailCall(std::string name, HRESULT hr, int times) { FailCallAfter(std::move(name), 0, hr, times); }

void TestHooks::FailCallAfter(std::string name, int skip, HRESULT hr, int times)
{
    std::lock_guard lock(mutex_);
    // Zero times removes the entry. A negative times stays until cleared, because InjectedFailure
    // counts down only positive values. A negative skip is stored as 0. For example,
    // FailCallAfter("IFoo::Bar", 2, E_FAIL, 1) lets two calls pass, fails the third and then
    // removes the entry.
    if (times == 0)
        failures_.erase(name);
    else
        failures_[std::move(name)] = {hr, times, skip > 0 ? skip : 0};
    UpdateActive();
}

void TestHooks::ClearFailures()
{
    std::lock_guard lock(mutex_);
    failures_.clear();
    UpdateActive();
}

void TestHooks::StartRecording()
{
    std::lock_guard lock(mutex_);
    recording_ = true;
    // Each recording starts from an empty record.
    calls_.clear();
    texts_.clear();
    UpdateActive();
}

void TestHooks::StopRecording()
{
    std::lock_guard lock(mutex_);
    recording_ = false;
    UpdateActive();
}

std::vector<std::string> TestHooks::Calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::u16string> TestHooks::CallTexts(std::string_view name) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::u16string> texts;
    for (const auto& [call, text] : texts_)
        if (call == name) texts.push_back(text);
    return texts;
}

void TestHooks::Reset()
{
    std::lock_guard lock(mutex_);
    disabled_.clear();
    failures_.clear();
    recording_ = false;
    calls_.clear();
    texts_.clear();
    UpdateActive();
}

bool TestHooks::IsDisabled(const IID& iid) const
{
    if (!active_.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(mutex_);
    return disabled_.count(iid) != 0;
}

HRESULT TestHooks::Enter(const char* interfaceName, const char* method)
{
    if (!active_.load(std::memory_order_acquire)) return S_OK;
    // The key is "Interface::method", for example "IFoo::Bar".
    const std::string full = std::string(interfaceName) + "::" + method;
    std::lock_guard lock(mutex_);
    if (recording_) calls_.push_back(full);
    return InjectedFailure(full, method);
}

HRESULT TestHooks::Enter(const char* interfaceName, const char* method, std::u16string_view text)
{
    if (!active_.load(std::memory_order_acquire)) return S_OK;
    std::string full = std::string(interfaceName) + "::" + method;
    std::lock_guard lock(mutex_);
    if (recording_) {
        calls_.push_back(full);
        texts_.emplace_back(full, std::u16string(text));
    }
    return InjectedFailure(full, method);
}

HRESULT TestHooks::InjectedFailure(const std::string& full, const char* method)
{
    // The full name is tried before the bare method name. If an entry for the full name exists, it
    // decides the call, even while it is still skipping, and the bare-name entry is not consulted.
    for (const std::string& key : {full, std::string(method)}) {
        auto it = failures_.find(key);
        if (it == failures_.end()) continue;
        if (it->second.skip > 0) {
            --it->second.skip;
            return S_OK;
        }
        const HRESULT hr = it->second.hr;
        if (it->second.times > 0 && --it->second.times == 0) {
            failures_.erase(it);
            // Called with mutex_ held by Enter. The spent entry may have been the only reason for
            // active_.
            UpdateActive();
        }
        return hr;
    }
    return S_OK;
}

}  // namespace com
