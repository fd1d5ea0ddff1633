/*
 * Implements the analysis component's document. It subscribes to the experiment's change
 * notifications and rebuilds the grid headers from the current input, data and parameter profiles.
 * It serves the grid and the export with output handles, bin validity, track durations and
 * variable values, and runs the calculate, clear, profile and export commands as framework actions
 * through the modifier. A change that arrives while the component is inactive only sets
 * m_headersDirty, and OnActivateComponent rebuilds once. m_outputCache maps each track and result
 * to an output handle; it is filled on lookup and cleared by input and data profile notifications.
 */
#include "QMVAnaDoc.h"

#include <algorithm>

#include "QMVAnaCmChangeManager.h"
#include "QMVAnaDlgProfileEdit.h"
#include "QMVAnaDlgProfileSelect.h"
#include "QMVAnaExportDlg.h"
#include "QMVAnaExporter.h"
#include "QMVAnaGridCell.h"
#include "QMVAnaGridHeaderManager.h"
#include "QMVAnaUnitManager.h"
#include "afxwin.h"
#include "experiment/QMMathUnits.h"
#include "experiment/QMStv.h"
#include "experiment/QMVAnas.h"
#include "experiment/QMVDsls.h"
#include "experiment/QMVExpModifierAnas.h"
#include "experiment/QMVInps.h"
#include "experiment/QMVObjects.h"
#include "experiment/QMVPars.h"
#include "framework/QMVZcfActions.h"
#include "framework/QMVZcfCmChangeManagers.h"
#include "framework/QMVZcfViewControl.h"
#include "framework/Zcf.h"
#include "framework/ZcfMessageBox.h"
#include "general/QMGenCodeLocation.h"
#include "win/kernel.h"
#include "win/window.h"

// The decorator of the analysis document and the two modifier actions the
// document makes are instantiated in this library; the decorator is exported.
template class QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>;
template class QMVZcfActionModifierType<Exp::Hint<void>>;
template class QMVZcfActionModifierType<Exp::Hint<bool>>;

