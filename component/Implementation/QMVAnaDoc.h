// The analysis document: the one object through which the component reaches
// the host's experiment, its services and its modifier, and the owner of the
// component's change manager, header manager, unit manager and, while the
// component is active, the view-control panel. The host builds it through its
// exported constructor and drives it through the framework's component
// operations (start, activate, deactivate); it follows the experiment through
// nine subscriptions to the host's service notifications and tells its view
// through its own change manager (1001 headers changed, 1002 calculation
// complete).
//
// Exported from the component library: the constructor, the destructor, the
// virtual tables and the members below.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <boost/noncopyable.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QMVZcfComponentRestrictionsDecoratorDoc.h"
#include "experiment/Expbs.h"
#include "experiment/QMVExpInterface.h"
#include "experiment/Zor.h"
#include "framework/QMCfwComponentDoc.h"
#include "general/QMGenTime.h"
#include "win/types.h"

class QMVAnaCmChangeManager;
class QMVAnaGridHeaderManager;
class QMVAnaUnitManager;
class QMVIBaseParameterBaseInfo;
class QMVZcfViewControl;
class CCmdUI;
struct QMVAnaGridCell;
class QMVANA_EXPORT QMVAnaDoc;

extern template class QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>;

class QMVANA_EXPORT QMVAnaDoc : public QMVZcfComponentDoc,
                                public QMVZcfComponentRestrictionsDecoratorDoc<QMVAnaDoc>,
                                public QMVExpAnaInterface,
                                private boost::noncopyable {
public:
    // Built over the host's framework interface (not owned) and an experiment
    // interface, of which the document keeps a copy: the one handed over is deleted.
    QMVAnaDoc(QMVZcfInterface* framework, QMVExpAnaInterface* experiment);
    ~QMVAnaDoc() override;

    // The component operations the framework calls: start once, then activate and deactivate.
    void OnStartComponent() override;
    void OnActivateComponent() override;
    void OnDeactivateComponent() override;

    // The owned objects; never null while the document lives.
    QMVAnaCmChangeManager* GetChangeManager() const { return m_changeManager.get(); }
    QMVAnaGridHeaderManager* GetHeaderManager() const { return m_headerManager.get(); }
    QMVAnaUnitManager* GetUnitManager() const { return m_unitManager.get(); }

    // The nine host subscriptions, and their removal (all at once).
    void Subscribe();
    void Unsubscribe();
    // Rebuilds the grid's structure now and fires 1001 (nothing without a current input and data profile).
    void UpdateHeaders();
    // Fills the view-control panel with the headers (then the units item and the
    // independent variables), or empties it; nothing while the component is inactive.
    void PopulateViewControl();
    void ClearViewControl();
    // A change of the experiment's structure: rebuild now when active, else at the next activation.
    void ExperimentChanged();

    // The host's notifications.
    void OnInputProfileChange(LONG handle, Expbs::Hint hint);
    void OnInputProfileCurrentChange();
    void OnDataProfileCurrentChange();
    void OnDataProfilesOutputsChange(const std::vector<std::pair<LONG, Expbs::Hint>>& changes);
    void OnCalculateComplete();
    void OnParameterProfileChanged(LONG handle, Expbs::Hint hint);
    void OnParameterProfileCurrentChanged();
    void OnStvChanges(LONG handle, Expbs::Hint hint);
    void OnUnitsSettingsChanged(Expbs::Cm kind);
    // Not subscribed; as OnInputProfileChange.
    void OnDataProfilesChange(LONG handle, Expbs::Hint hint);

    // Data access. The output of a cell's track and result in the current
    // input and data profile, -1 when none.
    LONG GetDataOutput(const QMVAnaGridCell& cell);
    // Whether the bin exists for the track under the result.
    bool IsBinValid(const Zor::TrackId& track, LONG result, int64_t bin);
    // The host's text of a storage variable's value for a track.
    std::string GetStvValue(LONG variable, Zor::TrackId track) const;
    // The parameter base information of the experiment; the caller's pointer frees it.
    boost::intrusive_ptr<QMVIBaseParameterBaseInfo> GetParameterInfo() const;

    // Commands. Calculate (33044) and clear the statistics (33045) of the current profiles.
    void OnCalculateRequest();
    void OnClearStatistics();
    void SetCurrentParameterProfile(LONG profile);
    // Commands 33905 and 33900 of the grid: select, edit the parameter profile.
    void OnSelectParameterProfile();
    void OnEditParameterProfile();
    // Edits one parameter of the current profile in the host's editor; true in every case.
    bool EditParameter(LONG parameter, bool flag);
    // The new profile's handle (-1 when refused).
    LONG NewParameterProfile(const std::string& name);
    bool DeleteParameterProfile(LONG profile);

protected:
    // Registers the experiment's display units with the unit manager.
    void UpdateUnitManager();

private:
    // Command 33051: the export dialog, a fresh calculation, then the table
    // written to the file; enabled while the current parameter profile has parameters.
    void OnExport();
    void OnUpdateExport(CCmdUI* pCmdUI);

    // The number of time bins of the grid: the largest over the data profile's results and their tracks.
    int64_t GetBinCount() const;
    QMGenTimeDiff GetTrackDuration(const Zor::TrackId& track) const;
    void FillOutputCache();
    // The first output of a track and result in the current profiles, -1 when there is none.
    LONG FindCachedOutput(const Zor::TrackId& track, LONG result);

    friend class QMVAnaDocTestAccess;

    std::unique_ptr<QMVAnaCmChangeManager> m_changeManager;
    std::unique_ptr<QMVZcfViewControl> m_viewControl;
    std::unique_ptr<QMVAnaGridHeaderManager> m_headerManager;
    std::unique_ptr<QMVAnaUnitManager> m_unitManager;
    bool m_headersDirty;
    bool m_active;
    // (track, result) -> output of the current input and data profile.
    std::map<std::pair<Zor::TrackId, LONG>, LONG> m_outputCache;

    DECLARE_MESSAGE_MAP()
};
