#include "RunCommand.h"

#include <algorithm>
#include <boost/function.hpp>
#include <charconv>
#include <cstdio>
#include <new>
#include <string_view>
#include <utility>

#include "Printable.h"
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
#include "framework/QMVZcfViewControl.h"
#include "framework/QMVZcfZorActions.h"
#include "framework/Zcf.h"
#include "general/QMGenModule.h"
#include "gridkit/grid.h"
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


// ---------------------------------------------------------------------------
// The grid as the user sees it: its cells, their colours, clicks and the context menu.

// The component's grid in the frame, or null (with a message).
CGXGridCore* Grid(RunSession& session)
{
    auto* grid = dynamic_cast<CGXGridCore*>(session.GetView());
    if (!grid || !grid->GetParam()) session.Fail("the analysis component shows no grid");
    return grid;
}

bool ParseRowCol(const std::string& text, ROWCOL& value)
{
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty();
}

// The cell of a step's two arguments, within the grid's counts; false (with a message) otherwise.
bool TakeCell(RunSession& session, StepArguments& arguments, const std::string& step, const CGXGridCore& grid,
              ROWCOL& row, ROWCOL& column)
{
    const std::string* rowText = arguments.Take();
    const std::string* columnText = rowText ? arguments.Take() : nullptr;
    if (!columnText || !ParseRowCol(*rowText, row) || !ParseRowCol(*columnText, column))
        return session.Fail(step + " needs a row and a column (" + step + " R C)");
    if (row > grid.GetRowCount() || column > grid.GetColCount())
        return session.Fail("the grid has no cell " + *rowText + " " + *columnText + " (rows 0.." +
                            std::to_string(grid.GetRowCount()) + ", columns 0.." + std::to_string(grid.GetColCount()) +
                            ")");
    return true;
}

// A narrow text of the platform, quoted for the terminal.
std::string QuotedText(const std::string& ansi)
{
    return hosts::PrintableUtf8(trackinghost::Quoted(win::ToUtf8(win::FromAnsi(ansi))));
}

// The cells of the grid one line a row (row 0 .. the row count), each cell by what describe gives.
void PrintCells(RunSession& session, const CGXGridCore& grid,
                const std::function<std::string(ROWCOL row, ROWCOL column)>& describe)
{
    for (ROWCOL row = 0; row <= grid.GetRowCount(); ++row) {
        std::string line = std::to_string(row);
        if (grid.IsRowHidden(row)) line += " hidden";
        for (ROWCOL column = 0; column <= grid.GetColCount(); ++column) line += "\t" + describe(row, column);
        session.Out() << line << "\n";
    }
}

bool GridStep(RunSession& session, StepArguments&)
{
    const CGXGridCore* grid = Grid(session);
    if (!grid) return false;
    std::ostream& out = session.Out();
    CGXGridParam* param = grid->GetParam();
    const bool readOnly = param->GetStandardStyle().GetIncludeReadOnly() && param->GetStandardStyle().GetReadOnly();
    out << "grid " << grid->GetRowCount() << " " << grid->GetColCount() << " frozen " << grid->GetFrozenRows() << " "
        << grid->GetFrozenCols() << " read-only " << (readOnly ? "yes" : "no") << " enabled "
        << (session.GetView()->IsWindowEnabled() ? "yes" : "no") << "\n";
    out << "hidden-columns";
    for (ROWCOL column = 0; column <= grid->GetColCount(); ++column)
        if (grid->IsColHidden(column)) out << " " << column;
    out << "\n";
    PrintCells(session, *grid, [grid](ROWCOL row, ROWCOL column) -> std::string {
        CGXRange block;
        if (grid->GetCoveredCellsRowCol(row, column, block) && (block.top != row || block.left != column))
            return block.top == row ? "<" : "^";
        CGXStyle style;
        if (!grid->GetStyleRowCol(row, column, style) || !style.GetIncludeValue()) return ".";
        return QuotedText(style.GetValue());
    });
    out << "widths";
    for (ROWCOL column = 0; column <= grid->GetColCount(); ++column) out << " " << grid->GetColWidth(column);
    out << "\nheights";
    for (ROWCOL row = 0; row <= grid->GetRowCount(); ++row) out << " " << grid->GetRowHeight(row);
    out << std::endl;
    return true;
}

