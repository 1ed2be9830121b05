// The editor tests open the module's editor on the primary display, so this
// binary fails at once, with a clear message, when there is no display.
#include "../common/DisplayRequirement.h"

[[maybe_unused]] static testing::Environment* const displayRequirement =
    testing::AddGlobalTestEnvironment (new dorla::test::DisplayRequirement);
