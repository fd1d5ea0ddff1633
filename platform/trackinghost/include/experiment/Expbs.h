// Experiment base services: service numbers, notification codes, change kinds,
// directory kinds, and the hints that the experiment's modifier answers.
#pragma once

#include <utility>
#include <vector>

#include "win/types.h"

namespace Expbs {

// The services of an experiment, as the host numbers them in its notification keys.
enum Srv : LONG {
    SrvSettings = 0,
    SrvStv = 7,
    SrvInps = 10,
    SrvDsls = 11,
    SrvAnas = 12,
};

// What happened to the object a notification names.
enum Hint : LONG {
    HintNone = 0,
    HintAdded = 1,
    HintChanged = 2,
    HintRemoved = 3,
};

// Kinds of settings change (notification code NotifySettingsChanged, service 0).
enum Cm : LONG {
    CmNone = 0,
    CmReadOnly = 3,  // the experiment became read-only or writable
    CmUnits = 11,    // the display units changed
};

// Directory kinds of an experiment.
enum Directory : LONG {
    DirExperiment = 0,
    DirData = 1,
    DirExport = 8,
};

// The host's notification codes on its service change manager, with their callback arguments.
inline constexpr LONG NotifySettingsChanged = 2;          // service 0: (Expbs::Cm)
inline constexpr LONG NotifyStvChanged = 37;              // service 7: (variable id, hint)
inline constexpr LONG NotifyInputProfileChanged = 51;     // service 10: (profile, hint)
inline constexpr LONG NotifyInputProfileCurrent = 52;     // service 10: ()
inline constexpr LONG NotifyDataProfileCurrent = 55;      // service 11: ()
inline constexpr LONG NotifyDataProfileOutputs = 60;      // service 11: (list of (output, hint))
inline constexpr LONG NotifyCalculationComplete = 65;     // service 12: ()
inline constexpr LONG NotifyParameterProfileChanged = 66; // service 12: (profile, hint)
inline constexpr LONG NotifyParameterProfileCurrent = 67; // service 12: ()

}  // namespace Expbs

// The notifications a change of the experiment calls for: the framework fires
// them on the host's service change manager after it has executed the action
// that made the change.
class QMVExpbsHint {
public:
    struct Notification {
        Expbs::Srv service = Expbs::SrvSettings;
        LONG code = 0;
        LONG handle = -1;
        Expbs::Hint hint = Expbs::HintNone;
    };

    void Add(Expbs::Srv service, LONG code, LONG handle = -1, Expbs::Hint hint = Expbs::HintNone)
    {
        m_notifications.push_back({service, code, handle, hint});
    }
    const std::vector<Notification>& GetNotifications() const { return m_notifications; }
    bool IsEmpty() const { return m_notifications.empty(); }

private:
    std::vector<Notification> m_notifications;
};

namespace Exp {

// A modifier's answer: its value and the hint of what changed.
template <class T>
struct Hint {
    Hint() = default;
    Hint(T v, QMVExpbsHint h = QMVExpbsHint()) : value(std::move(v)), hint(std::move(h)) {}
    const T& GetValue() const { return value; }
    const QMVExpbsHint& GetHint() const { return hint; }

    T value{};
    QMVExpbsHint hint;
};

// A call without a value: the flag is true from construction.
template <>
struct Hint<void> {
    Hint() = default;
    explicit Hint(QMVExpbsHint h) : hint(std::move(h)) {}
    bool GetValue() const { return value; }
    const QMVExpbsHint& GetHint() const { return hint; }

    bool value = true;
    QMVExpbsHint hint;
};

}  // namespace Exp
