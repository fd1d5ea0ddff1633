/*
 * QMStvValue is a tagged value of six kinds, built by factories, rendered as text and ordered by
 * kind and then by content. QMStvServices for track ids keeps variables by id and stored values by
 * (variable id, track). System variables are never stored: they are computed from the experiment's
 * trial, arena, subject and input services. Removing a variable also drops its stored values.
 */
#include "experiment/QMStv.h"

#include "experiment/QMVExperiment.h"
#include "experiment/QMVInps.h"
#include "experiment/QMVObjects.h"
#include "general/QMGenStringFormatter.h"

// Each factory sets the tag and the one matching member; the others keep their defaults.
QMStvValue QMStvValue::FromInteger(int64_t value)
{
    QMStvValue v;
    v.m_type = Integer;
    v.m_integer = value;
    return v;
}

QMStvValue QMStvValue::FromDouble(double value)
{
    QMStvValue v;
    v.m_type = Double;
    v.m_double = value;
    return v;
}

QMStvValue QMStvValue::FromText(std::string value)
{
    QMStvValue v;
    v.m_type = Text;
    v.m_text = std::move(value);
    return v;
}

QMStvValue QMStvValue::FromDate(std::string isoDate)
{
    QMStvValue v;
    v.m_type = Date;
    v.m_text = std::move(isoDate);
    return v;
}

QMStvValue QMStvValue::FromTimeDiff(const QMGenTimeDiff& value)
{
    QMStvValue v;
    v.m_type = TimeDiff;
    v.m_time = value;
    return v;
}

std::string QMStvValue::GetAsStringRep() const
{
    switch (m_type) {
    case Empty: return std::string();
    case Integer: return std::to_string(m_integer);
    // %g gives, for example, "0.5" for 0.5 and "1e+07" for 1e7.
    case Double: return QMGenStringFormatter::Format("%g", m_double);
    case Text:
    case Date: return m_text;
    case TimeDiff: return QMGenTimeStringFormatter("H:mm:ss", 1024).Format(m_time, 1);
    }
    return std::string();
}

namespace {

// Order of kinds: empty, numbers, texts, dates, time differences.
int Rank(QMStvValue::Type type)
{
    switch (type) {
    case QMStvValue::Empty: return 0;
    case QMStvValue::Integer:
    case QMStvValue::Double: return 1;
    case QMStvValue::Text: return 2;
    case QMStvValue::Date: return 3;
    case QMStvValue::TimeDiff: return 4;
    }
    // Unlisted type values rank last, after time differences.
    return 5;
}

double Number(const QMStvValue& v)
{
    // Integers are widened to double; any other kind is read through GetDouble.
    return v.GetType() == QMStvValue::Integer ? static_cast<double>(v.GetInteger()) : v.GetDouble();
}

}  // namespace

// Different ranks compare by rank, so any number sorts before any text. Two empty values are
// neither less, so they compare equal.
bool QMStvValue::operator<(const QMStvValue& other) const
{
    const int a = Rank(m_type), b = Rank(other.m_type);
    if (a != b) return a < b;
    switch (a) {
    case 1:
        // Two integers compare exactly, without a round trip through double, which can lose
        // precision for large magnitudes.
        if (m_type == Integer && other.m_type == Integer) return m_integer < other.m_integer;
        // Mixed numbers compare as doubles: integer 2 is less than 2.5.
        return Number(*this) < Number(other);
    case 2:
    // Texts and dates compare bytewise; ISO dates in one format sort chronologically that way.
    case 3: return m_text < other.m_text;
    case 4: return m_time < other.m_time;
    default: return false;
    }
}

// Integers and doubles are taken as seconds, so 90 gives FromSeconds(90.0). Other kinds return
// false and leave target unchanged.
bool QMStvValueDataConvert<QMStvValue::TimeDiff>::Convert(const QMStvValue& value, QMGenTimeDiff& target)
{
    switch (value.GetType()) {
    case QMStvValue::TimeDiff: target = value.GetTimeDiff(); return true;
    case QMStvValue::Integer: target = QMGenTimeDiff::FromSeconds(static_cast<double>(value.GetInteger())); return true;
    case QMStvValue::Double: target = QMGenTimeDiff::FromSeconds(value.GetDouble()); return true;
    default: return false;
    }
}