// Each cell's interior: W white, E grey (a cell without a value), S the selected column, H the
// header colour (a value of an independent variable), O the column the rows are sorted by, "."
// none stored, else RRGGBB. The grid colours only the data rows' cells of the independent
// variables and of the data columns: the row-header columns and the label and units rows store
// no interior.
bool ColoursStep(RunSession& session, StepArguments&)
{
    const CGXGridCore* grid = Grid(session);
    if (!grid) return false;
    PrintCells(session, *grid, [grid](ROWCOL row, ROWCOL column) -> std::string {
        CGXStyle style;
        if (!grid->GetStyleRowCol(row, column, style) || !style.GetIncludeInterior()) return ".";
        const COLORREF colour = style.GetInterior().GetColor();
        switch (colour) {
        case RGB(255, 255, 255): return "W";
        case RGB(128, 128, 128): return "E";
        case RGB(49, 106, 197): return "S";
        case RGB(238, 238, 238): return "H";
        case RGB(204, 236, 255): return "O";
        default: break;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02X%02X%02X", GetRValue(colour), GetGValue(colour), GetBValue(colour));
        return hex;
    });
    session.Out().flush();
    return true;
}

bool ClickStep(RunSession& session, StepArguments& arguments)
{
    CGXGridCore* grid = Grid(session);
    ROWCOL row = 0;
    ROWCOL column = 0;
    if (!grid || !TakeCell(session, arguments, "click", *grid, row, column)) return false;
    grid->ClickRowCol(row, column, FALSE);
    return true;
}

// Hears the popup menu the grid shows and a pick it refuses.
class MenuListener : public mfc::UiObserver {
public:
    explicit MenuListener(mfc::UiObserver* next) : m_next(next) {}
    void PopupMenu(const mfc::MenuSnapshot& menu) override
    {
        m_menu = menu;
        m_shown = true;
        if (m_next) m_next->PopupMenu(menu);
    }
    void MenuPickRefused(UINT commandId, const std::string& why) override
    {
        m_refusal = why;
        if (m_next) m_next->MenuPickRefused(commandId, why);
    }
    mfc::UiObserver* m_next;
    mfc::MenuSnapshot m_menu;
    bool m_shown = false;
    std::string m_refusal;
};

bool MenuStep(RunSession& session, StepArguments& arguments)
{
    CGXGridCore* grid = Grid(session);
    ROWCOL row = 0;
    ROWCOL column = 0;
    if (!grid || !TakeCell(session, arguments, "menu", *grid, row, column)) return false;
    LONG command = 0;
    if (const std::string* next = arguments.Peek(); next && ParseLong(*next, command)) {
        arguments.Take();
        if (command <= 0) return session.Fail("menu takes a command id above 0, not " + *next);
    }
    mfc::ClearMenuPicks();
    if (command) mfc::QueueMenuPick(static_cast<UINT>(command));
    MenuListener listener(nullptr);
    listener.m_next = mfc::SetUiObserver(&listener);
    grid->ClickRowCol(row, column, TRUE);
    mfc::SetUiObserver(listener.m_next);
    mfc::ClearMenuPicks();

    std::ostream& out = session.Out();
    out << "menu";
    for (const mfc::MenuItemState& item : listener.m_menu.items) {
        if (item.id == 0 || item.id == static_cast<UINT>(-1)) continue;
        out << " " << item.id << ":" << (!item.enabled ? "off" : item.checked ? "checked" : "on");
    }
    out << std::endl;
    if (!command) return true;
    if (!listener.m_shown) return session.Fail("no menu was shown, nothing to pick");
    if (listener.m_refusal == "disabled") {
        out << "menu-pick " << command << " disabled" << std::endl;
        return true;
    }
    if (!listener.m_refusal.empty() || listener.m_menu.picked != static_cast<UINT>(command))
        return session.Fail("the menu has no command " + std::to_string(command));
    out << "menu-pick " << command << std::endl;
    // The pick reaches the grid as a posted command: the dialog it opens runs now, and a
    // script that fails there fails this step, as it does in settings.
    session.Pump();
    if (DialogPrinter::TakeScriptFailed()) return session.Fail("a dialog script failed");
    return true;
}

// The view-control panel; null (with a message) while the component shows none.
QMVZcfViewControl* Panel(RunSession& session)
{
    QMVZcfViewControl* panel = QMVZcfViewControl::GetActive();
    if (!panel) session.Fail("the analysis component shows no panel (it is not active)");
    return panel;
}

bool PanelStep(RunSession& session, StepArguments&)
{
    const QMVZcfViewControl* panel = Panel(session);
    if (!panel) return false;
    for (const QMVZcfViewControl::Entry& entry : panel->GetEntries()) {
        const QMVInfsViewControlItemData data = entry.item->GetItemData();
        session.Out() << "panel " << QuotedText(data.label) << (data.checked ? " shown" : " hidden")
                      << (data.hasSettings ? " settings" : "") << "\n";
    }
    session.Out().flush();
    return true;
}

bool ShowStep(RunSession& session, StepArguments& arguments)
{
    const std::string* title = arguments.Take();
    const std::string* value = title ? arguments.Take() : nullptr;
    if (!value || (*value != "yes" && *value != "no")) return session.Fail("show takes a title, then yes or no");
    QMVZcfViewControl* panel = Panel(session);
    if (!panel) return false;
    if (!panel->Check(Ansi(*title), *value == "yes"))
        return session.Fail("the panel has no entry \"" + *title + "\"");
    return true;
}

// The one line of memory that ran out. It asks for no memory: doing is the host's own text (a step's
// name is one of the table's), written as it is.
void ReportOutOfMemory(std::ostream& err, std::string_view doing)
{
    err << "tracking-host: out of memory " << doing << std::endl;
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
        {"grid", "grid", GridStep},
        {"colours", "colours", ColoursStep},
        {"click", "click R C", ClickStep},
        {"menu", "menu R C [COMMAND]", MenuStep},
        {"panel", "panel", PanelStep},
        {"show", "show TITLE yes|no", ShowStep},
        SettingsStep(),
        CommandIdStep(),
    };
    return steps;
}

