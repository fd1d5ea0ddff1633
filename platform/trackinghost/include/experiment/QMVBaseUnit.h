// The host's unit registry. A unit is eight exponents, one per base dimension
// (length, mass, time, temperature, amount, current, luminosity, rotation):
// velocity is {1, 0, -1, 0, 0, 0, 0, 0}. Values are calculated in the host's
// internal units (cm, g, s, K, mol, A, cd, degrees); a custom unit registered
// for an exponent array gives its text and the factor from the internal unit
// to the display unit. Registering a unit again replaces it.
#pragma once

#include <boost/array.hpp>
#include <map>
#include <string>

class QMVBaseUnit {
public:
    using Unit = boost::array<int, 8>;
    enum Dimension { DimLength = 0, DimMass, DimTime, DimTemperature, DimAmount, DimCurrent, DimLuminosity, DimRotation };

    QMVBaseUnit() = default;
    virtual ~QMVBaseUnit() = default;

    static Unit Zero();
    static Unit Base(Dimension dimension, int exponent = 1);

    void RegisterCustomUnit(const Unit& dimension, const std::string& text, double factor);
    bool IsRegistered(const Unit& unit) const;
    // The unit's text: the registered text, else one made from the base
    // dimensions' texts ("cm/s", "cm^2", "1/s"); "" for the zero unit.
    std::string ToString(const Unit& unit) const;
    // value (in internal units) in the display unit: times the registered
    // factor, else times each base dimension's factor to the power of its exponent.
    double Convert(const Unit& unit, double value) const;

private:
    struct Custom {
        std::string text;
        double factor = 1.0;
    };
    std::string BaseText(int dimension) const;
    double BaseFactor(int dimension) const;

    std::map<Unit, Custom> m_custom;
};
