#include "platform/file_dialog.h"

#include <cctype>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

#include "base/shared_library.h"

namespace tv {

namespace {

// GTK and its seventy libraries are loaded with the first file chooser, not at start-up.
struct GtkApi {
  decltype(&gtk_disable_setlocale) disable_setlocale = nullptr;
  decltype(&gtk_init_check) init_check = nullptr;
  decltype(&gtk_events_pending) events_pending = nullptr;
  decltype(&gtk_main_iteration_do) main_iteration_do = nullptr;
  decltype(&gtk_file_chooser_native_new) chooser_native_new = nullptr;
  decltype(&gtk_file_filter_new) filter_new = nullptr;
  decltype(&gtk_file_filter_set_name) filter_set_name = nullptr;
  decltype(&gtk_file_filter_add_pattern) filter_add_pattern = nullptr;
  decltype(&gtk_file_chooser_add_filter) add_filter = nullptr;
  decltype(&gtk_file_chooser_set_filter) set_filter = nullptr;
  decltype(&gtk_file_chooser_set_current_folder) set_current_folder = nullptr;
  decltype(&gtk_file_chooser_set_do_overwrite_confirmation) set_overwrite_confirmation = nullptr;
  decltype(&gtk_file_chooser_set_current_name) set_current_name = nullptr;
  decltype(&gtk_native_dialog_run) dialog_run = nullptr;
  decltype(&gtk_file_chooser_get_filename) get_filename = nullptr;
  decltype(&g_free) free_text = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  decltype(&g_log_set_handler) log_set_handler = nullptr;
  decltype(&g_log_default_handler) log_default_handler = nullptr;
};

// GTK's file chooser reports a key that reaches its focus widget before that widget is
// realized (a key pressed, or a path typed, as the chooser opens) as a critical line on the
// error stream: GTK's own doing, which a bare GTK program running the same chooser repeats.
// That one message is dropped; every other message of GTK goes to GLib's default handler.
void gtk_log_filter(const gchar* domain, GLogLevelFlags level, const gchar* message,
                    gpointer api) {
  if (message && std::strstr(message, "WIDGET_REALIZED_FOR_EVENT")) return;
  static_cast<const GtkApi*>(api)->log_default_handler(domain, level, message, nullptr);
}

// Loaded and initialised once; null when GTK is missing or finds no display (the message goes
// to the error stream once: the chooser then does nothing, as with no display).
const GtkApi* gtk() {
  static const GtkApi* ready = [] () -> const GtkApi* {
    static GtkApi a;
    const std::string soname = "libgtk-" + std::to_string(GTK_MAJOR_VERSION) + ".so.0";
    auto r = load_shared_library(soname.c_str(),
                                 {symbol_slot("gtk_disable_setlocale", a.disable_setlocale),
                                  symbol_slot("gtk_init_check", a.init_check),
                                  symbol_slot("gtk_events_pending", a.events_pending),
                                  symbol_slot("gtk_main_iteration_do", a.main_iteration_do),
                                  symbol_slot("gtk_file_chooser_native_new", a.chooser_native_new),
                                  symbol_slot("gtk_file_filter_new", a.filter_new),
                                  symbol_slot("gtk_file_filter_set_name", a.filter_set_name),
                                  symbol_slot("gtk_file_filter_add_pattern", a.filter_add_pattern),
                                  symbol_slot("gtk_file_chooser_add_filter", a.add_filter),
                                  symbol_slot("gtk_file_chooser_set_filter", a.set_filter),
                                  symbol_slot("gtk_file_chooser_set_current_folder", a.set_current_folder),
                                  symbol_slot("gtk_file_chooser_set_do_overwrite_confirmation",
                                              a.set_overwrite_confirmation),
                                  symbol_slot("gtk_file_chooser_set_current_name", a.set_current_name),
                                  symbol_slot("gtk_native_dialog_run", a.dialog_run),
                                  symbol_slot("gtk_file_chooser_get_filename", a.get_filename),
                                  symbol_slot("g_free", a.free_text), symbol_slot("g_object_unref", a.object_unref),
                                  symbol_slot("g_log_set_handler", a.log_set_handler),
                                  symbol_slot("g_log_default_handler", a.log_default_handler)},
                                 /*global=*/true);
    if (!r) {
      std::fprintf(stderr, "telvarin: %s\n", r.error().c_str());
      return nullptr;
    }
    a.disable_setlocale();  // numbers keep the "C" locale
    if (a.init_check(nullptr, nullptr) != TRUE) return nullptr;
    a.log_set_handler("Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
                      gtk_log_filter, &a);
    return &a;
  }();
  return ready;
}

void drain_gtk(const GtkApi& g) {
  while (g.events_pending()) g.main_iteration_do(FALSE);
}

std::optional<std::filesystem::path> run_chooser(const FileDialogRequest& r, bool save) {
  const GtkApi* api = gtk();
  if (!api) return std::nullopt;
  const GtkApi& g = *api;
  GtkFileChooserNative* native = g.chooser_native_new(
      r.title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  // The native chooser is a GtkFileChooser: the checked casts would need GTK's type functions.
  auto* chooser = reinterpret_cast<GtkFileChooser*>(native);
  bool first = true;
  for (const FileFilter& f : r.filters) {
    GtkFileFilter* filter = g.filter_new();
    g.filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions)
      g.filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
    g.add_filter(chooser, filter);  // the chooser takes the reference
    if (first) g.set_filter(chooser, filter);
    first = false;
  }
  if (!r.folder.empty()) g.set_current_folder(chooser, r.folder.c_str());
  if (save) {
    g.set_overwrite_confirmation(chooser, TRUE);
    if (!r.file_name.empty()) g.set_current_name(chooser, r.file_name.c_str());
  }
  std::optional<std::filesystem::path> result;
  if (g.dialog_run(reinterpret_cast<GtkNativeDialog*>(native)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = g.get_filename(chooser)) {
      result = std::filesystem::path(name);
      g.free_text(name);
    }
  }
  g.object_unref(native);
  drain_gtk(g);  // let the dialog window go away before the next frame
  return result;
}

class GtkFileDialogs final : public FileDialogs {
 public:
  std::optional<std::filesystem::path> open_file(const FileDialogRequest& r) override { return run_chooser(r, false); }
  std::optional<std::filesystem::path> save_file(const FileDialogRequest& r) override { return run_chooser(r, true); }
};

std::unique_ptr<FileDialogs>& current() {
  static std::unique_ptr<FileDialogs> dialogs;
  return dialogs;
}

}  // namespace

FileDialogs& file_dialogs() {
  auto& d = current();
  if (!d) d = std::make_unique<GtkFileDialogs>();
  return *d;
}

void set_file_dialogs(std::unique_ptr<FileDialogs> dialogs) { current() = std::move(dialogs); }

std::string case_insensitive_pattern(const std::string& extension) {
  std::string p = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      p += '[';
      p += static_cast<char>(std::tolower(c));
      p += static_cast<char>(std::toupper(c));
      p += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      p += '[';
      p += static_cast<char>(c);
      p += ']';
    } else {
      p += static_cast<char>(c);
    }
  }
  return p;
}

}  // namespace tv