// ---------------------------------------------------------------------------

RunSession::RunSession(std::ostream& out, std::ostream& err) : m_out(out), m_err(err) {}

RunSession::~RunSession()
{
    // Never a throw from here (the session may be going in the unwinding of one). When memory is
    // still too short to close, what is left stays as it is: the program is ending on that failure,
    // and closing on would delete the document, whose own destructor asks for memory.
    try {
        Close();
    } catch (...) {
    }
}

bool RunSession::Fail(const std::string& message) const
{
    m_err << "tracking-host: " << hosts::PrintableUtf8(message) << "\n";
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
    m_applicationRunning = true;
    m_application->InitInstance();
    m_templatesRegistered = true;  // those registered go again even when registering throws partway
    QMGenModuleManager::RegisterDocTemplates();

    m_framework = std::make_unique<QMVZcfHostInterface>(Zcf::ComponentAnalysis);
    m_document = new QMVAnaDoc(m_framework.get(), new QMVExpAnaInterface(m_experiment.get()));
    m_deactivate = true;
    m_listening = true;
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
    m_viewsSubscribed = true;
    QMVZcfZorActions::UpdateViews(m_document, Zcf::ActionViewSubscribe);
    m_document->OnActivateComponent();
    Pump();
    return true;
}

void RunSession::Close()
{
    // Each part is marked undone (its member taken, its flag cleared) before the call that undoes
    // it, which may throw when memory is short: a Close that threw goes on from the next part when
    // it is called again, and frees nothing twice.
    if (m_document) {
        if (std::exchange(m_deactivate, false)) m_document->OnDeactivateComponent();
        if (std::exchange(m_viewsSubscribed, false))
            QMVZcfZorActions::UpdateViews(m_document, Zcf::ActionViewUnsubscribe);
        // The frame and its view delete themselves.
        if (CFrameWnd* frame = std::exchange(m_frame, nullptr)) frame->DestroyWindow();
        if (std::exchange(m_listening, false))
            static_cast<ComponentManager&>(*m_document->GetChangeManager()).Unregister(static_cast<const void*>(this));
        delete std::exchange(m_document, nullptr);
    }
    // The templates name the library's classes: they go before the library does.
    if (std::exchange(m_templatesRegistered, false)) QMCfwDocViewManager::Instance()->RemoveDocTemplates();
    if (m_application) {
        if (std::exchange(m_applicationRunning, false)) {
            Pump();
            m_application->ExitInstance();
        }
        m_application.reset();
    }
    m_framework.reset();
    if (HMODULE module = std::exchange(m_module, nullptr)) FreeLibrary(module);
}

