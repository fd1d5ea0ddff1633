// Reads an experiment from its text form (the format is described in
// samples/experiments/FORMAT.md). A file that cannot be read or holds a bad
// statement is refused with an ExperimentFileError whose text names the file
// and the line.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

class QMVExperiment;

namespace trackinghost {

class ExperimentFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One result of an experiment may cut one track into at most 100,000 time bins.
// An experiment whose results ask for more is refused where it is read (the
// error names the result's line and the limit), before anything is built for
// its bins.

// Reads the file at a path of this machine. The experiment's directories
// default to the file's folder (kind 0) and its "Export" subfolder (kind 8).
std::unique_ptr<QMVExperiment> ReadExperimentFile(const std::string& path);
// Reads an experiment from text (UTF-8). name stands for the file in error
// texts; relative directories are taken from baseFolder (a path of this machine).
std::unique_ptr<QMVExperiment> ReadExperimentText(const std::string& text, const std::string& name = "<text>",
                                                  const std::string& baseFolder = std::string());

}  // namespace trackinghost
