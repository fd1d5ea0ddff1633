/*
 * QMVBaseUnit describes a unit as exponents over eight dimensions. Custom registrations, keyed by
 * an exact exponent array, give text and a factor that override the built-in base abbreviations,
 * both for whole units and for single base dimensions. QMMathUnits reads fixed tables of length,
 * time and rotation units, indexed by the enum value, each unit's size given in its family's base.
 * Conversion factors are ratios of those sizes.
 */
#include <cmath>
#include <numbers>

#include "experiment/QMMathUnits.h"
#include "experiment/QMVBaseUnit.h"

// All exponents zero is dimensionless; ToString renders it as "".
QMVBaseUnit::Unit QMVBaseUnit::Zero()
{
    Unit unit;
    unit.fill(0);
    return unit;
}

QMVBaseUnit::Unit QMVBaseUnit::Base(Dimension dimension, int exponent)
{
    Unit unit = Zero();
    unit[static_cast<std::size_t>(dimension)] = exponent;
    return unit;
}

// Registering the same exponent array again replaces its text and factor.
void QMVBaseUnit::RegisterCustomUnit(const Unit& dimension, const std::string& text, double factor)
{
    m_custom[dimension] = Custom{text, factor};
}

bool QMVBaseUnit::IsRegistered(const Unit& unit) const { return m_custom.count(unit) != 0; }

std::string QMVBaseUnit::BaseText(int dimension) const
{
    // A custom registration for the single dimension wins; otherwise the built-in abbreviation for
    // that index is used.
    auto it = m_custom.find(Base(static_cast<Dimension>(dimension)));
    if (it != m_custom.end()) return it->second.text;
    static const char* const internal[8] = {"cm", "g", "s", "K", "mol", "A", "cd", "deg"};
    return internal[dimension];
}

double QMVBaseUnit::BaseFactor(int dimension) const
{
    auto it = m_custom.find(Base(static_cast<Dimension>(dimension)));
    return it == m_custom.end() ? 1.0 : it->second.factor;
}

// A whole-unit registration wins. Otherwise, with no custom units, velocity (length 1, time -1)
// gives "cm/s", time -2 alone gives "1/s^2" and length 2 gives "cm^2".
std::string QMVBaseUnit::ToString(const Unit& unit) const
{
    auto it = m_custom.find(unit);
    if (it != m_custom.end()) return it->second.text;
    std::string numerator;
    std::string denominator;
    for (int d = 0; d < 8; ++d) {
        const int exponent = unit[static_cast<std::size_t>(d)];
        if (exponent == 0) continue;
        std::string part = BaseText(d);
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude != 1) part += "^" + std::to_string(magnitude);
        std::string& side = exponent > 0 ? numerator : denominator;
        if (!side.empty()) side += "*";
        side += part;
    }
    if (denominator.empty()) return numerator;
    return (numerator.empty() ? std::string("1") : numerator) + "/" + denominator;
}

double QMVBaseUnit::Convert(const Unit& unit, double value) const
{
    auto it = m_custom.find(unit);
    // A whole-unit registration multiplies by its own factor only.
    if (it != m_custom.end()) return value * it->second.factor;
    double factor = 1.0;
    for (int d = 0; d < 8; ++d) {
        const int exponent = unit[static_cast<std::size_t>(d)];
        // Negative exponents divide: with base length registered at factor 10, length 2 scales by
        // 100 and length -1 by 0.1.
        if (exponent != 0) factor *= std::pow(BaseFactor(d), exponent);
    }
    return value * factor;
}

namespace {

struct UnitInfo {
    const char* abbreviation;
    const char* name;
    double inBase;  // size of one unit in the family's base (mm, ms, rad)
};

const UnitInfo kLength[] = {{"mm", "millimeter", 1.0}, {"cm", "centimeter", 10.0}, {"m", "meter", 1000.0},
                            {"in", "inch", 25.4}};
const UnitInfo kTime[] = {{"ms", "millisecond", 1.0}, {"s", "second", 1000.0}, {"min", "minute", 60000.0},
                          {"h", "hour", 3600000.0}};
const UnitInfo kRotation[] = {{"rad", "radian", 1.0}, {"deg", "degree", std::numbers::pi / 180.0},
                              {"turn", "turn", 2.0 * std::numbers::pi}};

template <std::size_t N>
const UnitInfo* Info(const UnitInfo (&table)[N], int unit)
{
    // Bounds-checked lookup; indices out of range give null.
    return unit >= 0 && static_cast<std::size_t>(unit) < N ? &table[unit] : nullptr;
}

template <std::size_t N>
std::string Text(const UnitInfo (&table)[N], int unit, bool abbreviated)
{
    const UnitInfo* info = Info(table, unit);
    if (!info) return std::string();
    return abbreviated ? info->abbreviation : info->name;
}

// With the sizes in each family's base, m to cm is 1000 / 10 = 100. An invalid index on either
// side gives 1.0.
template <std::size_t N>
double Factor(const UnitInfo (&table)[N], int from, int to)
{
    const UnitInfo* a = Info(table, from);
    const UnitInfo* b = Info(table, to);
    if (!a || !b) return 1.0;
    return a->inBase / b->inBase;
}

// Only exact abbreviations parse, so "m" works and "meter" does not. The table index becomes the
// enum value, so the enum and table orders must match.
template <class E, std::size_t N>
bool Parse(const UnitInfo (&table)[N], const std::string& text, E& unit)
{
    for (std::size_t i = 0; i < N; ++i)
        if (text == table[i].abbreviation) {
            unit = static_cast<E>(i);
            return true;
        }
    return false;
}

}  // namespace

// Each enum is passed on as a table index, so an out-of-range value gives "" or a factor of 1.0.
std::string QMMathUnits::LengthUnitGetText(LengthUnit unit, bool abbreviated) { return Text(kLength, unit, abbreviated); }
std::string QMMathUnits::TimeUnitGetText(TimeUnit unit, bool abbreviated) { return Text(kTime, unit, abbreviated); }
std::string QMMathUnits::RotationUnitGetText(RotationUnit unit, bool abbreviated)
{
    return Text(kRotation, unit, abbreviated);
}
double QMMathUnits::LengthConversionFactor(LengthUnit from, LengthUnit to) { return Factor(kLength, from, to); }
double QMMathUnits::TimeConversionFactor(TimeUnit from, TimeUnit to) { return Factor(kTime, from, to); }
double QMMathUnits::RotationConversionFactor(RotationUnit from, RotationUnit to) { return Factor(kRotation, from, to); }
bool QMMathUnits::ParseLength(const std::string& text, LengthUnit& unit) { return Parse(kLength, text, unit); }
bool QMMathUnits::ParseTime(const std::string& text, TimeUnit& unit) { return Parse(kTime, text, unit); }
bool QMMathUnits::ParseRotation(const std::string& text, RotationUnit& unit) { return Parse(kRotation, text, unit); }
