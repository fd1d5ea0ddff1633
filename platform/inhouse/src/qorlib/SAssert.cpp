/*
 * Handles failed assertions. Each SAssert builds a record of file, line, condition and an optional
 * message or class name, and keeps it only while recording is on. The recording flag, the records
 * and the mutex guarding them live in one function-local static, and the enabled flag is a
 * separate atomic read by ShouldAssert. Reset restores the defaults: not recording, no records,
 * enabled.
 */
#include "qorlib/SAssert.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace QorLib301 {
namespace {

struct AssertState {
    std::mutex lock;
    bool recording = false;
    std::vector<SAssertRecord> records;
};

// Being a function-local static, the state is built on first use, so asserts from static
// initialisers in other files find it ready.
AssertState& AssertionState()
{
    static AssertState state;
    return state;
}

std::atomic<bool> g_enabled{true};

void Record(SAssertRecord record)
{
    AssertState& state = AssertionState();
    std::lock_guard<std::mutex> lock(state.lock);
    if (state.recording) state.records.push_back(std::move(record));
}

SAssertRecord Make(const char* file, int line, const char* condition)
{
    SAssertRecord record;
    // A null file or condition is kept as an empty string.
    record.file = file ? file : "";
    record.line = line;
    record.condition = condition ? condition : "";
    return record;
}

}  // namespace

bool ShouldAssert(const char* /*file*/) { return g_enabled.load(std::memory_order_relaxed); }

void SAssert(const char* file, int line, const char* condition) { Record(Make(file, line, condition)); }

void SAssert(const char* file, int line, const char* condition, const OLECHAR* message)
{
    SAssertRecord record = Make(file, line, condition);
    if (message) record.message = message;
    Record(std::move(record));
}

void SAssert(const char* file, int line, const char* condition, const char* className)
{
    SAssertRecord record = Make(file, line, condition);
    if (className) record.className = className;
    Record(std::move(record));
}

void SAssertLog::StartRecording()
{
    std::lock_guard<std::mutex> lock(AssertionState().lock);
    AssertionState().recording = true;
}

std::vector<SAssertRecord> SAssertLog::Records()
{
    std::lock_guard<std::mutex> lock(AssertionState().lock);
    return AssertionState().records;
}

void SAssertLog::ClearRecords()
{
    std::lock_guard<std::mutex> lock(AssertionState().lock);
    AssertionState().records.clear();
}

// ShouldAssert reads only this flag, so relaxed ordering is enough.
void SAssertLog::SetEnabled(bool enabled) { g_enabled.store(enabled, std::memory_order_relaxed); }

void SAssertLog::Reset()
{
    std::lock_guard<std::mutex> lock(AssertionState().lock);
    AssertionState().recording = false;
    AssertionState().records.clear();
    g_enabled.store(true, std::memory_order_relaxed);
}

}  // namespace QorLib301
