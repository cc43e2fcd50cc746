// Channel aliases: a standard name given to the first candidate channel present.
#pragma once

#include "app/app.h"
#include "data/channel_change.h"

namespace tv {

// Makes the alias channels again: the earlier ones are removed, then each alias whose target
// name is free gets the first of its candidates the recording has, scaled and offset; all of it
// one channel change (apply_channel_change).
void resolve_channel_aliases(App& app);
// The same change, not applied: `alias_channels` already names the new alias channels. For a
// caller that makes it part of a larger change.
ChannelChange alias_channel_change(App& app);

}  // namespace tv
