// Input profile services: the experiment's input profiles and its tracks'
// samples. An input profile says how samples are read: with smoothing N, each
// position is the mean of the N positions centred on it (fewer at the ends).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "experiment/Zor.h"
#include "general/QMGenTime.h"
#include "win/types.h"

class QMVExperiment;

// One sample of a track: seconds from the track's start, and the position in cm.
struct QMVInpsSample {
    double time = 0.0;
    double x = 0.0;
    double y = 0.0;
};

class QMVInpsServices {
public:
    LONG GetCurrentInputProfileHandle() const { return m_current; }
    std::vector<LONG> GetInputProfileHandles() const;
    bool HasInputProfile(LONG handle) const { return m_profiles.count(handle) != 0; }
    std::string GetInputProfileName(LONG handle) const;
    LONG GetSmoothing(LONG handle) const;

    std::vector<Zor::TrackId> GetTrackIds() const;
    bool HasTrack(const Zor::TrackId& track) const { return m_tracks.count(track) != 0; }
    // The track's samples as read through an input profile (smoothed); empty for an unknown track.
    std::vector<QMVInpsSample> GetSamples(LONG inputProfile, const Zor::TrackId& track) const;
    std::size_t GetSampleCount(const Zor::TrackId& track) const;
    // The track's duration: the one given for it, else the time of its last sample.
    QMGenTimeDiff GetTrackDuration(const Zor::TrackId& track) const;

    // Building the experiment (no notification).
    bool AddInputProfile(LONG handle, std::string name, LONG smoothing = 1);
    // -1 or a known profile; false otherwise.
    bool SetCurrentInputProfileHandle(LONG handle);
    bool AddTrack(const Zor::TrackId& track, std::vector<QMVInpsSample> samples,
                  std::optional<double> durationSeconds = std::nullopt);

private:
    struct Profile {
        std::string name;
        LONG smoothing = 1;
    };
    struct Track {
        std::vector<QMVInpsSample> samples;
        std::optional<double> duration;
    };
    std::map<LONG, Profile> m_profiles;
    LONG m_current = -1;
    std::map<Zor::TrackId, Track> m_tracks;
};
