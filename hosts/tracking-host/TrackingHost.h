// The tracking host: plays the tracking application for the component. It
// loads the component library through the loader, as the application does,
// opens experiments from their files and prints what happened.
//
// Commands (options before the command's own arguments):
//   load [LIBRARY]                      load the component, let its modules register, make and free its view, unload
//   experiment [--experiment FILE]      print an experiment: profiles, results, tracks, parameters, variables, outputs
//   run [--experiment FILE] [--answer ID=yes|no]... STEP...
//                                       open the analysis component over an experiment, run the steps, close it
//                                       (RunCommand.h)
// Exit status: 0 done, 1 an unknown command or a command that failed (a bad
// file, a library that does not load, a step that failed, an error the component
// reported), 2 bad usage (no command, an unknown option, a missing or extra argument).
#pragma once

#include <ostream>
#include <string>
#include <vector>

class QMVExperiment;

namespace tracking_host {

struct Options {
    std::string experimentFile;  // --experiment; the sample experiment when empty
};

// The sample experiment beside the host program: data/samples/experiments/open-field.exp
// (the build copies samples/experiments there).
std::string DefaultExperimentFile();
// The component library beside the host (component/libanalysis.so).
std::string DefaultComponentLibrary();

void PrintUsage(std::ostream& out);

class TrackingHost {
public:
    TrackingHost(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

    // Runs one command line (without the program name); gives the exit status.
    int Run(const std::vector<std::string>& args);

    // Writes the lines the experiment command prints of an experiment, each as it is made.
    static void DescribeExperiment(const QMVExperiment& experiment, std::ostream& out);

private:
    int RunCommandLine(const std::vector<std::string>& args);
    int Load(const std::vector<std::string>& args);
    int Experiment(const std::vector<std::string>& args);
    int RunComponent(const std::vector<std::string>& args);
    // Separates the options from the positional arguments; false (and a message) on bad usage.
    bool ParseOptions(const std::vector<std::string>& args, Options& options, std::vector<std::string>& rest);

    // The one line of memory that ran out, with what the command was doing when that is known.
    void ReportOutOfMemory();

    std::ostream& m_out;
    std::ostream& m_err;
    const char* m_doing = nullptr;  // what the command is doing, for the message of memory that runs out
};

}  // namespace tracking_host
