/*
 * Checks gFilterPlugin built on a null pointer: its queries must give fixed neutral answers, and
 * SetEnabled must reach the virtual Invalidate only when the state changes.
 */
#include "engine/filter_plugin.h"

#include <gtest/gtest.h>

namespace
{

class CountingFilter : public gFilterPlugin
{
public:
    CountingFilter() : gFilterPlugin(nullptr)
    {
    }
    void Invalidate() override
    {
        ++invalidations;
    }
    int invalidations = 0;
};

TEST(FilterPlugin, WithoutAPipelineAnswersNeutralValues)
{
    gFilterPlugin filter(nullptr);
    // Starting at -1 proves GetImageSize writes both outputs, since untouched variables would fail
    // the zero checks.
    int width = -1, height = -1;
    filter.GetImageSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(filter.GetZoom(), 1.0f);
    EXPECT_EQ(filter.GetVisibleRect(), wxRect(0, 0, 0, 0));
    EXPECT_FALSE(filter.IsPreviewMode());
    EXPECT_FALSE(filter.IsSplitView());
    EXPECT_FALSE(filter.IsDirty());
    EXPECT_FALSE(filter.GetExtraOption());
    EXPECT_TRUE(filter.IsUpToDate());
    EXPECT_TRUE(filter.IsEnabled());
    filter.Invalidate(); // nothing to invalidate, nothing happens
}

TEST(FilterPlugin, SetEnabledInvalidatesOnlyOnAChange)
{
    CountingFilter filter;
    // A new filter is already enabled, so this is no change and the count stays 0.
    filter.SetEnabled(true);
    EXPECT_EQ(filter.invalidations, 0);
    filter.SetEnabled(false);
    EXPECT_FALSE(filter.IsEnabled());
    EXPECT_EQ(filter.invalidations, 1);
    // Repeating false leaves the count at 1.
    filter.SetEnabled(false);
    EXPECT_EQ(filter.invalidations, 1);
}

} // namespace
