#include "RunCommand.h"

#include <algorithm>
#include <boost/function.hpp>
#include <charconv>

#include "QMVAnaCmChangeManager.h"
#include "QMVAnaDoc.h"
#include "afxwin.h"
#include "experiment/QMMathUnits.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExpInterface.h"
#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"
#include "framework/QMCfwDocViewManager.h"
#include "framework/QMVZcfApplication.h"
#include "framework/QMVZcfInterface.h"
#include "framework/QMVZcfZorActions.h"
#include "framework/Zcf.h"
#include "general/QMGenModule.h"
#include "mfc/ui.h"
#include "trackinghost/ExperimentFile.h"
#include "trackinghost/Hooks.h"
#include "win/codepage.h"
#include "win/kernel.h"
#include "win/loader.h"

namespace tracking_host {
namespace {

constexpr UINT ID_ANA_CALCULATE = 33044;
constexpr UINT ID_ANA_CLEAR_STATISTICS = 33045;

// The component's own notifications, as the host hears them on the document's change manager.
using ComponentManager = QMGenCmChangeManager<Ana::Cm>;

bool ParseLong(const std::string& text, LONG& value)
{
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

// A text the user typed (UTF-8) as the platform's narrow text.
std::string Ansi(const std::string& utf8) { return win::ToAnsi(win::FromUtf8(utf8)); }

// The handle of the profile named, -1 for "none"; false when no profile has the name.
bool FindProfile(const std::string& kind, const std::string& name, const QMVExperiment& experiment, LONG& handle)
{
    if (name == "none") {
        handle = -1;
        return true;
    }
    const std::string wanted = Ansi(name);
    std::vector<std::pair<LONG, std::string>> profiles;
    if (kind == "input") {
        for (LONG h : experiment.GetInpsServices()->GetInputProfileHandles())
            profiles.emplace_back(h, experiment.GetInpsServices()->GetInputProfileName(h));
    } else if (kind == "data") {
        for (LONG h : experiment.GetDslsServices()->GetDataProfileHandles())
            profiles.emplace_back(h, experiment.GetDslsServices()->GetDataProfileName(h));
    } else {
        profiles = experiment.GetAnasServices()->GetParameterProfilesInfo();
    }
    for (const auto& [h, profileName] : profiles)
        if (profileName == wanted) {
            handle = h;
            return true;
        }
    return false;
}

// A step that sends the document a command, as its menu does.
RunStep CommandStep(const std::string& name, UINT command)
{
    return {name, name, [name, command](RunSession& session, StepArguments&) {
                if (mfc::ExecuteCommand(session.GetDocument(), command) != mfc::CommandResult::Executed)
                    return session.Fail("the document does not take command " + std::to_string(command));
                return true;
            }};
}

bool Current(RunSession& session, StepArguments& arguments)
{
    const std::string* kind = arguments.Take();
    if (!kind || (*kind != "input" && *kind != "data" && *kind != "parameter"))
        return session.Fail("current takes input, data or parameter, then a profile name or none");
    const std::string* name = arguments.Take();
    if (!name) return session.Fail("current " + *kind + " needs a profile name or none");
    QMVExperiment& experiment = session.GetExperiment();
    LONG handle = -1;
    if (!FindProfile(*kind, *name, experiment, handle))
        return session.Fail("the experiment has no " + *kind + " profile \"" + *name + "\"");
    // The host changes its current profile and tells the components.
    if (*kind == "input") experiment.ChangeCurrentInputProfile(handle);
    if (*kind == "data") experiment.ChangeCurrentDataProfile(handle);
    if (*kind == "parameter") experiment.ChangeCurrentParameterProfile(handle);
    return true;
}

bool Units(RunSession& session, StepArguments& arguments)
{
    const std::string* length = arguments.Take();
    const std::string* time = length ? arguments.Take() : nullptr;
    const std::string* rotation = time ? arguments.Take() : nullptr;
    if (!rotation) return session.Fail("units needs a length, a time and a rotation unit (units cm s deg)");
    QMVExpbsUnits units;
    if (!QMMathUnits::ParseLength(*length, units.length)) return session.Fail("unknown length unit " + *length);
    if (!QMMathUnits::ParseTime(*time, units.time)) return session.Fail("unknown time unit " + *time);
    if (!QMMathUnits::ParseRotation(*rotation, units.rotation))
        return session.Fail("unknown rotation unit " + *rotation);
    session.GetExperiment().ChangeUnits(units);
    return true;
}

bool ReadOnly(RunSession& session, StepArguments& arguments)
{
    const std::string* value = arguments.Take();
    if (!value || (*value != "yes" && *value != "no")) return session.Fail("read-only takes yes or no");
    session.GetExperiment().ChangeReadOnly(*value == "yes");
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------

const std::string* StepArguments::Take()
{
    if (m_next >= m_tokens.size()) return nullptr;
    return &m_tokens[m_next++];
}

const std::string* StepArguments::Peek() const { return m_next < m_tokens.size() ? &m_tokens[m_next] : nullptr; }

const std::vector<RunStep>& RunSteps()
{
    static const std::vector<RunStep> steps = {
        {"activate", "activate",
         [](RunSession& session, StepArguments&) {
             session.GetDocument().OnActivateComponent();
             return true;
         }},
        {"deactivate", "deactivate",
         [](RunSession& session, StepArguments&) {
             session.GetDocument().OnDeactivateComponent();
             return true;
         }},
        CommandStep("calculate", ID_ANA_CALCULATE),
        CommandStep("clear", ID_ANA_CLEAR_STATISTICS),
        {"current", "current input|data|parameter NAME|none", Current},
        {"units", "units LENGTH TIME ROTATION", Units},
        {"read-only", "read-only yes|no", ReadOnly},
    };
    return steps;
}

// ---------------------------------------------------------------------------

RunSession::RunSession(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

RunSession::~RunSession() { Close(); }

bool RunSession::Fail(const std::string& message) const
{
    m_err << "tracking-host: " << message << "\n";
    return false;
}

void RunSession::Pump() const { mfc::PumpMessages(); }

CView* RunSession::GetView() const { return m_frame ? m_frame->GetActiveView() : nullptr; }

bool RunSession::Open(const std::string& library, std::unique_ptr<QMVExperiment> experiment)
{
    m_experiment = std::move(experiment);
    m_module = LoadLibraryW(win::FromUtf8(library).c_str());
    if (!m_module)
        return Fail("the component library " + library + " cannot be loaded (error " +
                    std::to_string(GetLastError()) + ")");
    m_application = std::make_unique<QMVZcfApplication>();
    m_application->InitInstance();
    QMGenModuleManager::RegisterDocTemplates();
    m_templatesRegistered = true;

    m_framework = std::make_unique<QMVZcfHostInterface>(Zcf::ComponentAnalysis);
    m_document = new QMVAnaDoc(m_framework.get(), new QMVExpAnaInterface(m_experiment.get()));
    // The host hears the component's own notifications too, and says so.
    ComponentManager& manager = *m_document->GetChangeManager();
    for (Ana::Cm code : {Ana::CmHeadersChanged, Ana::CmCalculationComplete})
        manager.Register<void()>(code, m_document,
                                 boost::function<void()>([this, code] { m_out << "notify " << code << std::endl; }),
                                 static_cast<const void*>(this));

    m_document->OnStartComponent();
    m_frame = QMCfwDocViewManager::Instance()->CreateFrame(Zcf::ComponentAnalysis, m_document);
    if (!m_frame) {
        Fail("the analysis component's frame cannot be made");
        Close();
        return false;
    }
    QMVZcfZorActions::UpdateViews(m_document, Zcf::ActionViewSubscribe);
    m_document->OnActivateComponent();
    Pump();
    return true;
}

void RunSession::Close()
{
    if (m_document) {
        m_document->OnDeactivateComponent();
        if (m_frame) {
            QMVZcfZorActions::UpdateViews(m_document, Zcf::ActionViewUnsubscribe);
            m_frame->DestroyWindow();  // the frame and its view delete themselves
            m_frame = nullptr;
        }
        static_cast<ComponentManager&>(*m_document->GetChangeManager()).Unregister(static_cast<const void*>(this));
        delete m_document;
        m_document = nullptr;
    }
    if (m_templatesRegistered) {
        // The templates name the library's classes: they go before the library does.
        QMCfwDocViewManager::Instance()->RemoveDocTemplates();
        m_templatesRegistered = false;
    }
    if (m_application) {
        Pump();
        m_application->ExitInstance();
        m_application.reset();
    }
    m_framework.reset();
    if (m_module) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

// ---------------------------------------------------------------------------

bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& options, std::vector<std::string>& steps,
                     std::ostream& err)
{
    std::size_t i = 0;
    for (; i < args.size() && args[i].compare(0, 2, "--") == 0; ++i) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) {
            err << "tracking-host: " << option << " needs a value\n";
            return false;
        }
        const std::string& value = args[++i];
        if (option == "--experiment") {
            options.experimentFile = value;
        } else if (option == "--answer") {
            const std::size_t equals = value.find('=');
            LONG id = 0;
            const std::string answer = equals == std::string::npos ? std::string() : value.substr(equals + 1);
            if (equals == std::string::npos || !ParseLong(value.substr(0, equals), id) ||
                (answer != "yes" && answer != "no")) {
                err << "tracking-host: --answer takes ID=yes or ID=no, not " << value << "\n";
                return false;
            }
            options.answers.emplace_back(id, answer == "yes" ? IDYES : IDNO);
        } else {
            err << "tracking-host: unknown option " << option << "\n";
            return false;
        }
    }
    steps.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return true;
}

int RunCommand(const RunOptions& options, const std::string& library, const std::vector<std::string>& steps,
               std::ostream& out, std::ostream& err)
{
    std::unique_ptr<QMVExperiment> experiment;
    try {
        experiment = trackinghost::ReadExperimentFile(options.experimentFile);
    } catch (const trackinghost::ExperimentFileError& error) {
        err << "tracking-host: bad experiment " << error.what() << "\n";
        return 1;
    }

    // What the host is told and asked, printed as it happens.
    trackinghost::hooks::Reset();
    for (const auto& [id, answer] : options.answers) trackinghost::hooks::SetMessageBoxAnswer(id, answer);
    trackinghost::hooks::SetListener([&out](const trackinghost::HostEvent& event) {
        if (event.kind != "modifier") out << event.line << std::endl;
    });
    trackinghost::hooks::StartRecording(0);

    int status = 0;
    {
        RunSession session(out, err);
        if (!session.Open(library, std::move(experiment))) {
            status = 1;
        } else {
            for (std::size_t next = 0; next < steps.size() && status == 0;) {
                const std::string& name = steps[next];
                const auto& table = RunSteps();
                auto step = std::find_if(table.begin(), table.end(), [&name](const RunStep& s) { return s.name == name; });
                if (step == table.end()) {
                    session.Fail("unknown step " + name + " (tracking-host --help lists them)");
                    status = 1;
                    break;
                }
                StepArguments arguments(steps, next + 1);
                if (!step->run(session, arguments)) status = 1;
                session.Pump();
                next = arguments.Position();
            }
        }
    }
    trackinghost::hooks::Reset();
    return status;
}

}  // namespace tracking_host
