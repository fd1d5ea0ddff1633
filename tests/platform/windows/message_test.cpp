// The message queue: posting to live windows and threads, taking messages by
// window and range, and messages of a window that died.
#include <gtest/gtest.h>

#include <chrono>

#include "win/kernel.h"
#include "win/window.h"
#include "win/winerror.h"

namespace {

class MessageQueueTest : public ::testing::Test {
protected:
    // Draining the queue first keeps leftover messages from reaching the next test. Destroying a
    // handle a test already destroyed just returns false.
    void TearDown() override
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        win::window::DestroyHandle(first);
        win::window::DestroyHandle(second);
    }
    HWND first = win::window::CreateHandle();
    HWND second = win::window::CreateHandle();
};

TEST_F(MessageQueueTest, MessagesComeOutInTheOrderTheyWerePosted)
{
    ASSERT_TRUE(PostMessageA(first, WM_COMMAND, 33095, 0));
    ASSERT_TRUE(PostMessageA(second, WM_USER + 10, 1, 2));
    ASSERT_TRUE(PostMessageA(nullptr, WM_APP, 3, 4));  // a thread message

    MSG msg{};
    // PM_NOREMOVE looks at the oldest message without taking it, so the next PM_REMOVE returns
    // that same message.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, first);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_COMMAND);
    EXPECT_EQ(msg.wParam, 33095u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, second);
    EXPECT_EQ(msg.lParam, 2);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, FiltersByWindowThreadAndRange)
{
    PostMessageA(first, WM_COMMAND, 1, 0);
    PostMessageA(nullptr, WM_APP, 2, 0);
    PostMessageA(second, WM_USER, 3, 0);
    MSG msg{};
    // Filtering on second skips the older message for first. A window of -1 selects only thread
    // messages, which have no window.
    ASSERT_TRUE(PeekMessageA(&msg, second, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_TRUE(PeekMessageA(&msg, reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    // Only first's WM_COMMAND is left, and it lies below WM_USER, so the WM_USER–WM_APP range
    // finds nothing. Filtering on exactly WM_COMMAND then takes it.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_APP, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    // A null MSG pointer returns FALSE.
    EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, AWindowThatDiedTakesItsMessagesAndRefusesNewOnes)
{
    PostMessageA(first, WM_COMMAND, 1, 0);
    PostMessageA(second, WM_COMMAND, 2, 0);
    // Destroying a window removes its queued messages. A second destroy of the same handle returns
    // false.
    EXPECT_TRUE(win::window::DestroyHandle(first));
    EXPECT_FALSE(win::window::DestroyHandle(first));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));  // the first window's message went with it
    EXPECT_EQ(msg.hwnd, second);

    SetLastError(0);
    // Posting to the destroyed window fails with ERROR_INVALID_WINDOW_HANDLE, and a value never
    // created is refused as well.
    EXPECT_FALSE(PostMessageA(first, WM_COMMAND, 3, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x12345), WM_COMMAND, 3, 0));
}

TEST(SleepTest, SleepsAtLeastAsLongAsAsked)
{
    // steady_clock cannot jump with the wall clock, and only a lower bound is checked because
    // Sleep may run longer.
    const auto start = std::chrono::steady_clock::now();
    Sleep(20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
