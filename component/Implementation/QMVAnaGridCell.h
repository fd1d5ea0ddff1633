// The coordinates of one value of the results grid: which result, time bin,
// track (trial, arena, subject), parameter, pin and statistic it shows, or
// which independent variable. -1 means none.
#pragma once

#include <cstdint>

#include "experiment/QMVPars.h"
#include "experiment/Zor.h"
#include "win/types.h"

struct QMVAnaGridCell {
    LONG result = -1;
    int64_t timeBin = 0;
    LONG subject = -1;
    LONG arena = -1;
    LONG trial = -1;
    LONG parameter = -1;
    LONG pin = -1;
    Pars::StatisticsType statistic = static_cast<Pars::StatisticsType>(0);
    LONG independentVariable = -1;

    // The track of the cell: trial, arena and subject.
    Zor::TrackId GetTrack() const { return Zor::TrackId(trial, arena, subject); }
};