namespace {

// Where the document's errors are reported from.
const char* const kSourcePath = ".\\Implementation\\QMVAnaDoc";
constexpr ULONG kErrorNoCurrentProfiles = 0xA02A36B0;
constexpr ULONG kErrorNoOutputs = 0xA02A36B1;
// The question asked when the parameter profile has no parameter, and the host's follow-up command.
constexpr LONG kWarningNoParameters = 9000;
constexpr UINT kTextNoParameters = 14002;
constexpr UINT kSuppressedAnswer = 6;
constexpr UINT ID_HOST_NO_PARAMETERS_FOLLOWUP = 33095;

constexpr UINT ID_ANA_CALCULATE = 33044;
constexpr UINT ID_ANA_CLEAR_STATISTICS = 33045;
constexpr UINT ID_ANA_EXPORT = 33051;
// How long the export waits before it recalculates.
constexpr DWORD kExportPauseMilliseconds = 200;

using ModifierActionVoid = QMVZcfActionModifierType<Exp::Hint<void>>;
using ModifierActionBool = QMVZcfActionModifierType<Exp::Hint<bool>>;

// Sorted ascending, without duplicates.
template <class T>
std::vector<T> SortedUnique(std::vector<T> values)
{
    // Sorting first places equal values side by side, so unique removes every duplicate; for
    // example, {3, 1, 3} becomes {1, 3}.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// field is a TrackId member function called on each track. Distinct tracks can share a subject,
// arena or trial, so the ids are made unique again; subjects 2, 1, 2 give {1, 2}.
template <class Field>
std::vector<LONG> IdsOf(const std::vector<Zor::TrackId>& tracks, Field field)
{
    std::vector<LONG> ids;
    ids.reserve(tracks.size());
    for (const Zor::TrackId& track : tracks) ids.push_back((track.*field)());
    return SortedUnique(std::move(ids));
}

}  // namespace

BEGIN_MESSAGE_MAP(QMVAnaDoc, QMCfwComponentDoc)
ON_COMMAND(ID_ANA_CALCULATE, &QMVAnaDoc::OnCalculateRequest)
ON_COMMAND(ID_ANA_CLEAR_STATISTICS, &QMVAnaDoc::OnClearStatistics)
ON_COMMAND(ID_ANA_EXPORT, &QMVAnaDoc::OnExport)
ON_UPDATE_COMMAND_UI(ID_ANA_EXPORT, &QMVAnaDoc::OnUpdateExport)
END_MESSAGE_MAP()

QMVAnaDoc::QMVAnaDoc(QMVZcfInterface* framework, QMVExpAnaInterface* experiment)
    : QMVZcfComponentDoc(framework),
      QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>(),
      QMVExpAnaInterface(*experiment),
      m_headersDirty(true),
      m_active(false)
{
    // The document keeps its own copy of the experiment interface.
    delete experiment;
    InitDecorator(this);
    // The managers are made after the base list has copied the experiment interface, which
    // GetExperiment reads; the header manager gets the document itself.
    m_headerManager = std::make_unique<QMVAnaGridHeaderManager>(this);
    m_changeManager = std::make_unique<QMVAnaCmChangeManager>(GetExperiment());
    m_unitManager = std::make_unique<QMVAnaUnitManager>();
}

QMVAnaDoc::~QMVAnaDoc()
{
    // No host notification may reach the document once it starts going.
    if (m_changeManager) {
        Unsubscribe();
        m_changeManager.reset();
    }
    // The header manager goes before the view control; destruction runs in the order written here.
    m_headerManager.reset();
    m_viewControl.reset();
    m_unitManager.reset();
    m_outputCache.clear();
}

// ---------------------------------------------------------------------------
// Life cycle and subscriptions

void QMVAnaDoc::OnStartComponent()
{
    // Units are registered right after subscribing, so conversion factors exist before the first
    // activation.
    Subscribe();
    UpdateUnitManager();
}

void QMVAnaDoc::Subscribe()
{
    QMVAnaCmChangeManager& manager = *m_changeManager;
    // Every registration is made with this as its key, which lets Unsubscribe drop them all in one
    // call.
    manager.RegisterService<Expbs::NotifyInputProfileChanged, Expbs::SrvInps>(&QMVAnaDoc::OnInputProfileChange, this);
    manager.RegisterService<Expbs::NotifyInputProfileCurrent, Expbs::SrvInps>(&QMVAnaDoc::OnInputProfileCurrentChange,
                                                                              this);
    manager.RegisterService<Expbs::NotifyDataProfileCurrent, Expbs::SrvDsls>(&QMVAnaDoc::OnDataProfileCurrentChange,
                                                                             this);
    manager.RegisterService<Expbs::NotifyDataProfileOutputs, Expbs::SrvDsls>(&QMVAnaDoc::OnDataProfilesOutputsChange,
                                                                             this);
    manager.RegisterService<Expbs::NotifyCalculationComplete, Expbs::SrvAnas>(&QMVAnaDoc::OnCalculateComplete, this);
    manager.RegisterService<Expbs::NotifyParameterProfileChanged, Expbs::SrvAnas>(
        &QMVAnaDoc::OnParameterProfileChanged, this);
    manager.RegisterService<Expbs::NotifyParameterProfileCurrent, Expbs::SrvAnas>(
        &QMVAnaDoc::OnParameterProfileCurrentChanged, this);
    manager.RegisterService<Expbs::NotifyStvChanged, Expbs::SrvStv>(&QMVAnaDoc::OnStvChanges, this);
    manager.RegisterService<Expbs::NotifySettingsChanged, Expbs::SrvSettings>(&QMVAnaDoc::OnUnitsSettingsChanged,
                                                                              this);
}

void QMVAnaDoc::Unsubscribe() { QMVZcfCmSrvChangeManager::Unregister(static_cast<const void*>(this)); }

void QMVAnaDoc::OnInputProfileChange(LONG, Expbs::Hint)
{
    // The outputs of a track and result can differ under a changed input profile, so the cache is
    // emptied and refilled on the next lookup.
    m_outputCache.clear();
    ExperimentChanged();
}

// A data profile change gets the same handling as an input profile change.
void QMVAnaDoc::OnDataProfilesChange(LONG handle, Expbs::Hint hint) { OnInputProfileChange(handle, hint); }

void QMVAnaDoc::OnInputProfileCurrentChange()
{
    m_outputCache.clear();
    ExperimentChanged();
}

void QMVAnaDoc::OnDataProfileCurrentChange()
{
    m_outputCache.clear();
    ExperimentChanged();
}

void QMVAnaDoc::OnDataProfilesOutputsChange(const std::vector<std::pair<LONG, Expbs::Hint>>&)
{
    m_outputCache.clear();
    ExperimentChanged();
}

void QMVAnaDoc::OnCalculateComplete()
{
    // When active, the grid is only told the calculation is complete and the headers stay as they
    // are. When inactive, the headers are flagged for rebuilding at the next activation.
    if (m_active)
        m_changeManager->NotifyCalculationComplete(this);
    else
        m_headersDirty = true;
}

void QMVAnaDoc::OnParameterProfileChanged(LONG, Expbs::Hint) { ExperimentChanged(); }

void QMVAnaDoc::OnParameterProfileCurrentChanged()
{
    // Another profile: its parameters header is built afresh, every parameter checked.
    m_headerManager->DropParametersHeader();
    ExperimentChanged();
}

void QMVAnaDoc::OnStvChanges(LONG, Expbs::Hint) { ExperimentChanged(); }

void QMVAnaDoc::OnUnitsSettingsChanged(Expbs::Cm kind)
{
    if (kind != Expbs::CmUnits) return;
    // The headers are rebuilt now; the units themselves are registered again at the next activation.
    ExperimentChanged();
}

void QMVAnaDoc::ExperimentChanged()
{
    // Inactive: the rebuild waits for OnActivateComponent.
    if (!m_active) {
        m_headersDirty = true;
        return;
    }
    UpdateHeaders();
}

void QMVAnaDoc::UpdateHeaders()
{
    const QMVDslsServices& dsls = *GetDslsServices();
    const QMVAnasServices& anas = *GetAnasServices();
    const LONG input = GetInpsServices()->GetCurrentInputProfileHandle();
    const LONG data = dsls.GetCurrentDataProfileHandle();
    // Without a current input and data profile, the headers stay as they are.
    if (input == -1 || data == -1) return;

    std::vector<Zor::TrackId> tracks;
    for (LONG output : dsls.GetOutputHandles(input, data)) tracks.push_back(dsls.GetOutputInfo(output).GetTrackId());
    // Several outputs can share a track, so the track ids are made unique before the headers are
    // built.
    tracks = SortedUnique(std::move(tracks));

    QMVAnaGridHeaderManager& headers = *m_headerManager;
    headers.BuildSubjects(IdsOf(tracks, &Zor::TrackId::GetSubject));
    headers.BuildArenas(IdsOf(tracks, &Zor::TrackId::GetArena));
    headers.BuildTrials(IdsOf(tracks, &Zor::TrackId::GetTrial));

    std::map<LONG, std::string> results;
    // The map orders the result names by sink handle.
    for (LONG result : dsls.GetSinkHandles(data)) results[result] = dsls.GetSinkInfo(data, result).GetName();
    headers.BuildResults(results);
    // The time bin header gets the largest bin count over all sinks and selected tracks.
    headers.BuildTimeBins(GetBinCount());
    headers.BuildStatistics();

    const LONG profile = anas.GetCurrentParameterProfileHandle();
    const std::vector<LONG> parameters = anas.GetParameterHandles(profile);
    headers.BuildParameters(parameters, profile);
    // pins is the largest pin count among the readable parameters, and 0 when there are none; for
    // example, counts 2 and 5 give 5.
    LONG pins = 0;
    for (LONG handle : parameters)
        if (const QMVParsParameter* parameter = anas.GetParameter(profile, handle))
            pins = std::max(pins, parameter->GetPinCount());
    headers.BuildPins(pins, profile);

    headers.BuildIndependentVariables();
    // Layout runs after every header is built, and the panel and listeners are updated after that,
    // so they see the complete headers.
    headers.Layout();
    PopulateViewControl();
    m_changeManager->NotifyHeadersChanged(this);
}

void QMVAnaDoc::PopulateViewControl()
{
    // There is no panel while the component is inactive.
    if (!m_viewControl) return;
    ClearViewControl();
    bool added = false;
    for (QMVAnaGridHeaderBase* header : m_headerManager->GetHeaders()) {
        m_viewControl->AddItem(true, header, nullptr, nullptr);
        added = true;
    }
    // With no headers the panel stays empty; the units and independent variable items follow only
    // after at least one header.
    if (!added) return;
    m_viewControl->AddItem(true, m_headerManager->GetUnits(), nullptr, nullptr);
    if (QMVAnaGridHeader<LONG>* variables = m_headerManager->GetIndependentVariableHeader())
        m_viewControl->AddItem(true, variables, nullptr, nullptr);
}

void QMVAnaDoc::ClearViewControl()
{
    if (m_viewControl) m_viewControl->Clear();
}

void QMVAnaDoc::OnActivateComponent()
{
    // Activated again without a deactivation: the panel it replaces goes first.
    if (m_viewControl) {
        ClearViewControl();
        m_viewControl.reset();
    }
    m_active = true;
    // Each activation gets a new panel, which OnDeactivateComponent destroys.
    m_viewControl = std::make_unique<QMVZcfViewControl>(GetActionHandler(), GetModifierInfs());

    const LONG input = GetInpsServices()->GetCurrentInputProfileHandle();
    const LONG data = GetDslsServices()->GetCurrentDataProfileHandle();
    const LONG profile = GetAnasServices()->GetCurrentParameterProfileHandle();
    // Only the first failing condition is reported, and activation goes on after any of them.
    if (input == -1 || data == -1) {
        ReportAndDisplay(kErrorNoCurrentProfiles, {}, QMGenCodeLocation(kSourcePath, __PRETTY_FUNCTION__, 230));
    } else if (GetDslsServices()->GetOutputHandles(input, data).empty()) {
        ReportAndDisplay(kErrorNoOutputs, {}, QMGenCodeLocation(kSourcePath, __PRETTY_FUNCTION__, 237));
    } else if (GetAnasServices()->GetParameterHandles(profile).empty()) {
        // A yes answer posts the host's command instead of running it, so it runs after activation
        // has finished.
        if (ZcfMessageBox(kWarningNoParameters, kTextNoParameters, MB_YESNO, kSuppressedAnswer) == IDYES) {
            CWnd* mainWindow = AfxGetMainWnd();
            PostMessageA(mainWindow ? mainWindow->GetSafeHwnd() : nullptr, WM_COMMAND,
                         ID_HOST_NO_PARAMETERS_FOLLOWUP, 0);
        }
    }

    // The units are registered again on every activation, which picks up unit settings changed
    // meanwhile.
    UpdateUnitManager();
    PopulateViewControl();
    if (m_headersDirty) {
        // The flag is cleared even when UpdateHeaders returns early for lack of a current profile.
        m_headersDirty = false;
        UpdateHeaders();
    }
}

void QMVAnaDoc::OnDeactivateComponent()
{
    // The panel is emptied before it is destroyed.
    ClearViewControl();
    m_viewControl.reset();
    m_active = false;
}

// ---------------------------------------------------------------------------
// Data access

void QMVAnaDoc::FillOutputCache()
{
    const QMVDslsServices& dsls = *GetDslsServices();
    // The cache covers only the outputs of the current input and data profiles.
    for (LONG output : dsls.GetOutputHandles(GetInpsServices()->GetCurrentInputProfileHandle(),
                                             dsls.GetCurrentDataProfileHandle())) {
        const QMVDslsOutputInfo info = dsls.GetOutputInfo(output);
        // The first output of a track and result keeps the place.
        m_outputCache.emplace(std::make_pair(info.GetTrackId(), info.GetResultHandle()), output);
    }
}

LONG QMVAnaDoc::GetDataOutput(const QMVAnaGridCell& cell)
{
    // The cell's track and result are the key.
    return FindCachedOutput(cell.GetTrack(), cell.result);
}

LONG QMVAnaDoc::FindCachedOutput(const Zor::TrackId& track, LONG result)
{
    // An empty cache is filled on lookup. Without both current profiles it returns -1 unfilled,
    // and with no outputs it stays empty, so each lookup walks the outputs again.
    if (m_outputCache.empty()) {
        if (GetInpsServices()->GetCurrentInputProfileHandle() == -1 ||
            GetDslsServices()->GetCurrentDataProfileHandle() == -1)
            return -1;
        FillOutputCache();
    }
    auto found = m_outputCache.find(std::make_pair(track, result));
    // A track and result with no output give -1.
    return found == m_outputCache.end() ? -1 : found->second;
}

int64_t QMVAnaDoc::GetBinCount() const
{
    const QMVDslsServices& dsls = *GetDslsServices();
    const LONG data = GetCurrentDataProfileHandle();
    int64_t count = 0;
    for (LONG result : dsls.GetSinkHandles(data)) {
        const boost::shared_ptr<QMVDslsAdmExprResult> expression = dsls.GetSinkResults(data, result);
        // Sinks without results are skipped.
        if (!expression) continue;
        const QMVDslsAdmSinkInfo info = dsls.GetSinkInfo(data, result);
        // Each selected track's bin count depends on its duration; for tracks giving 10 and 12
        // bins, the count is 12.
        for (const Zor::TrackId& track : expression->GetTracksSelected())
            count = std::max(count, info.CalculateNumberOfBins(GetTrackDuration(track)));
    }
    return count;
}

bool QMVAnaDoc::IsBinValid(const Zor::TrackId& track, LONG result, int64_t bin)
{
    // The output cache holds the first output of each track and result, so a refresh asks it per row
    // instead of walking every output.
    if (FindCachedOutput(track, result) == -1) return false;
    // Bins are counted from 0, so a track with 12 bins for this sink has valid bins 0 through 11.
    return bin < GetDslsServices()->GetSinkInfo(GetCurrentDataProfileHandle(), result)
                     .CalculateNumberOfBins(GetTrackDuration(track));
}

QMGenTimeDiff QMVAnaDoc::GetTrackDuration(const Zor::TrackId& track) const
{
    QMGenTimeDiff duration;
    // A value that is no time difference leaves the default duration.
    QMStvValueDataConvert<QMStvValue::TimeDiff>::Convert(GetStvServices()->GetSysvValue(Stv::SysvTrackDuration, track),
                                                          duration);
    return duration;
}

std::string QMVAnaDoc::GetStvValue(LONG variable, Zor::TrackId track) const
{
    // The grid and the export show the value in its string form.
    return GetStvServices()->GetStvValueConst(variable, track).GetAsStringRep();
}

void QMVAnaDoc::UpdateUnitManager()
{
    const QMVExpbsUnits units = GetUnits();
    // Each factor converts from the internal unit (distance, seconds or degrees) to the unit
    // chosen in the settings.
    const double length = QMMathUnits::LengthConversionFactor(Zor::g_luInternalDistanceUnit, units.length);
    const double time = QMMathUnits::TimeConversionFactor(QMMathUnits::TuSecond, units.time);
    const double rotation = QMMathUnits::RotationConversionFactor(QMMathUnits::RuDegree, units.rotation);
    // Length, time and rotation are each registered under their own key, with the unit's text and
    // the factor above.
    m_unitManager->RegisterCustomUnit({1, 0, 0, 0, 0, 0, 0, 0}, QMMathUnits::LengthUnitGetText(units.length, true),
                                      length);
    m_unitManager->RegisterCustomUnit({0, 0, 1, 0, 0, 0, 0, 0}, QMMathUnits::TimeUnitGetText(units.time, true), time);
    m_unitManager->RegisterCustomUnit({0, 0, 0, 0, 0, 0, 0, 1},
                                      QMMathUnits::RotationUnitGetText(units.rotation, true), rotation);
}

boost::intrusive_ptr<QMVIBaseParameterBaseInfo> QMVAnaDoc::GetParameterInfo() const
{
    QMVExperiment* experiment = GetExperiment();
    // The new object's own reference is the caller's.
    return boost::intrusive_ptr<QMVIBaseParameterBaseInfo>(
        new QMVExpbsParameterBaseInfo(experiment->GetExpbsDelegator(), experiment->GetAsServices()), false);
}

// ---------------------------------------------------------------------------
// Commands

void QMVAnaDoc::OnCalculateRequest()
{
    const LONG input = GetInpsServices()->GetCurrentInputProfileHandle();
    const LONG data = GetDslsServices()->GetCurrentDataProfileHandle();
    const LONG profile = GetAnasServices()->GetCurrentParameterProfileHandle();
    // The wait cursor lasts until the command returns, including the progress dialog.
    CWaitCursor wait;
    QMVExpModifierAnas* modifier = GetModifier();
    const boost::intrusive_ptr<QMVZcfActionAsyncType> action(new QMVZcfActionAsyncType(
        Zcf::ActionAnalysisChange, [modifier, input, data, profile] { return modifier->Calculate(input, data, profile); }));
    HandleAction(action);
    // The calculation goes on in the framework's progress dialog unless it is done already.
    if (!action->IsCompleted()) QMVZcfComponentDlgProgress(action).DoModal();
}

void QMVAnaDoc::OnClearStatistics()
{
    const LONG input = GetInpsServices()->GetCurrentInputProfileHandle();
    const LONG data = GetDslsServices()->GetCurrentDataProfileHandle();
    const LONG profile = GetAnasServices()->GetCurrentParameterProfileHandle();
    QMVExpModifierAnas* modifier = GetModifier();
    // Clearing runs as a framework action that deletes the output of the current input, data and
    // parameter profiles.
    const boost::intrusive_ptr<ModifierActionBool> action(new ModifierActionBool(
        Zcf::ActionAnalysisDeleteOutput,
        [modifier, input, data, profile] { return modifier->DeleteOutput(input, data, profile); }));
    HandleAction(action);
}

void QMVAnaDoc::SetCurrentParameterProfile(LONG profile)
{
    QMVExpModifierAnas* modifier = GetModifier();
    // The switch runs as a framework action, and the change notifications that follow rebuild the
    // headers.
    HandleAction(boost::intrusive_ptr<QMVZcfActionModifier>(new ModifierActionVoid(
        Zcf::ActionAnalysisChange, [modifier, profile] { return modifier->SetCurrentParameterProfile(profile); })));
}

void QMVAnaDoc::OnSelectParameterProfile()
{
    QMVAnaDlgProfileSelect dialog(this);
    if (dialog.DoModal() != IDOK) return;
    const LONG chosen = dialog.GetChosenProfile();
    // Choosing the profile that is already current changes nothing.
    if (chosen != GetAnasServices()->GetCurrentParameterProfileHandle()) SetCurrentParameterProfile(chosen);
}

void QMVAnaDoc::OnEditParameterProfile()
{
    LONG profile = GetAnasServices()->GetCurrentParameterProfileHandle();
    // Without a current profile, the user selects one first; when there is still none, nothing is
    // edited.
    if (profile == -1) {
        OnSelectParameterProfile();
        profile = GetAnasServices()->GetCurrentParameterProfileHandle();
        if (profile == -1) return;
    }
    QMVAnaDlgProfileEdit(GetExperiment(), GetModifier(), profile, nullptr).DoModal();
    // The headers are rebuilt whatever the dialog returned, because a confirmed edit has already
    // gone through the modifier.
    UpdateHeaders();
}

void QMVAnaDoc::OnUpdateExport(CCmdUI* pCmdUI)
{
    const QMVAnasServices& anas = *GetAnasServices();
    // Export is enabled only when the current parameter profile has parameters.
    pCmdUI->Enable(!anas.GetParameterHandles(anas.GetCurrentParameterProfileHandle()).empty());
}

void QMVAnaDoc::OnExport()
{
    QMVAnaExportDlg dialog(this);
    if (dialog.DoModal() != IDOK) return;
    // The settings are taken from the dialog before the recalculation.
    const QMVAnasExportSettingsStatistics settings = dialog.GetSettings();
    const LONG input = GetInpsServices()->GetCurrentInputProfileHandle();
    const LONG data = GetDslsServices()->GetCurrentDataProfileHandle();
    const LONG profile = GetAnasServices()->GetCurrentParameterProfileHandle();
    CWaitCursor wait;
    Sleep(kExportPauseMilliseconds);
    // The table is always recalculated before it is written.
    OnCalculateRequest();
    // The exporter is made after the recalculation, so it reads the new table.
    QMVAnaExporter exporter(this, settings);
    // Only a table that was written is announced to the other components.
    if (exporter.Export())
        QMVZcfCmCmpChangeManager::NotifyComponent(QMVZcfCmCmpChangeManager::Instance(), GetExperiment(), input, data,
                                                  profile, settings);
    // The exporter goes last: ending the session tells the user how it went.
}

bool QMVAnaDoc::EditParameter(LONG parameter, bool flag)
{
    const LONG profile = GetCurrentParameterProfileHandle();
    const QMVAnasServices& anas = *GetAnasServices();
    // A parameter the current profile does not have (a cell of an older build): nothing to edit.
    const QMVParsParameter* source = anas.GetParameter(profile, parameter);
    // The function returns true in every case, whether or not anything was edited.
    if (!source) return true;
    std::unique_ptr<QMVParsParameter> copy(anas.GetParameterFactory()->Copy(*source));
    if (!copy) return true;

    QMVParPropContext context;
    context.readOnly = IsReadOnlyExperiment();
    context.viewMode = 2;
    // showStatistics comes from the caller's flag; a read-only experiment opens the properties
    // read-only.
    context.showStatistics = flag;
    // A cancelled edit leaves the profile untouched, and the copy is freed.
    if (!QMVParParameter::EditProperties(copy.get(), context)) return true;

    QMVExpModifierAnas* modifier = GetModifier();
    // The lambda gets a raw pointer; ownership passes only after HandleAction, and only when the
    // action's result says so.
    QMVParsParameter* edited = copy.get();
    const boost::intrusive_ptr<ModifierActionBool> action(
        new ModifierActionBool(Zcf::ActionAnalysisChange, [modifier, profile, parameter, edited] {
            return modifier->SetParameter(profile, parameter, edited);
        }));
    HandleAction(action);
    // Accepted, the copy is the modifier's; refused (or not run), it goes with the unique_ptr.
    if (action->GetResult()) copy.release();
    return true;
}

LONG QMVAnaDoc::NewParameterProfile(const std::string& name)
{
    // The result's value is the new profile's handle, which the select dialog uses to select it.
    return GetModifier()->NewParameterProfile(name).GetValue();
}

bool QMVAnaDoc::DeleteParameterProfile(LONG profile)
{
    // The modifier's result value is returned as is.
    return GetModifier()->DeleteParameterProfile(profile).GetValue();
}
