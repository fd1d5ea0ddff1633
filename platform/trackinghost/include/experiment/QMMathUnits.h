// The host's math library: display units of length, time and rotation, their
// texts and the factors between them.
#pragma once

#include <string>

class QMMathUnits {
public:
    enum LengthUnit { LuMillimeter = 0, LuCentimeter = 1, LuMeter = 2, LuInch = 3 };
    enum TimeUnit { TuMillisecond = 0, TuSecond = 1, TuMinute = 2, TuHour = 3 };
    enum RotationUnit { RuRadian = 0, RuDegree = 1, RuTurn = 2 };

    // The unit's abbreviation ("cm") when abbreviated, else its name ("centimeter"); "" for an unknown unit.
    static std::string LengthUnitGetText(LengthUnit unit, bool abbreviated);
    static std::string TimeUnitGetText(TimeUnit unit, bool abbreviated);
    static std::string RotationUnitGetText(RotationUnit unit, bool abbreviated);
    // How many of unit "to" make one of unit "from" (1 cm is 10 mm: LengthConversionFactor(cm, mm) is 10).
    static double LengthConversionFactor(LengthUnit from, LengthUnit to);
    static double TimeConversionFactor(TimeUnit from, TimeUnit to);
    static double RotationConversionFactor(RotationUnit from, RotationUnit to);

    // Parses an abbreviation ("mm", "cm", "m", "in"; "ms", "s", "min", "h"; "rad", "deg", "turn"); false when unknown.
    static bool ParseLength(const std::string& text, LengthUnit& unit);
    static bool ParseTime(const std::string& text, TimeUnit& unit);
    static bool ParseRotation(const std::string& text, RotationUnit& unit);
};

namespace Zor {
// The unit in which the host stores distances.
inline constexpr QMMathUnits::LengthUnit g_luInternalDistanceUnit = QMMathUnits::LuCentimeter;
}  // namespace Zor
