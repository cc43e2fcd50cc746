/*
 * Connects the guide to the App by lending its status for errors.
 */
#include "app/app.h"
#include "ui/help.h"

namespace tv {

void open_user_guide(App& app) { open_user_guide(app.status); }

}  // namespace tv
