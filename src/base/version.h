#pragma once

namespace tv {

inline constexpr const char* kAppVersion = "0144";

// The main window's title: "Telvarin — v" and the four-digit version.
const char* app_title();

}  // namespace tv
