// Channel aliases: a standard name given to the first candidate channel present.
#pragma once

#include "app/app.h"

namespace tv {

// Makes the alias channels again: the earlier ones are removed, then each alias whose target
// name is free gets the first of its candidates the recording has, scaled and offset; all of it
// one channel change (apply_channel_change).
void resolve_channel_aliases(App& app);

}  // namespace tv