QMStvStorageVariable::QMStvStorageVariable(LONG id, std::string name, std::string unitText, bool valid)
    : m_id(id), m_name(std::move(name)), m_unitText(std::move(unitText)), m_valid(valid)
{
}

QMStvServices<Zor::TrackId>::QMStvServices(QMVExperiment& experiment) : m_experiment(experiment) {}
QMStvServices<Zor::TrackId>::~QMStvServices() = default;

const QMStvStorageVariable* QMStvServices<Zor::TrackId>::GetStv(LONG id) const
{
    auto it = m_variables.find(id);
    return it == m_variables.end() ? nullptr : it->second.get();
}

QMStvStorageVariableTypesConst QMStvServices<Zor::TrackId>::GetStv(LONG id, bool) const
{
    const QMStvStorageVariable* variable = GetStv(id);
    // Each pointer is set only when the variable is of that kind; an unknown id gives all four
    // null.
    return QMStvStorageVariableTypesConst(
        dynamic_cast<const QMStvUserVariable*>(variable), dynamic_cast<const QMStvSystemVariable*>(variable),
        dynamic_cast<const QMStvDependentVariable*>(variable), dynamic_cast<const QMStvHiddenVariable*>(variable));
}

std::vector<QMStvInfo> QMStvServices<Zor::TrackId>::GetAllStvInfos() const
{
    std::vector<QMStvInfo> infos;
    for (const auto& [id, variable] : m_variables) infos.push_back({id, variable->GetName()});
    return infos;
}

QMStvValue QMStvServices<Zor::TrackId>::GetStvValue(LONG id, const Zor::TrackId& track) const
{
    // System variables ignore m_values; other variables give the stored value or an empty one.
    if (const auto* system = dynamic_cast<const QMStvSystemVariable*>(GetStv(id)))
        return GetSysvValue(system->GetTypeSysv(), track);
    auto it = m_values.find({id, track});
    return it == m_values.end() ? QMStvValue() : it->second;
}

QMStvValue QMStvServices<Zor::TrackId>::GetSysvValue(Stv::ETypeSysv type, const Zor::TrackId& track) const
{
    // A track the input services do not know gives an empty value for every kind.
    if (!m_experiment.GetInpsServices()->HasTrack(track)) return QMStvValue();
    switch (type) {
    case Stv::SysvTrialName: return QMStvValue::FromText(m_experiment.GetTrlsServices()->GetTrialName(track.GetTrial()));
    case Stv::SysvArenaName: return QMStvValue::FromText(m_experiment.GetAsServices()->GetArenaName(track.GetArena()));
    case Stv::SysvSubjectName:
        return QMStvValue::FromText(m_experiment.GetObjsServices()->GetSubjectName(track.GetSubject()));
    case Stv::SysvTrialDate: return QMStvValue::FromDate(m_experiment.GetTrlsServices()->GetTrialDate(track.GetTrial()));
    case Stv::SysvTrialNumber: return QMStvValue::FromInteger(track.GetTrial());
    // Track start is always a zero time difference.
    case Stv::SysvTrackStart: return QMStvValue::FromTimeDiff(QMGenTimeDiff());
    case Stv::SysvTrackStatus:
        // "tracked" when the track has any samples, "empty" when it has none.
        return QMStvValue::FromText(m_experiment.GetInpsServices()->GetSampleCount(track) != 0 ? "tracked" : "empty");
    case Stv::SysvTrackDuration:
        return QMStvValue::FromTimeDiff(m_experiment.GetInpsServices()->GetTrackDuration(track));
    default: return QMStvValue();
    }
}

void QMStvServices<Zor::TrackId>::AddVariable(std::unique_ptr<QMStvStorageVariable> variable)
{
    // Null is ignored. An existing id is replaced, destroying the old variable while its stored
    // values stay.
    if (!variable) return;
    const LONG id = variable->GetId();
    m_variables[id] = std::move(variable);
}

bool QMStvServices<Zor::TrackId>::RemoveVariable(LONG id)
{
    // An unknown id returns false without touching the values.
    if (m_variables.erase(id) == 0) return false;
    for (auto it = m_values.begin(); it != m_values.end();)
        it = it->first.first == id ? m_values.erase(it) : std::next(it);
    return true;
}

void QMStvServices<Zor::TrackId>::SetValue(LONG id, const Zor::TrackId& track, const QMStvValue& value)
{
    // Inserts or overwrites; the id is not checked against the variables.
    m_values[{id, track}] = value;
}
