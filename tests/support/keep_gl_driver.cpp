// Under LeakSanitizer: the GL driver's modules are unloaded with the last display or context, and
// the blocks they keep for the process's life are then reported from "<unknown module>", which no
// suppression can name. Loading them once more, never to be unloaded, keeps their names, so that
// tests/lsan.supp drops the driver's blocks by module and every other leak is still reported.
#include "sanitizer.h"

#ifdef TV_UNDER_ASAN
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>

#include <string>

namespace {

struct KeepGlDriverLoaded {
  KeepGlDriverLoaded() {
    std::string dri;
    for (const char* lib : {"libGLX_mesa.so.0", "libEGL_mesa.so.0", "libgbm.so.1", "libglapi.so.0"}) {
      void* h = dlopen(lib, RTLD_NOW | RTLD_NODELETE);
      link_map* map = nullptr;
      if (!h || dlinfo(h, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !dri.empty()) continue;
      const std::string path = map->l_name;
      const auto slash = path.rfind('/');
      if (slash != std::string::npos) dri = path.substr(0, slash) + "/dri/";
    }
    if (const char* env = std::getenv("LIBGL_DRIVERS_PATH")) dri = std::string(env) + "/";
    if (!dri.empty())
      for (const char* driver : {"swrast_dri.so", "kms_swrast_dri.so"})
        dlopen((dri + driver).c_str(), RTLD_NOW | RTLD_NODELETE);
  }
} keep_gl_driver_loaded;

}  // namespace
#endif
