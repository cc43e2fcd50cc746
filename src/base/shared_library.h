// Libraries that only one rarely used feature needs (video recording, the file chooser, the
// secret service, the web client) are loaded when that feature is first used, not when the
// program starts: each one linked in drags its own dependencies into every start-up.
#pragma once

#include <initializer_list>
#include <string>
#include <type_traits>

#include "base/result.h"

namespace tv {

// One entry point to look up: its exported name and where its address goes.
struct SymbolSlot {
  const char* name;
  void* pointer;  // a function pointer's own storage
};

// Hands a function pointer to `symbols` as a slot.
template <class F>
SymbolSlot symbol_slot(const char* name, F*& fn) {
  static_assert(std::is_function_v<F> && sizeof(F*) == sizeof(void*));
  return SymbolSlot{name, static_cast<void*>(&fn)};
}

// Loads the library `soname` (kept loaded for the rest of the run) and fills every slot.
// `global`: its symbols serve the modules it loads itself later (the toolkits' plug-ins).
// The message names the library and what failed, in the current language; no slot is filled
// unless all of them are.
Result<void> load_shared_library(const char* soname, std::initializer_list<SymbolSlot> symbols, bool global = false);

}  // namespace tv
