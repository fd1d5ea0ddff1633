/*
 * kTypes describes the four parameter types with their group, display name, short name and default
 * statistics; the enumerator, the factory and Find all read it. QMVParsParameter keeps a type, a
 * label, a set of selected statistics and points, and derives its unit and pins from the type.
 * QMVParsStatisticsInfo gives fixed names and units for the six statistics. EditProperties
 * consumes a queued editor answer from the hooks, records it and applies the label.
 */
#include "experiment/QMVPars.h"

#include <algorithm>

#include "trackinghost/Hooks.h"

namespace {

struct TypeInfo {
    Pars::ParameterType type;
    Pars::ParameterGroup group;
    const char* name;
    const char* shortName;
    std::initializer_list<Pars::StatisticsType> defaults;
};

// The order here is the order GetIds returns types in.
const TypeInfo kTypes[] = {
    {Pars::ParDistanceMoved, Pars::GroupMovement, "Distance moved", "distance-moved",
     {Pars::StatTotal, Pars::StatMean}},
    {Pars::ParVelocity, Pars::GroupMovement, "Velocity", "velocity", {Pars::StatMean, Pars::StatMaximum}},
    {Pars::ParTurnAngle, Pars::GroupPathShape, "Turn angle", "turn-angle",
     {Pars::StatMean, Pars::StatStandardDeviation}},
    {Pars::ParDistanceToPoint, Pars::GroupLocation, "Distance to point", "distance-to-point",
     {Pars::StatMean, Pars::StatMinimum}},
};

// Linear search; a type not in the table, such as ParNone, gives nullptr.
const TypeInfo* Find(Pars::ParameterType type)
{
    for (const TypeInfo& info : kTypes)
        if (info.type == type) return &info;
    return nullptr;
}

}  // namespace

QMVParsParameter::QMVParsParameter(Pars::ParameterType type, std::string label)
    : m_type(type), m_label(std::move(label))
{
}

// Units are exponent arrays: velocity is length to the 1 with time set to -1, and unlisted types
// are dimensionless.
QMVBaseUnit::Unit QMVParsParameter::GetUnit() const
{
    switch (m_type) {
    case Pars::ParDistanceMoved:
    case Pars::ParDistanceToPoint:
        return QMVBaseUnit::Base(QMVBaseUnit::DimLength);
    case Pars::ParVelocity: {
        QMVBaseUnit::Unit unit = QMVBaseUnit::Base(QMVBaseUnit::DimLength);
        unit[QMVBaseUnit::DimTime] = -1;
        return unit;
    }
    case Pars::ParTurnAngle:
        return QMVBaseUnit::Base(QMVBaseUnit::DimRotation);
    default:
        return QMVBaseUnit::Zero();
    }
}

bool QMVParsParameter::IsStatisticsSelected(Pars::StatisticsType statistic) const
{
    // A set, so selecting twice keeps one entry and deselecting an unselected statistic does
    // nothing.
    return m_statistics.count(statistic) != 0;
}

void QMVParsParameter::SelectStatistics(Pars::StatisticsType statistic, bool selected)
{
    if (selected)
        m_statistics.insert(statistic);
    else
        m_statistics.erase(statistic);
}

LONG QMVParsParameter::GetPinCount() const
{
    // Distance to point has one pin per point, 0 when it has none; every other type has one pin.
    return m_type == Pars::ParDistanceToPoint ? static_cast<LONG>(m_points.size()) : 1;
}

std::string QMVParsParameter::GetPinName(LONG pin) const
{
    // Other types and out-of-range pins, negative ones included, give "".
    if (m_type != Pars::ParDistanceToPoint || pin < 0 || static_cast<std::size_t>(pin) >= m_points.size())
        return std::string();
    return m_points[static_cast<std::size_t>(pin)].name;
}

QMVParsEnumerator* QMVParsEnumerator::Instance()
{
    // Built on first call; every call returns the same object.
    static QMVParsEnumerator enumerator;
    return &enumerator;
}

std::vector<Pars::ParameterGroup> QMVParsEnumerator::GetGroups() const
{
    return {Pars::GroupMovement, Pars::GroupPathShape, Pars::GroupLocation};
}

// A type is included when its group's value shares a bit with the mask, so group values act as bit
// flags; the LONG argument is not used.
std::vector<Pars::ParameterType> QMVParsEnumerator::GetIds(std::bitset<6> groups, LONG) const
{
    std::vector<Pars::ParameterType> types;
    for (const TypeInfo& info : kTypes)
        if ((groups.to_ulong() & static_cast<unsigned long>(info.group)) != 0) types.push_back(info.type);
    return types;
}

