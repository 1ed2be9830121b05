// Every editor test opens a window on the primary display, so this binary
// fails at once, with a clear message, when there is no display.
#include "DisplayRequirement.h"

[[maybe_unused]] static testing::Environment* const displayRequirement =
    testing::AddGlobalTestEnvironment (new dorla::test::DisplayRequirement);
