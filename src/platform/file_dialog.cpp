#include "platform/file_dialog.h"

#include <cctype>

#include <gtk/gtk.h>

namespace tv {

namespace {

bool gtk_ready() {
  static const bool ok = [] {
    gtk_disable_setlocale();  // numbers keep the "C" locale
    return gtk_init_check(nullptr, nullptr) == TRUE;
  }();
  return ok;
}

void drain_gtk() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::optional<std::filesystem::path> run_chooser(const FileDialogRequest& r, bool save) {
  if (!gtk_ready()) return std::nullopt;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(
      r.title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  bool first = true;
  for (const FileFilter& f : r.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, case_insensitive_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
    if (first) gtk_file_chooser_set_filter(chooser, filter);
    first = false;
  }
  if (!r.folder.empty()) gtk_file_chooser_set_current_folder(chooser, r.folder.c_str());
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!r.file_name.empty()) gtk_file_chooser_set_current_name(chooser, r.file_name.c_str());
  }
  std::optional<std::filesystem::path> result;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    if (char* name = gtk_file_chooser_get_filename(chooser)) {
      result = std::filesystem::path(name);
      g_free(name);
    }
  }
  g_object_unref(native);
  drain_gtk();  // let the dialog window go away before the next frame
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
