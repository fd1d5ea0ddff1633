// Assertion reports of the in-house library. A report is kept for a test while
// the test records (SAssertLog::StartRecording; off by default); it never stops
// the program: the calling code goes on after it.
#pragma once

#include <string>
#include <vector>

#include "win/types.h"

namespace QorLib301 {

// True when assertions of this source file are to be reported (by default all are).
bool ShouldAssert(const char* file);
void SAssert(const char* file, int line, const char* condition);
void SAssert(const char* file, int line, const char* condition, const OLECHAR* message);
void SAssert(const char* file, int line, const char* condition, const char* className);

struct SAssertRecord {
    std::string file;
    int line = 0;
    std::string condition;
    std::u16string message;  // the wide message, when one was given
    std::string className;   // the class name, when one was given
};

class SAssertLog {
public:
    // Test API: reports are kept from StartRecording until Reset.
    static void StartRecording();
    // The reports kept, oldest first.
    static std::vector<SAssertRecord> Records();
    static void ClearRecords();
    // Switches ShouldAssert for every file.
    static void SetEnabled(bool enabled);
    // Back to the defaults: enabled, not recording, no records.
    static void Reset();
};

}  // namespace QorLib301
