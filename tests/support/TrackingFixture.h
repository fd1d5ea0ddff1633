// Shared set-up of the tracking side's tests: the host's hooks reset and
// recording around each test, an experiment read from text, and a scratch
// directory with its Windows path.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "HostRun.h"
#include "experiment/QMVExperiment.h"
#include "trackinghost/ExperimentFile.h"
#include "trackinghost/Hooks.h"
#include "win/codepage.h"
#include "win/paths.h"

namespace tracking_test {

// A small experiment: one track of five samples, two data profiles (whole
// track; bins of 2 s) and one parameter profile of every parameter type.
//   distances moved at t = 1, 2, 3, 4: 5, 0, 5, 8
//   distances to O (0, 0) at t = 0..4: 0, 5, 5, 10, 6; to X (6, 0): 6, 5, 5, 8, 0
//   turns at t = 3, 4: 0 and 143.13 degrees (the move at t = 2 has length 0)
inline const char* const kSmallExperiment = R"(experiment "Small"
trial 1 "T1"
arena 1 "A1"
subject 1 "S1"
track 1 1 1
samples 0 0 0  1 3 4  2 3 4  3 6 8  4 6 0
input-profile 1 "Raw"
data-profile 1 "Whole"
result 1 "All"
data-profile 2 "Bins"
result 1 "Two s" interval 2
parameter-profile 1 "P"
parameter 0 distance-moved "Dist" statistics total,mean
parameter 1 velocity "Vel" statistics mean
parameter 2 turn-angle "Turn" statistics max
parameter 3 distance-to-point "To" statistics mean point "O" 0 0 point "X" 6 0
parameter-profile 2 "Empty"
current input 1 data 1 parameter 1
)";

class TrackingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trackinghost::hooks::Reset();
        trackinghost::hooks::StartRecording();
    }
    void TearDown() override { trackinghost::hooks::Reset(); }

    static std::unique_ptr<QMVExperiment> Read(const std::string& text) { return trackinghost::ReadExperimentText(text); }

    // The recorded lines since the last call, only those of one kind when given.
    static std::vector<std::string> Lines(const std::string& kind = std::string())
    {
        std::vector<std::string> lines;
        for (const trackinghost::HostEvent& e : trackinghost::hooks::TakeEvents())
            if (kind.empty() || e.kind == kind) lines.push_back(e.line);
        return lines;
    }
};

// A fresh directory of this machine, removed with the object.
class ScratchDirectory {
public:
    const std::string& Native() const { return m_native; }
    // The directory as the host names it ("Z:\tmp\tracking-test-..."), in narrow text.
    std::string Windows() const { return win::ToAnsi(win::paths::FromNative(m_native)); }
    std::string File(const std::string& name) const { return (std::filesystem::path(m_native) / name).string(); }

private:
    testsupport::ScratchDirectory m_directory{"tracking-test"};
    std::string m_native = m_directory.Path().string();
};

}  // namespace tracking_test