// ---------------------------------------------------------------------------

bool ParseRunOptions(const std::vector<std::string>& args, RunOptions& options, std::vector<std::string>& steps,
                     std::ostream& err)
{
    std::size_t i = 0;
    for (; i < args.size() && args[i].compare(0, 2, "--") == 0; ++i) {
        const std::string& option = args[i];
        if (i + 1 >= args.size()) {
            err << "tracking-host: " << hosts::PrintableUtf8(option) << " needs a value\n";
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
                err << "tracking-host: --answer takes ID=yes or ID=no, not " << hosts::PrintableUtf8(value) << "\n";
                return false;
            }
            options.answers.emplace_back(id, answer == "yes" ? IDYES : IDNO);
        } else if (option == "--editor") {
            if (value == "yes" || value == "no") {
                options.editorAnswers.emplace_back(value == "yes", std::nullopt);
            } else if (value.compare(0, 10, "yes:label=") == 0) {
                options.editorAnswers.emplace_back(true, value.substr(10));
            } else {
                err << "tracking-host: --editor takes yes, yes:label=TEXT or no, not " << hosts::PrintableUtf8(value)
                    << "\n";
                return false;
            }
        } else {
            const OptionResult taken = ParseDialogOption(option, value, options.dialogs, err);
            if (taken == OptionResult::Bad) return false;
            if (taken == OptionResult::Unknown) {
                err << "tracking-host: unknown option " << hosts::PrintableUtf8(option) << "\n";
                return false;
            }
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
        err << "tracking-host: bad experiment " << hosts::PrintableUtf8(error.what()) << "\n";
        return 1;
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(err, "while reading the experiment");
        return 1;
    }

    // What the host is told and asked, printed as it happens.
    trackinghost::hooks::Reset();
    for (const auto& [id, answer] : options.answers) trackinghost::hooks::SetMessageBoxAnswer(id, answer);
    for (const auto& [confirm, label] : options.editorAnswers) {
        trackinghost::hooks::EditorAnswer answer;
        answer.confirm = confirm;
        if (label) answer.label = Ansi(*label);
        trackinghost::hooks::QueueEditorAnswer(answer);
    }
    ApplyDialogOptions(options.dialogs, *experiment);
    bool componentError = false;  // an error the component reported (an error line)
    trackinghost::hooks::SetListener([&out, &componentError](const trackinghost::HostEvent& event) {
        if (event.kind != "modifier") out << hosts::PrintableUtf8(event.line) << std::endl;
        if (event.kind == "error") componentError = true;
    });
    trackinghost::hooks::StartRecording(0);

    int status = 0;
    {
        DialogPrinter dialogs(out, err);
        RunSession session(out, err);
        // Memory that runs out while the component opens or runs a step ends the run as a failed
        // step does: a message, the component closed (which gives back what it held), status 1.
        std::string doing = "while opening the analysis component";
        try {
            if (!session.Open(library, std::move(experiment))) {
                status = 1;
            } else {
                for (std::size_t next = 0; next < steps.size() && status == 0;) {
                    const std::string& name = steps[next];
                    const auto& table = RunSteps();
                    auto step =
                        std::find_if(table.begin(), table.end(), [&name](const RunStep& s) { return s.name == name; });
                    if (step == table.end()) {
                        session.Fail("unknown step " + name + " (tracking-host --help lists them)");
                        status = 1;
                        break;
                    }
                    doing = "in the step " + name;
                    StepArguments arguments(steps, next + 1);
                    if (!step->run(session, arguments)) status = 1;
                    session.Pump();
                    next = arguments.Position();
                }
            }
        } catch (const std::bad_alloc&) {
            ReportOutOfMemory(err, doing);
            status = 1;
        }
        // Memory that is still short (or runs out now) may stop the closing too: the session goes on
        // closing as it ends.
        try {
            session.Close();
        } catch (const std::bad_alloc&) {
            if (status == 0) ReportOutOfMemory(err, "while closing the analysis component");
            status = 1;
        }
    }
    trackinghost::hooks::Reset();
    // An error the component reported fails the run, once its steps are done.
    if (componentError && status == 0) {
        err << "tracking-host: the component reported an error (its error line is printed above)\n";
        status = 1;
    }
    return status;
}

}  // namespace tracking_host
