// The channel panel's tests drive the shared headless harness.
#pragma once

#include "support/gui_harness.h"

namespace tv::test {

using PanelHarness = GuiHarness;

}  // namespace tv::test
