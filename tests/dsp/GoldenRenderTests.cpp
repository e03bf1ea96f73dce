/*
 * One parameterized test per entry of the golden module table renders that module's cases afresh,
 * requires the result to be exactly as long as the stored file, and then expects every
 * case-and-output deviation to pass the median and 95th-percentile limits.
 */
#include "GoldenRenders.h"

#include <gtest/gtest.h>

namespace vanto::test::golden
{
class GoldenRender : public ::testing::TestWithParam<size_t>
{
};

TEST_P (GoldenRender, EveryCaseMatchesTheStoredRender)
{
    const auto& module = modules()[GetParam()];
    std::vector<float> stored;
    ASSERT_TRUE (readFile (fileFor (VANTOREL_GOLDEN_DIR, module), stored))
        << "no stored render for " << module.name << ": build the target regenerate-golden-renders";

    const auto fresh = renderModule (module);
    // If the lengths differ, the case count, frame counts, keepEvery or number of outputs no
    // longer match, so comparing sample by sample would misalign the cases; the test stops here
    // instead.
    ASSERT_EQ (stored.size(), fresh.size()) << module.name << ": the case table changed; regenerate deliberately";

    for (const auto& deviation : compare (module, stored, fresh))
        EXPECT_TRUE (deviation.passes()) << module.name << ": " << deviation.where << ": median " << deviation.typical
                                         << ", 95th percentile " << deviation.broad << " of the peak";
}

INSTANTIATE_TEST_SUITE_P (Modules, GoldenRender, ::testing::Range ((size_t)0, modules().size()),
                          [] (const auto& info) { return modules()[info.param].name; });
} // namespace vanto::test::golden
