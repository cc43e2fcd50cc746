// The channel glossary dialog: every channel and glossary name with its description, the filter,
// and the JSON export and import.
#include "ui/glossary_dialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include <imgui.h>

#include "base/file.h"
#include "base/lang.h"
#include "base/utf.h"
#include "data/dataset.h"
#include "editors/channel_picker.h"
#include "editors/small_editors.h"
#include "platform/file_dialog.h"
#include "platform/fonts.h"
#include "settings/lap_settings_json.h"

namespace tv {

namespace {

// Picks the French or English wording and passes it through ui_text. It returns a string by value,
// so callers use .c_str() inside the same expression, where the temporary is still alive.
std::string txt(const char* fr, const char* en) { return ui_text(tr(fr, en)); }

// Shared by export and import, so both dialogs offer the same single JSON filter. The default file
// name is left to the export, since an open dialog has no name to suggest.
FileDialogRequest json_request(const char* fr_title, const char* en_title) {
  FileDialogRequest r;
  r.title = tr(fr_title, en_title);
  r.filters = {FileFilter{"JSON", {"json"}}};
  return r;
}

// Returns a message only when the write fails. A cancelled dialog and a finished export both give
// nullopt, so the caller leaves the status untouched in either case.
std::optional<std::string> run_export(const std::map<std::string, std::string>& glossary) {
  FileDialogRequest req = json_request("Exporter le glossaire", "Export the glossary");
  req.file_name = "glossaire.json";
  const auto path = file_dialogs().save_file(req);
  if (!path) return std::nullopt;
  auto written = export_glossary(*path, glossary);
  if (written) return std::nullopt;
  return std::string(tr("Export du glossaire impossible : ", "Glossary export failed: ")) +
         written.error();
}

// Returns nullopt on success or cancel and otherwise a prefixed reason. The checks run from cheap
// to costly: size on disk, read, size in memory, then parsing, with the glossary handed over only
// at that last step.
std::optional<std::string> run_import(std::map<std::string, std::string>& glossary) {
  const auto path =
      file_dialogs().open_file(json_request("Importer un glossaire", "Import a glossary"));
  if (!path) return std::nullopt;
  const std::string prefix = tr("Import du glossaire impossible : ", "Glossary import failed: ");
  std::error_code ec;
  // The size is asked for before reading so that a huge file is refused without being loaded. The
  // limit is inclusive: 16u << 20 is 16777216 bytes, so a file of exactly that size passes and one
  // byte more fails.
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec) return prefix + ec.message();
  if (size > kMaxGlossaryFileBytes) return prefix + tr("fichier trop volumineux", "file too large");
  auto text = read_text_file(*path);
  if (!text) return prefix + text.error();
  // Checked again on the text actually read, because the file can grow between the size query and
  // the read.
  if (text->size() > kMaxGlossaryFileBytes)
    return prefix + tr("fichier trop volumineux", "file too large");
  // Nothing is applied unless the whole file parsed.
  if (!apply_glossary_text(*text, glossary))
    return prefix + tr("ce n'est pas une liste JSON d'entrées de glossaire",
                       "not a JSON list of glossary entries");
  return std::nullopt;
}

// The channels of the recording and the glossary's names, in byte order, each once.
std::vector<std::string> glossary_names(const Dataset* ds,
                                        const std::map<std::string, std::string>& glossary) {
  // With channels Speed and RPM and glossary names RPM and Oil, the list goes from Speed, RPM,
  // Oil, RPM to Oil, RPM, RPM, Speed once sorted, then to Oil, RPM, Speed. With no recording, only
  // the glossary names remain.
  std::vector<std::string> names;
  if (ds)
    for (const Channel& c : ds->channels) names.push_back(c.name);
  for (const auto& [name, _] : glossary) names.push_back(name);
  // The sort has to come first, since std::unique drops only neighbouring duplicates.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// Draws one name with its editable description and writes an edit straight into the glossary. It
// may erase the entry, so the name must not be a reference to a key of that map; the dialog passes
// a string from its own list.
void glossary_row(const std::string& name, std::map<std::string, std::string>& glossary) {
  // Every row uses the label "##description", so the name is pushed as an ID to keep the text
  // fields apart. Names are unique in the list, which makes the IDs unique too.
  ImGui::PushID(name.c_str());
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float x0 = ImGui::GetCursorPosX();
  // A long name is cut at 230 pixels instead of running under the text field. Clipping affects
  // drawing only, so the field's position is set explicitly below.
  ImGui::PushClipRect(p, ImVec2(p.x + 230.0f, p.y + 18.0f), true);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(name.c_str());
  ImGui::PopClipRect();
  // Measured from the row's start and not from the end of the name, so the fields line up in one
  // column whatever the name's length.
  ImGui::SameLine(x0 + 230.0f + ImGui::GetStyle().ItemSpacing.x);
  const auto it = glossary.find(name);
  std::string text = it == glossary.end() ? std::string() : it->second;
  // The edit works on a copy, so a channel without an entry gets one only once text is typed.
  // Blank text removes the entry, while other text is stored as typed, including spaces at its
  // ends.
  if (input_text_string("##description", "description…", text, -1.0f)) {
    if (trim_unicode(text).empty())
      glossary.erase(name);
    else
      glossary[name] = text;
  }
  ImGui::PopID();
}

}  // namespace

void glossary_dialog(const Dataset* ds, std::map<std::string, std::string>& glossary,
                     std::string& search, std::optional<std::string>& status) {
  input_text_string("##glossary_search", tr("Rechercher…", "Search…"), search, 200.0f);
  ImGui::SameLine();
  if (ImGui::Button(txt("Exporter JSON…", "Export JSON…").c_str()))
    if (auto err = run_export(glossary)) status = std::move(err);
  ImGui::SameLine();
  if (ImGui::Button(txt("Importer JSON…", "Import JSON…").c_str()))
    if (auto err = run_import(glossary)) status = std::move(err);
  small_dim_text(txt("La description s'affiche en infobulle au survol d'un canal.",
                     "The description shows as a tooltip when hovering a channel."));
  ImGui::Separator();

  // Built after the buttons have run, so imported entries appear in the same frame. The list holds
  // copies of the names, so it and the indices in shown stay valid while rows add or erase
  // glossary entries.
  const std::vector<std::string> names = glossary_names(ds, glossary);
  const std::vector<std::size_t> shown = filter_channel_indices(names, search, false);
  // The clipper is given this height up front and works out the visible rows from it, so each row
  // must take exactly this much. With a vertical spacing of 4 it is 22 + 4 = 26, and row 100
  // starts 2600 pixels down.
  const float row_h = 22.0f + ImGui::GetStyle().ItemSpacing.y;
  if (ImGui::BeginChild("glossary_rows", ImVec2(0.0f, 0.0f), false)) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(shown.size()), row_h);
    while (clipper.Step())
      for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
        const float y = ImGui::GetCursorPosY();
        glossary_row(names[shown[static_cast<std::size_t>(r)]], glossary);
        // Forces the fixed step whatever height the widgets took; otherwise rows would drift from
        // the positions the clipper computed.
        ImGui::SetCursorPosY(y + row_h);
      }
  }
  // Called even when BeginChild returns false, as ImGui requires for child windows.
  ImGui::EndChild();
}

}  // namespace tv
