// An experiment file, the one input of the tracking host that comes from a
// user's disk: the fuzzer's bytes read as the host reads a file, and what is
// accepted opened as the host opens the analysis component over it (the grid
// laid out and filled), calculated and shown again with its statistics.
//
// The reader bounds what an accepted file makes the host and the component
// build; fuzz/run gives this target libFuzzer's memory limits at that promise
// (-rss_limit_mb, -malloc_limit_mb), so that a file accepted beyond it is a
// finding, as is one whose calculation outlasts -timeout.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "OpenedComponent.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"
#include "trackinghost/ExperimentFile.h"

namespace {

// A file that names no current profile is shown with the first of each, so that its grid is laid out too.
void ChooseCurrentProfiles(QMVExperiment& experiment)
{
    QMVInpsServices& inputs = *experiment.GetInpsServices();
    if (inputs.GetCurrentInputProfileHandle() == -1 && !inputs.GetInputProfileHandles().empty())
        inputs.SetCurrentInputProfileHandle(inputs.GetInputProfileHandles().front());
    QMVDslsServices& data = *experiment.GetDslsServices();
    if (data.GetCurrentDataProfileHandle() == -1 && !data.GetDataProfileHandles().empty())
        data.SetCurrentDataProfileHandle(data.GetDataProfileHandles().front());
    QMVAnasServices& parameters = *experiment.GetAnasServices();
    if (parameters.GetCurrentParameterProfileHandle() == -1 && !parameters.GetParameterProfilesInfo().empty())
        parameters.SetCurrentParameterProfileHandle(parameters.GetParameterProfilesInfo().front().first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::unique_ptr<QMVExperiment> experiment;
    try {
        experiment = trackinghost::ReadExperimentText(std::string(reinterpret_cast<const char*>(bytes), size), "fuzz.exp");
    } catch (const trackinghost::ExperimentFileError&) {
        return 0;
    }
    ChooseCurrentProfiles(*experiment);

    // The component opened as the host opens it (the headers built, the grid laid out and filled); then a
    // calculation, whose end fills the grid.
    const tracking_component::OpenedComponent component(std::move(experiment));
    if (component.Grid()) component.Calculate();
    return 0;
}
