// The units item: the unit text and conversion factor of a grid column, from
// the cell's parameter and statistic or its independent variable, in the
// experiment's display units; and the units row's panel entry.
#include <gtest/gtest.h>

#include <string>

#include "GridFixture.h"
#include "QMVAnaCmChangeManager.h"
#include "QMVAnaGridCell.h"
#include "QMVAnaGridUnits.h"
#include "QMVAnaUnitManager.h"
#include "experiment/QMVAnas.h"

namespace {

// Fixture that opens the shared grid experiment with its display units changed, so each test sees
// millimetres and minutes instead of the experiment's default units.
class GridUnitsTest : public grid_test::GridDocumentTest {
protected:
    void SetUp() override
    {
        GridDocumentTest::SetUp();
        // Display units: millimetres and minutes, registered when the document starts.
        std::string text = grid_test::kGridExperiment;
        // The search text "units mm s deg" is exactly 14 characters, so only that token is
        // swapped. If the experiment text lacks it, find returns npos and replace throws
        // std::out_of_range, which fails SetUp.
        text.replace(text.find("units mm s deg"), 14, "units mm min rad");
        Open(text);
    }
    // Dereferences the manager's units item without a check, so it relies on Open having created
    // it.
    const QMVAnaGridUnits& Units() const { return *Manager().GetUnits(); }

    // A value of -1 stands for "none" in each field. The statistic is cast from LONG so that -1
    // can be passed as "no statistic" as well.
    static QMVAnaGridCell Cell(LONG parameter, LONG statistic, LONG variable = -1)
    {
        QMVAnaGridCell cell;
        cell.parameter = parameter;
        cell.statistic = static_cast<Pars::StatisticsType>(statistic);
        cell.independentVariable = variable;
        return cell;
    }
};

// The factor converts from the host's internal units into display units. With internal centimetres
// and display millimetres, any length column gets 10.0. Any cell without a resolvable unit gets an
// empty text and a factor of 1.0.
TEST_F(GridUnitsTest, AColumnsUnitComesFromItsParameterAndStatistic)
{
    const struct {
        const char* what;
        QMVAnaGridCell cell;
        const char* text;
        double factor;
    } cases[] = {
        {"a distance's mean", Cell(0, Pars::StatMean), "mm", 10.0},
        {"a distance to a point's total", Cell(1, Pars::StatTotal), "mm", 10.0},
        {"a count has no unit", Cell(0, Pars::StatCount), "", 1.0},
        {"the unit of the parameter as it is", Cell(0, -1), "mm", 10.0},
        {"no parameter, no statistic", Cell(-1, -1), "", 1.0},
        {"no parameter", Cell(-1, Pars::StatMean), "", 1.0},
        {"a parameter the profile does not have", Cell(42, Pars::StatMean), "", 1.0},
        {"an independent variable's own unit", Cell(0, Pars::StatMean, 7002), "g", 1.0},
        {"an independent variable without unit", Cell(-1, -1, 7001), "", 1.0},
        {"an unknown variable", Cell(-1, -1, 9999), "", 1.0},
    };
    // SCOPED_TRACE tags each failure with the case's description, since every case runs through
    // the same two expectations.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Units().GetUnitText(c.cell), c.text);
        EXPECT_DOUBLE_EQ(Units().GetConversionFactor(c.cell), c.factor);
    }
    // Asking for parameter -1 gives the zero unit rather than failing.
    EXPECT_EQ(Units().GetParameterUnit(1), QMVBaseUnit::Base(QMVBaseUnit::DimLength));
    EXPECT_EQ(Units().GetParameterUnit(-1), QMVBaseUnit::Zero());
    EXPECT_EQ(Units().GetIndependentVariableUnitText(7002), "g");
}

TEST_F(GridUnitsTest, AUnitWithoutATextOfItsOwnIsMadeOfItsDimensions)
{
    // The velocity of the other profile: millimetres per minute, 10 x 60 of the internal cm/s.
    m_experiment->GetAnasServices()->SetCurrentParameterProfileHandle(2);
    // Profile handle 2's parameter 0 is a velocity. Its dimensions are length over time, and it
    // has no unit text of its own.
    const QMVAnaGridCell velocity = Cell(0, Pars::StatMaximum);
    EXPECT_EQ(Units().GetUnitText(velocity), "mm/min");
    // The factor is 10 mm per cm times 60 s per minute, giving 600.
    EXPECT_DOUBLE_EQ(Units().GetConversionFactor(velocity), 600.0);
    // Formatting the zero unit gives an empty string, which is the text unitless columns show.
    EXPECT_EQ(m_document->GetUnitManager()->ToString(QMVBaseUnit::Zero()), "");
}

TEST_F(GridUnitsTest, TheUnitsRowIsShownOrHiddenThroughThePanel)
{
    QMVAnaGridUnits& units = *Manager().GetUnits();
    int fired = 0;
    // Counts CmHeadersChanged notifications. The registration is keyed on this so the matching
    // Unregister below can remove it.
    m_document->GetChangeManager()->Register(Ana::CmHeadersChanged, m_document.get(), [&fired] { ++fired; }, this);
    QMVInfsViewControlItemData data = units.GetItemData();
    EXPECT_EQ(data.label, "Units");
    EXPECT_TRUE(data.checked);
    EXPECT_FALSE(data.hasSettings);
    // Unchecking hides the row, flips the panel's checked state and fires exactly one header
    // change.
    EXPECT_TRUE(units.OnUnchecked());
    EXPECT_FALSE(units.IsShown());
    EXPECT_FALSE(units.GetItemData().checked);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(units.OnChecked());
    EXPECT_TRUE(units.IsShown());
    EXPECT_EQ(fired, 2);
    // Returns false, consistent with hasSettings being false for this item.
    EXPECT_FALSE(units.OnSettingsClicked());
    // Removes the callback before the test returns, because its lambda holds a reference to the
    // local counter.
    m_document->GetChangeManager()->Unregister(static_cast<const void*>(this));
}

}  // namespace
