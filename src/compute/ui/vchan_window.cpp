/*
 * Draws two ImGui windows, the virtual channel list with its edit form and the searchable function
 * reference. The dataset is only read: a deletion or a submitted form comes back to the caller as
 * a VirtualChannelChange, which stays empty in frames without one. Form text, search text and open
 * flags live in the caller's state objects and carry over between frames. The windows are linked
 * by the reference's open flag, which a button in the first sets and the second checks before
 * drawing.
 */
#include "compute/ui/vchan_window.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <optional>
#include <string>

#include "base/lang.h"
#include "compute/function_reference.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"

namespace tv {

namespace {

// ---- virtual channels window ------------------------------------------------------------------

struct RowRequests {
  // Indices into the dataset's channels, noted while the rows are drawn and acted on after the
  // loop.
  std::optional<std::size_t> edit;
  std::optional<std::size_t> remove;
};

// Applies to the item drawn last, so it must directly follow its button. The "%s" keeps a percent
// sign in the text from being read as a format.
void hover_text(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(text).c_str());
}

// The channel must have a formula, since it is dereferenced below; the list skips those without
// one.
void virtual_channel_row_ui(const Channel& ch, std::size_t index, RowRequests& req) {
  // The ID scope tells apart the buttons of different rows, which carry the same labels.
  ImGui::PushID(ch.name.c_str());  // names are unique in a dataset
  if (ImGui::Button(ui_text("🗑").c_str())) req.remove = index;
  hover_text(tr("Supprimer", "Delete"));
  ImGui::SameLine();
  if (ImGui::Button(ui_text("✏").c_str())) req.edit = index;
  hover_text(tr("Modifier", "Edit"));
  ImGui::SameLine();
  std::string label = "ƒ " + ch.name;
  if (ch.cal && !ch.cal->unit.empty()) label += " [" + ch.cal->unit + "]";
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ui_text(label).c_str());
  ImGui::SameLine();
  ImGui::TextUnformatted(ui_text("= " + *ch.formula).c_str());
  ImGui::PopID();
}

void virtual_channel_form_ui(VirtualChannelEditor& editor) {
  // EndTable may be called only when BeginTable returned true, hence the early return.
  if (!ImGui::BeginTable("##vchan_form", 2, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("##field", ImGuiTableColumnFlags_WidthStretch);
  // Starts a row, writes the label and leaves the cursor in the second column, where the next
  // widget lands.
  auto label = [](const char* text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(ui_text(text).c_str());
    ImGui::TableNextColumn();
  };
  label(tr("Nom", "Name"));
  input_text_string("##vchan_name", "", editor.name, -1.0f);
  label(tr("Unité", "Unit"));
  input_text_string("##vchan_unit", "", editor.unit, 80.0f);
  label(tr("Formule", "Formula"));
  ImFont* mono = text_font(TextStyle::Monospace);
  // The push and the pop below test the same pointer, so the font stack stays balanced when there
  // is no monospace font.
  if (mono) ImGui::PushFont(mono);
  // Two text lines high plus the frame padding; the line height is measured while the font pushed
  // above is active.
  ImGui::InputTextMultiline(
      "##vchan_formula", &editor.formula,
      ImVec2(-1.0f, ImGui::GetTextLineHeight() * 2 + ImGui::GetStyle().FramePadding.y * 2));
  if (mono) ImGui::PopFont();
  ImGui::EndTable();
}

// The main button hands the form to virtual_channel_submission on a click and returns its result.
// A second button, which resets the form, appears while a channel is being edited.
VirtualChannelChange virtual_channel_editor_ui(VirtualChannelEditor& editor, const Dataset& ds) {
  VirtualChannelChange change;
  const char* main = editor.editing ? tr("Mettre à jour", "Update") : tr("➕  Ajouter", "➕  Add");
  if (ImGui::Button(ui_text(main).c_str())) change = virtual_channel_submission(editor, ds);
  if (editor.editing) {
    ImGui::SameLine();
    if (ImGui::Button(ui_text(tr("Nouveau", "New")).c_str())) reset_virtual_channel_form(editor);
  }
  return change;
}

// Sets the flag and draws nothing else; the window appears through show_function_reference_window,
// which the caller has to call as well.
void function_reference_button_ui(FunctionReferenceState& reference) {
  if (ImGui::Button(
          ui_text(tr("📖  Référence complète des fonctions…", "📖  Full function reference…"))
              .c_str()))
    reference.open = true;
}

VirtualChannelChange virtual_channel_list_ui(VirtualChannelEditor& editor,
                                             FunctionReferenceState& reference, const Dataset& ds) {
  RowRequests req;
  bool any = false;
  for (std::size_t i = 0; i < ds.channels.size(); ++i) {
    if (!ds.channels[i].formula) continue;
    any = true;
    virtual_channel_row_ui(ds.channels[i], i, req);
  }
  if (!any)
    ImGui::TextUnformatted(
        ui_text(tr("Aucun canal virtuel pour l'instant.", "No virtual channel yet.")).c_str());

  // The rows' requests, after the list.
  VirtualChannelChange change;
  // Done before the form is drawn, so the copied channel is already in its fields in this frame.
  if (req.edit) copy_virtual_channel_for_edit(editor, ds, *req.edit);
  if (req.remove) change = virtual_channel_deletion(editor, ds, *req.remove);

  ImGui::Separator();
  virtual_channel_form_ui(editor);
  // The message has one line of its own, there with or without a message, so that the buttons
  // below never move under the pointer; a longer message ends in "…" and shows whole on hover.
  if (editor.message) {
    const std::string text = ui_text(*editor.message);
    // The shortened text also serves as the test for the tooltip: it is offered only when it
    // differs from the full message.
    const std::string shown = fit_text_width(text, ImGui::GetContentRegionAvail().x);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(226, 93, 93, 255));
    ImGui::TextUnformatted(shown.c_str());
    ImGui::PopStyleColor();
    if (shown != text && ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
      ImGui::TextUnformatted(text.c_str());
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  } else {
    ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
  }
  // Assigned only when there is a submission, otherwise an empty result would wipe out a deletion
  // requested by a row.
  if (VirtualChannelChange c = virtual_channel_editor_ui(editor, ds)) change = c;
  function_reference_button_ui(reference);
  ImGui::PushTextWrapPos(0.0f);
  dim_text(tr("Canaux : nom exact, ou [nom] si espaces/symboles. Constantes : pi, e, g, time.",
              "Channels: exact name, or [name] if it has spaces/symbols. Constants: pi, e, g, "
              "time."));
  ImGui::PopTextWrapPos();
  return change;
}

// ---- function reference window ----------------------------------------------------------------

void function_reference_search_ui(FunctionReferenceState& state) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ui_text("🔎").c_str());
  ImGui::SameLine();
  const std::string clear = ui_text("✖");
  // The field is drawn before the clear button, so the button's room is worked out first: its
  // text, padding on both sides and the gap before it. With an empty search nothing is reserved.
  const float clear_w = state.search.empty() ? 0.0f
                                             : ImGui::CalcTextSize(clear.c_str()).x +
                                                   ImGui::GetStyle().FramePadding.x * 2 +
                                                   ImGui::GetStyle().ItemSpacing.x;
  input_text_string("##reference_search",
                    tr("Rechercher (nom, mot-clé)…", "Search (name, keyword)…"), state.search,
                    -clear_w - 1.0f);
  if (!state.search.empty()) {
    ImGui::SameLine();
    if (ImGui::Button(clear.c_str())) state.search.clear();
  }
}

