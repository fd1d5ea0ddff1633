// A generated experiment whose results table has 1,000 data rows and 1,000
// data columns, every cell with a value: 1,000 trials of one subject in one
// arena, each tracked for three samples (two moves, so that every statistic
// of a distance moved can be calculated), one result over the whole track, and
// a parameter profile of 200 distances moved with five statistics each (total,
// mean, standard deviation, minimum, maximum). The moves differ from track to
// track, so the values do too.
#pragma once

#include <memory>
#include <string>

#include "experiment/QMVExperiment.h"
#include "trackinghost/ExperimentFile.h"

namespace large_experiment {

inline constexpr int kTracks = 1000;
inline constexpr int kParameters = 200;
inline constexpr int kStatisticsPerParameter = 5;
// The most tracks of one parameter that the reader accepts, within its limit of 200,000 objects: each track
// comes with a trial of its own, and the arena, the subject, the input, data and parameter profiles, the
// result and the parameter are objects too.
inline constexpr int kMostTracks = (200000 - 7) / 2;

// The experiment's text in the experiment file format.
inline std::string Text(int tracks = kTracks, int parameters = kParameters)
{
    std::string text = "experiment \"Large\"\narena 1 \"A1\"\nsubject 1 \"S1\"\n";
    for (int t = 1; t <= tracks; ++t) text += "trial " + std::to_string(t) + " \"T" + std::to_string(t) + "\"\n";
    for (int t = 1; t <= tracks; ++t) {
        // Moves of (t mod 7 + 1, 0) and (0, t mod 11 + 2): lengths that vary with the track.
        const int x = t % 7 + 1;
        const int y = t % 11 + 2;
        text += "track " + std::to_string(t) + " 1 1\nsamples 0 0 0  1 " + std::to_string(x) + " 0  2 " +
                std::to_string(x) + " " + std::to_string(y) + "\n";
    }
    text += "input-profile 1 \"Raw\"\ndata-profile 1 \"Whole\"\nresult 1 \"All\"\nparameter-profile 1 \"P\"\n";
    for (int p = 0; p < parameters; ++p)
        text += "parameter " + std::to_string(p) + " distance-moved \"D" + std::to_string(p) +
                "\" statistics total,mean,sd,min,max\n";
    text += "current input 1 data 1 parameter 1\n";
    return text;
}

// The experiment, not yet calculated.
inline std::unique_ptr<QMVExperiment> Make(int tracks = kTracks, int parameters = kParameters)
{
    return trackinghost::ReadExperimentText(Text(tracks, parameters), "large.exp");
}

}  // namespace large_experiment
