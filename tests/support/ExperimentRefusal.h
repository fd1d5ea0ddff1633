// Why the tracking host's experiment file reader refuses a text: its error's
// message ("read" when it reads the text).
//
// Header-only.
#pragma once

#include <string>

#include "trackinghost/ExperimentFile.h"

namespace testsupport {

inline std::string ExperimentRefusal(const std::string& text)
{
    try {
        trackinghost::ReadExperimentText(text);
    } catch (const trackinghost::ExperimentFileError& error) {
        return error.what();
    }
    return "read";
}

}  // namespace testsupport