void function_reference_ui(std::string_view query) {
  bool shown = false;
  for (const ReferenceSection& section : function_reference_sections()) {
    // The heading waits for the section's first matching entry, so a section without matches
    // leaves no title behind.
    bool title = false;
    for (const ReferenceEntry& e : section.entries) {
      if (!reference_entry_matches(e, query)) continue;
      if (!title) {
        ImGui::Dummy(ImVec2(0, 8));
        ImFont* heading = ui_font(14.0f);
        if (heading) ImGui::PushFont(heading);
        ImGui::TextUnformatted(ui_text(tr(section.title_fr, section.title_en)).c_str());
        if (heading) ImGui::PopFont();
        title = shown = true;
      }
      ImFont* mono = text_font(TextStyle::Monospace);
      if (mono) ImGui::PushFont(mono);
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(109, 168, 242, 255));
      ImGui::TextUnformatted(ui_text(e.syntax).c_str());
      ImGui::PopStyleColor();
      if (mono) ImGui::PopFont();
      ImGui::TextUnformatted(ui_text(tr(e.fr, e.en)).c_str());
      // An empty example adds no line; the pointer itself must not be null, as it is dereferenced.
      if (*e.example) ImGui::TextUnformatted(ui_text(std::string("→ ") + e.example).c_str());
      ImGui::Dummy(ImVec2(0, 6));
    }
  }
  if (!shown) ImGui::TextUnformatted(ui_text(tr("Aucun résultat.", "No results.")).c_str());
}

void function_reference_body_ui(FunctionReferenceState& state) {
  function_reference_search_ui(state);
  ImGui::Separator();
  // Prepared once per frame and then compared with all entries.
  const std::string query = reference_query(state.search);
  // A size of 0, 0 takes the space left, so the entries scroll while the search field stays put.
  // EndChild is due whatever BeginChild returns.
  if (ImGui::BeginChild("##reference_entries", ImVec2(0, 0), false)) {
    ImGui::PushTextWrapPos(0.0f);
    function_reference_ui(query);
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
}

}  // namespace

void show_function_reference_window(FunctionReferenceState& state) {
  if (!state.open) return;
  // The first size, unless the caller placed the window already.
  if (!(ImGui::GetCurrentContext()->NextWindowData.Flags & ImGuiNextWindowDataFlags_HasSize))
    ImGui::SetNextWindowSize(ImVec2(kFunctionReferenceSize[0], kFunctionReferenceSize[1]),
                             ImGuiCond_FirstUseEver);
  const std::string title = ui_text(tr("📖  Canaux virtuels — référence des fonctions",
                                       "📖  Virtual channels — function reference")) +
                            kFunctionReferenceWindow;
  // Closing the window clears state.open, so the next call returns at once. The body is skipped
  // while the window is collapsed, but End must still be called.
  if (ImGui::Begin(title.c_str(), &state.open)) function_reference_body_ui(state);
  ImGui::End();
}

VirtualChannelChange show_virtual_channels_window(VirtualChannelEditor& editor,
                                                  FunctionReferenceState& reference,
                                                  const Dataset& ds) {
  if (!editor.open) return {};
  // A width the user may change and a height that follows the content (rows come and go).
  const ImGuiWindow* shown = ImGui::FindWindowByName(kVirtualChannelsWindow);
  // The condition has to be Always for the height to follow the rows: a height of 0 asks ImGui to
  // fit the content, and passing the current width back preserves the user's resizing.
  ImGui::SetNextWindowSize(ImVec2(shown ? shown->Size.x : 460.0f, 0.0f), ImGuiCond_Always);
  const std::string title =
      ui_text(tr("🧮  Canaux virtuels", "🧮  Virtual channels")) + kVirtualChannelsWindow;
  VirtualChannelChange change;
  if (ImGui::Begin(title.c_str(), &editor.open))
    change = virtual_channel_list_ui(editor, reference, ds);
  ImGui::End();
  return change;
}

}  // namespace tv
