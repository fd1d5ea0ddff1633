// The host's storage variables: values kept for each track. A variable has up
// to four typed views: a user-defined independent variable (first), a system
// variable computed by the host from the experiment (second), a dependent
// variable calculated from the track data (third) and a hidden variable of the
// host's own (fourth). Each variable here has exactly one view.
#pragma once

#include <boost/tuple/tuple.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "experiment/Zor.h"
#include "general/QMGenTime.h"
#include "win/types.h"

namespace Stv {

// System variable types.
enum ETypeSysv : LONG {
    SysvNone = 0,
    SysvTrialName = 5000,
    SysvArenaName = 5001,
    SysvSubjectName = 5002,
    SysvTrialDate = 5003,
    SysvTrialNumber = 5004,
    SysvTrackStart = 5005,
    SysvTrackStatus = 5006,
    SysvTrackDuration = 5012,
};

}  // namespace Stv

// One value: empty, a whole number, a real number, a text, a date ("YYYY-MM-DD")
// or a time difference.
class QMStvValue {
public:
    enum Type { Empty = 0, Integer = 1, Double = 2, Text = 3, Date = 4, TimeDiff = 5 };

    QMStvValue() = default;
    static QMStvValue FromInteger(int64_t value);
    static QMStvValue FromDouble(double value);
    static QMStvValue FromText(std::string value);
    static QMStvValue FromDate(std::string isoDate);
    static QMStvValue FromTimeDiff(const QMGenTimeDiff& value);

    Type GetType() const { return m_type; }
    bool IsEmpty() const { return m_type == Empty; }
    int64_t GetInteger() const { return m_integer; }
    double GetDouble() const { return m_double; }
    const std::string& GetText() const { return m_text; }
    const QMGenTimeDiff& GetTimeDiff() const { return m_time; }

    // The host's text form: whole numbers in decimal, real numbers with up to
    // six significant digits ("%g" in the "C" locale), texts and dates as they
    // are, time differences as "H:mm:ss", "" when empty.
    std::string GetAsStringRep() const;

    // The host's value order: empty values first; numbers (whole and real)
    // by value; then texts (byte-wise), dates, time differences, each by value.
    bool operator<(const QMStvValue& other) const;

private:
    Type m_type = Empty;
    int64_t m_integer = 0;
    double m_double = 0.0;
    std::string m_text;
    QMGenTimeDiff m_time;
};

// Conversion of a value into a type's data; only the time difference (type 5) is used.
template <int Type>
struct QMStvValueDataConvert;

template <>
struct QMStvValueDataConvert<QMStvValue::TimeDiff> {
    // A time difference as it is, a number as seconds; false (and target unchanged) for anything else.
    static bool Convert(const QMStvValue& value, QMGenTimeDiff& target);
};

class QMStvStorageVariable {
public:
    QMStvStorageVariable(LONG id, std::string name, std::string unitText, bool valid);
    virtual ~QMStvStorageVariable() = default;
    LONG GetId() const { return m_id; }
    const std::string& GetName() const { return m_name; }
    virtual std::string GetUnitText() const { return m_unitText; }
    // The variable's own test: false for a variable switched off in the experiment.
    virtual bool IsValid() const { return m_valid; }

private:
    LONG m_id;
    std::string m_name;
    std::string m_unitText;
    bool m_valid;
};

class QMStvUserVariable : public QMStvStorageVariable {
public:
    using QMStvStorageVariable::QMStvStorageVariable;
};

class QMStvSystemVariable : public QMStvStorageVariable {
public:
    QMStvSystemVariable(LONG id, std::string name, std::string unitText, bool valid, Stv::ETypeSysv type)
        : QMStvStorageVariable(id, std::move(name), std::move(unitText), valid), m_type(type)
    {
    }
    Stv::ETypeSysv GetTypeSysv() const { return m_type; }

private:
    Stv::ETypeSysv m_type;
};

class QMStvDependentVariable : public QMStvStorageVariable {
public:
    using QMStvStorageVariable::QMStvStorageVariable;
};

class QMStvHiddenVariable : public QMStvStorageVariable {
public:
    using QMStvStorageVariable::QMStvStorageVariable;
};

// The four typed views of a variable; null where the variable has no such view.
using QMStvStorageVariableTypesConst =
    boost::tuple<const QMStvUserVariable*, const QMStvSystemVariable*, const QMStvDependentVariable*,
                 const QMStvHiddenVariable*>;

struct QMStvInfo {
    LONG id = -1;
    std::string name;
};

class QMVExperiment;

template <class Id>
class QMStvServices;

// The storage variables of an experiment's tracks.
template <>
class QMStvServices<Zor::TrackId> {
public:
    explicit QMStvServices(QMVExperiment& experiment);
    ~QMStvServices();
    QMStvServices(const QMStvServices&) = delete;
    QMStvServices& operator=(const QMStvServices&) = delete;

    // The variable of an id, or null.
    const QMStvStorageVariable* GetStv(LONG id) const;
    // Its typed views (all null for an unknown id).
    QMStvStorageVariableTypesConst GetStv(LONG id, bool typed) const;
    // Every variable, in the order of their ids.
    std::vector<QMStvInfo> GetAllStvInfos() const;
    // The value of a variable for a track: a system variable's is computed from
    // the experiment, any other's is the value stored for the track (empty when none).
    QMStvValue GetStvValue(LONG id, const Zor::TrackId& track) const;
    QMStvValue GetStvValueConst(LONG id, const Zor::TrackId& track) const { return GetStvValue(id, track); }
    // The value of a system variable type for a track (whether or not a variable of that type exists).
    QMStvValue GetSysvValue(Stv::ETypeSysv type, const Zor::TrackId& track) const;

    // Building the experiment.
    void AddVariable(std::unique_ptr<QMStvStorageVariable> variable);
    bool RemoveVariable(LONG id);
    void SetValue(LONG id, const Zor::TrackId& track, const QMStvValue& value);

private:
    QMVExperiment& m_experiment;
    std::map<LONG, std::unique_ptr<QMStvStorageVariable>> m_variables;
    std::map<std::pair<LONG, Zor::TrackId>, QMStvValue> m_values;
};

using QMVStvServices = QMStvServices<Zor::TrackId>;
