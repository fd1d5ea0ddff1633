// A clean registry and event log for each test, and the "Logging" switch.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/ExtendedComError.h"
#include "win/eventlog.h"
#include "win/registry.h"

// Clears both the registry and the event log before and after each test, so a value or event left
// by one test cannot reach the next.
class EventLogFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        win::registry::Clear();
        win::eventlog::Clear();
    }
    void TearDown() override
    {
        win::registry::Clear();
        win::eventlog::Clear();
    }

    // Creates the logging key and stores "Logging" with this type and these bytes.
    static void SetLoggingValue(DWORD type, const std::vector<BYTE>& bytes)
    {
        HKEY key = CreateLoggingKey();
        ASSERT_EQ(RegSetValueExW(key, kLoggingValueName, 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetLogging(DWORD value)
    {
        // Stores the DWORD as four little-endian bytes, low byte first: SetLogging(0x102) writes
        // 02 01 00 00.
        SetLoggingValue(REG_DWORD, {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                                    static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)});
    }
    static HKEY CreateLoggingKey()
    {
        HKEY key = nullptr;
        // EXPECT rather than ASSERT, since gtest's ASSERT can only be used in functions returning
        // void; on failure the key stays nullptr.
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kLoggingKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        return key;
    }

    // Flattens the strings of all events, in write order, into one list, so tests compare log
    // texts without other event fields.
    static std::vector<std::u16string> LoggedTexts()
    {
        std::vector<std::u16string> texts;
        for (const auto& e : win::eventlog::Events())
            for (const auto& s : e.strings) texts.push_back(s);
        return texts;
    }
};
