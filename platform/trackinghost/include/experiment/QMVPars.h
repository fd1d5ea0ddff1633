// The host's parameter libraries: parameter types and groups, the statistics a
// parameter can be summarised by, the parameter itself, its factory, and the
// property editor.
//
// Parameter types (group in brackets), each with its value per track sample
// and its unit:
//   1 Distance moved    [1 Distance and movement] distance between consecutive samples, cm
//   2 Velocity          [1 Distance and movement] that distance over the time between them, cm/s
//   3 Turn angle        [2 Path shape] absolute change of heading between consecutive moves, deg
//   4 Distance to point [4 Location] distance of each sample to each of the
//                       parameter's points, cm; one pin per point, named after it
// Statistics: 1 Total, 2 Mean, 3 Standard deviation (sample, n-1), 4 Minimum,
// 5 Maximum, 6 Count (of values; unit-less).
#pragma once

#include <bitset>
#include <set>
#include <string>
#include <vector>

#include "experiment/QMVBaseUnit.h"
#include "win/types.h"

namespace Pars {

enum StatisticsType : LONG {
    StatTotal = 1,
    StatMean = 2,
    StatStandardDeviation = 3,
    StatMinimum = 4,
    StatMaximum = 5,
    StatCount = 6,
};

enum ParameterType : LONG {
    ParNone = 0,
    ParDistanceMoved = 1,
    ParVelocity = 2,
    ParTurnAngle = 3,
    ParDistanceToPoint = 4,
};

// Groups are bit values, so that a set of groups is a bit set.
enum ParameterGroup : LONG {
    GroupMovement = 1,
    GroupPathShape = 2,
    GroupLocation = 4,
};

}  // namespace Pars

class QMVParsParameter {
public:
    struct Point {
        std::string name;
        double x = 0.0;
        double y = 0.0;
    };

    QMVParsParameter(Pars::ParameterType type, std::string label);
    QMVParsParameter(const QMVParsParameter&) = default;
    QMVParsParameter& operator=(const QMVParsParameter&) = default;
    virtual ~QMVParsParameter() = default;

    virtual Pars::ParameterType GetType() const { return m_type; }
    virtual std::string GetLabel() const { return m_label; }
    virtual void SetLabel(const std::string& label) { m_label = label; }
    virtual QMVBaseUnit::Unit GetUnit() const;
    virtual bool IsStatisticsSelected(Pars::StatisticsType statistic) const;
    virtual void SelectStatistics(Pars::StatisticsType statistic, bool selected);
    // Pins: one per point for a distance to points, else one.
    virtual LONG GetPinCount() const;
    // The name of a pin: its point's name; "" for a parameter without named pins or a pin out of range.
    virtual std::string GetPinName(LONG pin) const;

    const std::set<Pars::StatisticsType>& GetSelectedStatistics() const { return m_statistics; }
    const std::vector<Point>& GetPoints() const { return m_points; }
    void SetPoints(std::vector<Point> points) { m_points = std::move(points); }

private:
    Pars::ParameterType m_type;
    std::string m_label;
    std::set<Pars::StatisticsType> m_statistics;
    std::vector<Point> m_points;
};

// The catalogue of parameter groups and types.
class QMVParsEnumerator {
public:
    static QMVParsEnumerator* Instance();
    std::vector<Pars::ParameterGroup> GetGroups() const;
    // The types of the groups in the set (bit i stands for group value 2^i), ascending. flags: 0 every type.
    std::vector<Pars::ParameterType> GetIds(std::bitset<6> groups, LONG flags) const;
    std::string GetNameFromId(Pars::ParameterGroup group) const;
    std::string GetNameFromId(Pars::ParameterType type) const;
    // The type of a catalogue name ("Distance moved"), or of its short form
    // ("distance-moved"); ParNone when unknown.
    Pars::ParameterType FindType(const std::string& name) const;
};

class QMVParsStatisticsInfo {
public:
    // Every statistic, ascending.
    static std::set<Pars::StatisticsType> GetStatistics();
    static std::string GetName(Pars::StatisticsType statistic);
    // The short name ("total", "mean", "sd", "min", "max", "count") used in experiment files.
    static std::string GetShortName(Pars::StatisticsType statistic);
    // The unit of a statistic of values with the given unit (Count has none).
    static QMVBaseUnit::Unit GetUnit(const QMVBaseUnit::Unit& unit, Pars::StatisticsType statistic);
};

// Makes parameters: a new one of a type, or a copy. The caller owns what it gets.
class QMVExpbsParameterFactory {
public:
    // Creation flag: select the type's default statistics.
    static constexpr LONG kDefaultStatistics = 2;

    virtual ~QMVExpbsParameterFactory() = default;
    // A new parameter labelled with the type's name (a distance to points gets
    // one point "Centre" at 0, 0); null for an unknown type.
    virtual QMVParsParameter* Create(Pars::ParameterType type, LONG flags) const;
    virtual QMVParsParameter* Copy(const QMVParsParameter& source) const;
};

// What the property editor is opened with.
struct QMVParPropContext {
    bool readOnly = false;
    LONG viewMode = 0;
    bool showStatistics = false;
};

class QMVParParameter {
public:
    // The host's parameter property editor. Its answer comes from the hooks'
    // editor answers (none left: not confirmed); a confirmed answer with a label
    // sets the parameter's label. Records
    //   editor "LABEL" context R M F -> yes|no
    // (the label when opened; R, F the context's flags as 0 or 1, M its view mode).
    static bool EditProperties(QMVParsParameter* parameter, const QMVParPropContext& context);
};
