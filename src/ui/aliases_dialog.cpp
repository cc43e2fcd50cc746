// The channel aliases dialog: standard target names and the source channels copied under them.
#include "ui/aliases_dialog.h"

#include <cstdio>
#include <optional>
#include <string>

#include <imgui.h>

#include "base/lang.h"
#include "base/utf.h"
#include "data/dataset.h"
#include "editors/channel_picker.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"
#include "settings/lap_settings.h"

namespace tv {

namespace {

std::string txt(const char* fr, const char* en) { return ui_text(tr(fr, en)); }

void small_text(const std::string& s, const ImVec4* colour = nullptr) {
  ImFont* small = text_font(TextStyle::Small);
  if (small) ImGui::PushFont(small);
  if (colour)
    ImGui::TextColored(*colour, "%s", s.c_str());
  else
    ImGui::TextUnformatted(s.c_str());
  if (small) ImGui::PopFont();
}

// Exact match on the name as given; the caller trims a typed target before asking.
bool has_channel(const Dataset& ds, const std::string& name) {
  return exact_channel_index(ds, name).has_value();
}

// One candidate row; true when the user asked to remove it.
bool candidate_row(const Dataset& ds, AliasCandidate& c, bool& changed) {
  const bool remove = ImGui::Button("×");
  ImGui::SameLine();
  // ImGui takes the id from the "###channel" part alone, so the button keeps its identity when the
  // picked channel changes the visible label.
  const std::string label =
      (c.channel.empty() ? txt("(choisir un canal…)", "(pick a channel…)") : c.channel) +
      "###channel";
  // OpenPopup and BeginPopup must run at the same level of the id stack, or the popup would not be
  // found. The caller pushes the candidate's index, so each row has a popup of its own.
  if (ImGui::Button(label.c_str())) ImGui::OpenPopup("alias_picker");
  if (ImGui::BeginPopup("alias_picker")) {
    alias_channel_picker(ds, c.channel, changed);
    ImGui::EndPopup();
  }
  // A row with no channel picked yet is not marked as missing; only a chosen name that this
  // dataset lacks is.
  if (!c.channel.empty() && !has_channel(ds, c.channel)) {
    ImGui::SameLine();
    small_text(txt("(absent)", "(missing)"));
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(txt("pente", "slope").c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  // The |= form always runs the call on its right, so the field is drawn even when changed is
  // already true; a short-circuiting || would hide it for that frame.
  changed |= drag_double("##scale", c.scale, 0.001);
  ImGui::SameLine();
  ImGui::TextUnformatted("offset");
  ImGui::SameLine();
  ImGui::SetNextItemWidth(80.0f);
  changed |= drag_double("##offset", c.offset, 0.01);
  return remove;
}

}  // namespace

// Edits the aliases in place while drawing, and returns true in a frame where a field, a picked
// channel or a removal changed them. Without a dataset there is nothing to check names against, so
// the list is neither shown nor touched.
bool aliases_dialog(const Dataset* ds, std::vector<AliasConfig>& aliases) {
  if (!ds) {
    ImGui::TextUnformatted(txt("Ouvrez d'abord un fichier.", "Open a file first.").c_str());
    return false;
  }
  bool changed = false;
  ImGui::PushTextWrapPos(0.0f);
  small_text(
      txt("Si le canal cible n'existe pas dans le fichier, le premier équivalent présent est "
          "copié sous ce nom (valeur = pente × source + offset). gps_lat/gps_lng alimentent "
          "la carte GPS, acc_y/acc_x le diagramme G-G.",
          "If the target channel is missing from the file, the first matching equivalent is "
          "copied under that name (value = slope × source + offset). gps_lat/gps_lng feed "
          "the GPS map, acc_y/acc_x the G-G diagram."));
  ImGui::PopTextWrapPos();
  ImGui::Separator();

  const ImVec4 accent = im_vec4(theme_colors().accent);
  // Removal waits until the loop is over: erasing here would shift the following entries and leave
  // the reference to the current one dangling while its candidates are still being drawn.
  std::optional<std::size_t> remove_entry;
  for (std::size_t e = 0; e < aliases.size(); ++e) {
    AliasConfig& entry = aliases[e];
    ImGui::PushID(static_cast<int>(e));
    if (ImGui::Button("×")) remove_entry = e;
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", txt("Retirer l'entrée", "Remove entry").c_str());
    ImGui::SameLine();
    changed |= input_text_string("##target", "", entry.target, 130.0f);
    // The lookup uses a trimmed copy, so " gps_lat " resolves like "gps_lat" while the text field
    // keeps what was typed.
    const std::string target = std::string(trim_unicode(entry.target));
    if (!target.empty()) {
      ImGui::SameLine();
      if (has_channel(*ds, target))
        small_text(txt("✔ résolu", "✔ resolved"), &accent);
      else
        small_text(txt("— non résolu", "— unresolved"));
    }

    // The candidates get an id level of their own under the entry, so that the remove button of
    // candidate 0 and the one of the entry do not share an id.
    char block_id[48];
    std::snprintf(block_id, sizeof block_id, "alias_cands%zu", e);
    ImGui::Indent();
    ImGui::PushID(block_id);
    std::optional<std::size_t> remove_candidate;
    for (std::size_t k = 0; k < entry.candidates.size(); ++k) {
      ImGui::PushID(static_cast<int>(k));
      if (candidate_row(*ds, entry.candidates[k], changed)) remove_candidate = k;
      ImGui::PopID();
    }
    if (ImGui::Button(txt("＋ canal équivalent", "＋ equivalent channel").c_str()))
      entry.candidates.push_back(AliasCandidate{});
    ImGui::PopID();
    ImGui::Unindent();
    // Runs after the candidate loop for the same reason as for entries. At most one candidate is
    // remembered per entry and frame, so the stored index is still valid here.
    if (remove_candidate) {
      entry.candidates.erase(entry.candidates.begin() +
                             static_cast<std::ptrdiff_t>(*remove_candidate));
      changed = true;
    }
    ImGui::Separator();
    ImGui::PopID();
  }
  if (remove_entry) {
    aliases.erase(aliases.begin() + static_cast<std::ptrdiff_t>(*remove_entry));
    changed = true;
  }
  // Appending may reallocate the vector, so it comes after the loop that holds references into it.
  // The new entry is blank and does not count as a change; typing its target does.
  if (ImGui::Button(txt("＋ Ajouter une entrée", "＋ Add an entry").c_str()))
    aliases.push_back(AliasConfig{});
  return changed;
}

}  // namespace tv
