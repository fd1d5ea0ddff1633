// A test of the MFC stand-in: records what the user would see and leaves no
// registered resource, script, pick or queued message behind.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxwin.h"
#include "mfc/resources.h"
#include "mfc/ui.h"

// Turns each UI callback into one text line in lines, in the order the calls arrive, so a test can
// compare the whole sequence. Tests clear lines themselves between runs.
class RecordingObserver : public mfc::UiObserver {
public:
    void DialogInitialised(CDialog& dialog) override { Add("initialised " + Id(dialog)); }
    void DialogShow(CDialog& dialog, int controlId) override
    {
        // A shown control may describe itself in several lines, and each one is recorded
        // separately.
        for (const auto& line : mfc::DescribeControl(dialog, controlId)) Add(line);
    }
    void ExchangeFailed(CWnd&, UINT templateId) override { Add("exchange-failed " + std::to_string(templateId)); }
    void DialogEnded(CDialog& dialog, INT_PTR result) override
    {
        Add("ended " + Id(dialog) + " " + std::to_string(result));
    }
    void ActionRefused(CDialog&, const mfc::DialogAction& action, const std::string& why) override
    {
        Add("refused " + mfc::DescribeAction(action) + ": " + why);
    }
    void ScriptError(UINT, const std::string& message) override { Add("script-error " + message); }
    void PopupMenu(const mfc::MenuSnapshot& menu) override
    {
        std::string line = "menu";
        for (const auto& item : menu.items)
            line += " " + std::to_string(static_cast<int>(item.id)) + ":" +
                    (item.checked ? "checked" : item.enabled ? "on" : "off");
        Add(line);
    }
    void MenuPickRefused(UINT commandId, const std::string& why) override
    {
        Add("pick-refused " + std::to_string(commandId) + " " + why);
    }

    void Add(const std::string& line) { lines.push_back(line); }
    std::vector<std::string> lines;

private:
    static std::string Id(CDialog& dialog) { return std::to_string(dialog.GetTemplateId()); }
};

class MfcTest : public ::testing::Test {
protected:
    // Keeps the observer that was installed before, so TearDown can put it back.
    void SetUp() override { previous_ = mfc::SetUiObserver(&observer); }
    void TearDown() override
    {
        // Messages are pumped first, while this observer is still installed, so nothing queued
        // here reaches a later test. The registries of resources, scripts and menu picks are
        // emptied afterwards.
        mfc::PumpMessages();
        mfc::SetUiObserver(previous_);
        mfc::ClearResources();
        mfc::ClearDialogScripts();
        mfc::ClearMenuPicks();
    }

    RecordingObserver observer;

private:
    mfc::UiObserver* previous_ = nullptr;
};
