/*
 * Hands the context and theme to the platform's apply_theme unchanged.
 */
#include "app/theme_bridge.h"

#include "platform/theme.h"

namespace tv {

void apply_app_theme(ImGuiContext* ctx, Theme theme) { apply_theme(ctx, theme); }

}  // namespace tv
