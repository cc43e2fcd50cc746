// The centred hints the window bodies show while they lack channels or data.
#pragma once

#include <string>

namespace tv {

// One label centred in the current window's remaining space, wrapped to its width.
void centered_hint(const std::string& text);
void xy_empty_hint();
void drop_channels_hint();
void table_empty_hint();

const char* xy_empty_text();
const char* drop_channels_text();
const char* table_empty_text();

}  // namespace tv
