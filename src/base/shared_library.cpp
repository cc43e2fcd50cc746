/*
 * Loads a library at run time and fills the caller's pointers all or none: addresses are collected
 * first and written once every symbol is found. After success the handle is not closed, so the
 * library stays loaded.
 */
#include "base/shared_library.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "base/lang.h"

namespace tv {

Result<void> load_shared_library(const char* soname, std::initializer_list<SymbolSlot> symbols, bool global) {
  // RTLD_NOW resolves undefined functions here, so a missing one fails the load, not a later call.
  void* handle = dlopen(soname, RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
  if (!handle) {
    const char* why = dlerror();
    return fail(trf("Impossible de charger la bibliothèque {} : {}", "Cannot load the library {}: {}", soname,
                    why ? why : "?"));
  }
  std::vector<void*> found;
  found.reserve(symbols.size());
  for (const SymbolSlot& s : symbols) {
    dlerror();
    void* p = dlsym(handle, s.name);
    if (!p) {
      dlclose(handle);
      return fail(trf("La bibliothèque {} ne fournit pas {}", "The library {} lacks {}", soname, s.name));
    }
    found.push_back(p);
  }
  std::size_t i = 0;
  for (const SymbolSlot& s : symbols) std::memcpy(s.pointer, &found[i++], sizeof(void*));
  return {};
}

}  // namespace tv
