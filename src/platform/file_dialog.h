// Native open and save dialogs (GTK 3 file chooser), behind an interface tests replace.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tv {

struct FileFilter {
  std::string name;                     // "Data (CSV, PDS, MAT, ZIP, ZTX, LD, BRX)"
  std::vector<std::string> extensions;  // without the dot; matched without regard to case
};

struct FileDialogRequest {
  std::string title;
  std::vector<FileFilter> filters;  // the first one is selected
  std::filesystem::path folder;     // starting folder (optional)
  std::string file_name;            // suggested name of a save dialog (optional)
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // Block the user-interface thread until the user chose (a path) or cancelled (nullopt).
  virtual std::optional<std::filesystem::path> open_file(const FileDialogRequest& request) = 0;
  virtual std::optional<std::filesystem::path> save_file(const FileDialogRequest& request) = 0;
};

// The dialogs in use: GTK's native chooser unless replaced.
FileDialogs& file_dialogs();
// Replaces the dialogs (tests); null restores the native ones.
void set_file_dialogs(std::unique_ptr<FileDialogs> dialogs);

// A GTK pattern matching an extension in any letter case: "csv" → "*.[cC][sS][vV]".
std::string case_insensitive_pattern(const std::string& extension);

// Dialogs that answer from a queue and keep the requests (for tests).
class ScriptedFileDialogs final : public FileDialogs {
 public:
  std::deque<std::optional<std::filesystem::path>> answers;  // nullopt = cancelled
  std::vector<FileDialogRequest> open_requests, save_requests;

  std::optional<std::filesystem::path> open_file(const FileDialogRequest& r) override {
    open_requests.push_back(r);
    return next();
  }
  std::optional<std::filesystem::path> save_file(const FileDialogRequest& r) override {
    save_requests.push_back(r);
    return next();
  }

 private:
  std::optional<std::filesystem::path> next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace tv
