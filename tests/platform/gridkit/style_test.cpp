// Styles are partial: each attribute is included or not, and the modes say how
// a style combines with the one already there.
#include <gtest/gtest.h>

#include "gridkit/grid.h"

namespace {

CGXStyle Base()
{
    return CGXStyle().SetValue("old").SetInterior(RGB(1, 2, 3)).SetFont(CGXFont().SetBold(TRUE)).SetReadOnly(TRUE);
}

CGXStyle Source() { return CGXStyle().SetValue("new").SetTextColor(RGB(9, 9, 9)).SetReadOnly(FALSE); }

TEST(StyleTest, EachModeCombinesAsItSays)
{
    {
        CGXStyle style = Base();
        style.ChangeStyle(Source(), gxOverride);
        EXPECT_EQ(style.GetValue(), "new");
        EXPECT_FALSE(style.GetReadOnly());
        EXPECT_TRUE(style.GetIncludeTextColor());
        EXPECT_EQ(style.GetInterior().GetColor(), RGB(1, 2, 3));  // not in the source: kept
        EXPECT_TRUE(style.GetFontRef().GetBold());
    }
    {
        CGXStyle style = Base();
        style.ChangeStyle(Source(), gxApplyNew);
        EXPECT_EQ(style.GetValue(), "old");  // already there
        EXPECT_TRUE(style.GetReadOnly());
        EXPECT_EQ(style.GetTextColor(), RGB(9, 9, 9));  // new
    }
    {
        CGXStyle style = Base();
        style.ChangeStyle(Source(), gxCopy);
        EXPECT_EQ(style, Source());
        EXPECT_FALSE(style.GetIncludeInterior());
    }
    {
        CGXStyle style = Base();
        style.ChangeStyle(Source(), gxExclude);  // the source's attributes go, whatever their values
        EXPECT_FALSE(style.GetIncludeValue());
        EXPECT_EQ(style.GetValue(), "");
        EXPECT_FALSE(style.GetIncludeReadOnly());
        EXPECT_FALSE(style.GetIncludeTextColor());
        EXPECT_TRUE(style.GetIncludeInterior());
        EXPECT_TRUE(style.GetIncludeFont());
    }
}

TEST(StyleTest, FontsCombineAttributeByAttribute)
{
    CGXStyle style = CGXStyle().SetFont(CGXFont().SetFaceName("Arial").SetSize(10));
    style.SetFont(CGXFont().SetBold(TRUE));
    EXPECT_EQ(style.GetFontRef().GetFaceName(), "Arial");
    EXPECT_TRUE(style.GetFontRef().GetBold());
    EXPECT_EQ(style.GetFontRef().GetSize(), 10);

    style.ChangeStyle(CGXStyle().SetFont(CGXFont().SetFaceName("x").SetSize(1)), gxExclude);
    EXPECT_TRUE(style.GetIncludeFont());
    EXPECT_FALSE(style.GetFontRef().GetIncludeFaceName());
    style.ChangeStyle(CGXStyle().SetFont(CGXFont().SetBold(FALSE)), gxExclude);
    EXPECT_FALSE(style.GetIncludeFont());
    // Nothing of the font is kept: the style is the same as one that never had a font.
    EXPECT_EQ(style.GetFontRef(), CGXFont());
    EXPECT_EQ(style, CGXStyle());
}

}  // namespace
