// Reads an experiment from its text form (the format is described in
// samples/experiments/FORMAT.md). A file that cannot be read or holds a bad
// statement is refused with an ExperimentFileError whose text names the file
// and the line.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class QMVExperiment;

namespace trackinghost {

class ExperimentFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What an experiment makes the host and the component build (the time bins of
// each result and track, the outputs, the grid's cells and columns, the
// statistics and the sample values of a calculation) is counted as the file is
// read: the statement that brings a count beyond its limit is refused (the
// error names its line and the limit) before anything is built for it, so that
// whatever is read is calculated and shown within 2 GB and a minute.
// samples/experiments/FORMAT.md lists the counts and their limits.

// Reads the file at a path of this machine. The experiment's directories
// default to the file's folder (kind 0) and its "Export" subfolder (kind 8).
std::unique_ptr<QMVExperiment> ReadExperimentFile(const std::string& path);
// What the reader counted of the grid an experiment lays out: the data rows of
// the data profile with the most, the data columns of the parameter profile
// with the most (each whatever the other profiles), and the variables (those
// the grid shows among them).
struct ExperimentGridCount {
    int64_t rows = 0;
    int64_t columns = 0;
    int64_t variables = 0;
};

// Reads an experiment from text (UTF-8). name stands for the file in error
// texts; relative directories are taken from baseFolder (a path of this
// machine); grid, when given, receives what the reader counted of the grid.
std::unique_ptr<QMVExperiment> ReadExperimentText(const std::string& text, const std::string& name = "<text>",
                                                  const std::string& baseFolder = std::string(),
                                                  ExperimentGridCount* grid = nullptr);

}  // namespace trackinghost