std::string QMVParsEnumerator::GetNameFromId(Pars::ParameterGroup group) const
{
    switch (group) {
    case Pars::GroupMovement: return "Distance and movement";
    case Pars::GroupPathShape: return "Path shape";
    case Pars::GroupLocation: return "Location";
    }
    return std::string();
}

std::string QMVParsEnumerator::GetNameFromId(Pars::ParameterType type) const
{
    const TypeInfo* info = Find(type);
    return info ? info->name : std::string();
}

// Exact, case-sensitive match on either name, so "velocity" and "Velocity" both give ParVelocity;
// anything else gives ParNone.
Pars::ParameterType QMVParsEnumerator::FindType(const std::string& name) const
{
    for (const TypeInfo& info : kTypes)
        if (name == info.name || name == info.shortName) return info.type;
    return Pars::ParNone;
}

std::set<Pars::StatisticsType> QMVParsStatisticsInfo::GetStatistics()
{
    return {Pars::StatTotal,   Pars::StatMean,    Pars::StatStandardDeviation,
            Pars::StatMinimum, Pars::StatMaximum, Pars::StatCount};
}

std::string QMVParsStatisticsInfo::GetName(Pars::StatisticsType statistic)
{
    switch (statistic) {
    case Pars::StatTotal: return "Total";
    case Pars::StatMean: return "Mean";
    case Pars::StatStandardDeviation: return "Standard deviation";
    case Pars::StatMinimum: return "Minimum";
    case Pars::StatMaximum: return "Maximum";
    case Pars::StatCount: return "Count";
    }
    return std::string();
}

std::string QMVParsStatisticsInfo::GetShortName(Pars::StatisticsType statistic)
{
    switch (statistic) {
    case Pars::StatTotal: return "total";
    case Pars::StatMean: return "mean";
    case Pars::StatStandardDeviation: return "sd";
    case Pars::StatMinimum: return "min";
    case Pars::StatMaximum: return "max";
    case Pars::StatCount: return "count";
    }
    return std::string();
}

QMVBaseUnit::Unit QMVParsStatisticsInfo::GetUnit(const QMVBaseUnit::Unit& unit, Pars::StatisticsType statistic)
{
    // A count has no unit; every other statistic keeps the parameter's unit.
    return statistic == Pars::StatCount ? QMVBaseUnit::Zero() : unit;
}

// Unknown types give nullptr; otherwise the caller owns the new object. Default statistics are
// selected only when kDefaultStatistics is set in flags.
QMVParsParameter* QMVExpbsParameterFactory::Create(Pars::ParameterType type, LONG flags) const
{
    const TypeInfo* info = Find(type);
    if (!info) return nullptr;
    auto* parameter = new QMVParsParameter(type, info->name);
    if (flags & kDefaultStatistics)
        for (Pars::StatisticsType statistic : info->defaults) parameter->SelectStatistics(statistic, true);
    // Distance to point starts with one point, "Centre" at the origin, so its pin count is 1.
    if (type == Pars::ParDistanceToPoint) parameter->SetPoints({{"Centre", 0.0, 0.0}});
    return parameter;
}

QMVParsParameter* QMVExpbsParameterFactory::Copy(const QMVParsParameter& source) const
{
    // The copy goes through the copy constructor and belongs to the caller.
    return new QMVParsParameter(source);
}

bool QMVParParameter::EditProperties(QMVParsParameter* parameter, const QMVParPropContext& context)
{
    // The answer is taken even when parameter is null, so a queued answer is used up by every
    // call.
    const trackinghost::hooks::EditorAnswer answer = trackinghost::hooks::TakeEditorAnswer();
    const std::string label = parameter ? parameter->GetLabel() : std::string();
    const bool confirmed = answer.confirm && parameter;
    // With readOnly false, viewMode 2 and showStatistics true, the record reads "... context 0 2 1
    // -> yes" or "-> no".
    trackinghost::hooks::Record(
        "editor", "editor " + trackinghost::Quoted(label) + " context " + (context.readOnly ? "1" : "0") + " " +
                      std::to_string(context.viewMode) + " " + (context.showStatistics ? "1" : "0") + " -> " +
                      (confirmed ? "yes" : "no"));
    // The label changes only on a confirmed answer that carries one.
    if (confirmed && answer.label) parameter->SetLabel(*answer.label);
    return confirmed;
}
