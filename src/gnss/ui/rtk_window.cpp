/*
 * Draws the GPS alignment window and hands finished channels to the caller. Each frame it prepares
 * the session if the dataset's source changed, polls the background jobs, then draws the session
 * fields, the base search, the table of bases, the settings and the download button. Everything
 * that lasts between frames is in RtkWindowState, which the widgets edit in place, apart from the
 * content height, kept in ImGui's own window storage. Closing the window abandons its jobs.
 */
#include "gnss/ui/rtk_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/lang.h"
#include "editors/small_editors.h"
#include "editors/window_title.h"
#include "platform/colour.h"
#include "platform/fonts.h"
#include "platform/theme.h"

namespace tv {

namespace {

const ImVec4 kLightRed(1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f);

// Refers to the last item submitted, so it has to be called directly after the widget it explains.
void hover_text(const char* text) {
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(text).c_str());
}

// Scope guard for the small font. The pointer is fetched once and tested in both places, so the
// push and the pop stay balanced even when there is no such font.
struct SmallFont {
  ImFont* font = text_font(TextStyle::Small);
  SmallFont() {
    if (font) ImGui::PushFont(font);
  }
  ~SmallFont() {
    if (font) ImGui::PopFont();
  }
};

void coloured_text(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextUnformatted(ui_text(text).c_str());
  ImGui::PopStyleColor();
}
void small_red_text(const std::string& text) {
  SmallFont small;
  coloured_text(kLightRed, text);
}
void small_text(const std::string& text) {
  SmallFont small;
  ImGui::TextUnformatted(ui_text(text).c_str());
}
// The theme's emphasised text colour.
ImVec4 strong_colour() { return im_vec4(rgb_hex(strong_text_colour())); }
void strong_text(const std::string& text) { coloured_text(strong_colour(), text); }

// A turning arc the height of a line: a job is running.
void spinner() {
  // The cursor position is read before Dummy reserves the space and moves it on. The angle grows
  // by 6 rad per second, a turn in about 1.05 s, and the arc spans 4.5 rad, roughly 258°. The
  // modulo is taken in double, before the narrowing to float, so the motion stays smooth after a
  // long run.
  const float h = ImGui::GetFrameHeight();
  const float r = ImGui::GetTextLineHeight() * 0.4f;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(2.0f * r + 4.0f, h));
  const ImVec2 c(p.x + r + 2.0f, p.y + h * 0.5f);
  const float a = static_cast<float>(std::fmod(ImGui::GetTime() * 6.0, 2.0 * M_PI));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PathArcTo(c, r, a, a + 4.5f, 20);
  dl->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2.0f);
}

// Measures the text after ui_text, as that is the form that gets drawn.
float text_width(const char* text) { return ImGui::CalcTextSize(ui_text(text).c_str()).x; }

// Leaves the cursor in the second column, so the caller's next widget becomes the row's field.
void row_label(const char* text) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ui_text(text).c_str());
  ImGui::TableNextColumn();
}

// A combo box on a channel name: every channel in dataset order, "—" for none.
void channel_combo(const char* id, std::string& field, const Dataset& ds, bool with_none,
                   float width) {
  ImGui::SetNextItemWidth(width);
  const std::string preview = ui_text(field.empty() ? std::string("—") : field);
  // EndCombo may be called only when BeginCombo returned true, hence the early return.
  if (!ImGui::BeginCombo(id, preview.c_str())) return;
  if (with_none && ImGui::Selectable(ui_text("—").c_str(), field.empty())) field.clear();
  for (std::size_t i = 0; i < ds.channels.size(); ++i) {
    const std::string& name = ds.channels[i].name;
    // ImGui derives an item's identity from its label; the index keeps two channels of the same
    // name apart.
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::Selectable(ui_text(name).c_str(), name == field)) field = name;
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

const char* time_source_note(TimeSource t) {
  switch (t) {
    case TimeSource::FileClock:
      return tr("Heure lue dans le fichier (horloge calée GPS).",
                "Time read from the file (GPS-set clock).");
    case TimeSource::OffloadTime:
      return tr("⚠ Heure de déchargement PDS (postérieure à la session) — à corriger.",
                "⚠ PDS offload time (after the session) — please adjust.");
    // Leaves the switch for the note after it, which also covers a value outside the enumeration.
    case TimeSource::Unknown:
      break;
  }
  return tr("⚠ Heure inconnue : saisir le début d'enregistrement (UTC).",
            "⚠ Unknown time: enter the recording start (UTC).");
}

// Edits the session fields in s directly. lat and lon were worked out by the caller before this
// call, so a channel picked here shows its position from the next frame on.
void session_grid(RtkWindowState& s, const Dataset& ds, const std::optional<double>& lat,
                  const std::optional<double>& lon) {
  // The labels keep their width; the fields take the rest of the window's width.
  if (!ImGui::BeginTable("##rtk_session", 2, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn("##field", ImGuiTableColumnFlags_WidthStretch);
  // A label would narrow its fitted column to nothing if it wrapped: only the notes wrap.
  ImGui::PushTextWrapPos(-1.0f);
  row_label(tr("Début (UTC)", "Start (UTC)"));
  input_text_string("##rtk_date", "AAAA-MM-JJ", s.date_text, 90.0f);
  ImGui::SameLine();
  input_text_string("##rtk_time", "HH:MM:SS", s.time_text, 70.0f);
  const char* offset = tr("décalage h :", "offset h:");
  // Asks for room for the label, the gap and the 60 wide field together, so that the field is not
  // parted from its label by a line break.
  same_line_if_fits(text_width(offset) + ImGui::GetStyle().ItemSpacing.x + 60.0f);
  ImGui::TextUnformatted(ui_text(offset).c_str());
  hover_text(
      tr("Si l'horodatage du fichier est en heure locale, indiquer le décalage par rapport à l'UTC "
         "(ex. 2 pour la France en été).",
         "If the file timestamps are local time, set the offset from UTC (e.g. 2 for France in "
         "summer)."));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(60.0f);
  drag_double("##rtk_offset", s.utc_offset_h, 0.25, -14.0, 14.0);

  // A row with an empty first cell puts the note under the date and time fields.
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::TableNextColumn();
  // Overrides the no-wrap setting for this note alone; the pop restores it for the rows below.
  ImGui::PushTextWrapPos(0.0f);
  small_dim_text(time_source_note(s.time_source));
  ImGui::PopTextWrapPos();

  row_label("Position");
  if (lat && lon)
    ImGui::TextUnformatted(ui_text(fmt::format("{:.5f}°, {:.5f}°", *lat, *lon)).c_str());
  else
    coloured_text(kLightRed, tr("canaux GPS introuvables", "GPS channels not found"));

  row_label(tr("Canaux lat / long / alt", "Lat / long / alt channels"));
  // Three boxes of up to 140 points that share the width the column has.
  const float gap = ImGui::GetStyle().ItemSpacing.x;
  // With 300 available and a gap of 8 each box is (300 − 16) / 3, about 94.7 wide. Under 40 the
  // boxes stop shrinking.
  const float box = std::clamp((ImGui::GetContentRegionAvail().x - 2.0f * gap) / 3.0f, 40.0f, 140.0f);
  channel_combo("##rtk_lat", s.lat_channel, ds, false, box);
  ImGui::SameLine();
  channel_combo("##rtk_lon", s.lon_channel, ds, false, box);
  ImGui::SameLine();
  // Altitude is the one channel that may be none; an empty name stands for that.
  channel_combo("##rtk_alt", s.alt_channel, ds, true, box);
  ImGui::PopTextWrapPos();
  ImGui::EndTable();
}

void bases_grid(RtkWindowState& s) {
  if (s.bases.empty()) return;
  // The five columns are the radio button and the four headed ones.
  if (!ImGui::BeginTable("##rtk_bases", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit))
    return;
  ImGui::PushTextWrapPos(-1.0f);  // the columns fit their texts
  ImGui::TableNextRow();
  // The heading over the radio buttons is left empty.
  ImGui::TableNextColumn();
  for (const char* h : {tr("Réseau", "Network"), "ID", "Distance", tr("Infos", "Info")}) {
    ImGui::TableNextColumn();
    SmallFont small;
    strong_text(h);
  }
  for (std::size_t i = 0; i < s.bases.size(); ++i) {
    const BaseStation& b = s.bases[i];
    // The radio buttons all carry the label ##pick, so the row index is what makes each one
    // distinct.
    ImGui::PushID(static_cast<int>(i));
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Only a base with an archive can be chosen; the others show a dash. The choice is stored as
    // an index into s.bases, so it is meaningful only for the list it was made from.
    if (b.has_archive) {
      if (ImGui::RadioButton("##pick", s.selected_base == i)) s.selected_base = i;
    } else {
      ImGui::TextUnformatted(ui_text("—").c_str());
    }
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(network_display_name(b.network));
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(ui_text(b.id).c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(fmt::format("{:.1f} km", b.distance_km).c_str());
    ImGui::TableNextColumn();
    small_text(b.info);
    ImGui::PopID();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndTable();
}

// Expects a correction that has been applied, since it announces the channels as created; the
// caller checks this.
void summary(const BaseCorrection& c) {
  ImGui::Separator();
  const auto [first, second] = rtk_summary_lines(c);
  strong_text(first);
  ImGui::TextUnformatted(ui_text(second).c_str());
  for (const std::string& n : c.notes) small_dim_text(n);
  small_text(tr(
      "Canaux créés : gps_rtk_lat, gps_rtk_lng (+ alt, de, dn). Sélectionnables dans la carte via "
      "⚙.",
      "Channels created: gps_rtk_lat, gps_rtk_lng (+ alt, de, dn). Selectable in the map via ⚙."));
}

// The window's content from top to bottom; the apply step runs after the status line.
std::optional<std::vector<DerivedChannel>> window_body(RtkWindowState& s, const RtkFrame& frame,
                                                       const Dataset& ds) {
  small_dim_text(
      tr("Corrige la trace GPS avec l'erreur mesurée au même moment par une station de base fixe "
         "proche "
         "(réseaux publics gratuits). Supprime la dérive lente et le biais commun — gain "
         "sub-métrique, "
         "pas du RTK centimétrique (le fichier ne contient pas d'observations brutes).",
         "Corrects the GPS track with the error measured at the same time by a nearby fixed base "
         "station "
         "(free public networks). Removes slow drift and common bias — sub-metre gain, not "
         "cm-level RTK "
         "(the file has no raw observations)."));
  ImGui::Separator();
  strong_text("Session");

  // Both are read before the grid, with the channel names as they stood at the start of the frame,
  // and the search below uses the same pair.
  const std::optional<double> lat = reference_coordinate(ds, s.lat_channel);
  const std::optional<double> lon = reference_coordinate(ds, s.lon_channel);
  session_grid(s, ds, lat, lon);
  // Read after the grid: the fields may have been edited in this frame.
  const std::optional<double> session =
      parse_session_start(s.date_text, s.time_text, s.utc_offset_h);

  ImGui::Separator();
  // No search without a position, nor while another one is running.
  ImGui::BeginDisabled(!(lat && lon) || s.catalogue_job.has_value());
  const bool search =
      ImGui::Button(ui_text(tr("🔍 Rechercher les bases proches", "🔍 Find nearby bases")).c_str());
  ImGui::EndDisabled();
  // The conditions are repeated here so that the coordinates are surely present when dereferenced
  // and a running job is not replaced.
  if (search && lat && lon && !s.catalogue_job) start_rtk_search(s, frame, *lat, *lon);
  // Tested again after the possible start, so a job set by that call shows its spinner in the same
  // frame.
  if (s.catalogue_job) {
    ImGui::SameLine();
    spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted(ui_text(tr("Interrogation des réseaux…", "Querying networks…")).c_str());
  }

  bases_grid(s);
  for (const std::string& n : s.catalogue_notes) small_dim_text(n);

  ImGui::Separator();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(ui_text(tr("Lissage de l'erreur (s)", "Error smoothing (s)")).c_str());
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::clamp(ImGui::GetContentRegionAvail().x, 60.0f, 160.0f));
  // SliderScalar takes its limits by address, hence the named constants. AlwaysClamp applies them
  // to a value typed in by keyboard too.
  const double lo = 30.0, hi = 600.0;
  ImGui::SliderScalar("##rtk_smoothing", ImGuiDataType_Double, &s.smoothing_s, &lo, &hi, "%.0f",
                      ImGuiSliderFlags_AlwaysClamp);
  const char* absolute = tr("correction absolue", "absolute correction");
  // The width of a checkbox: its square, as high as a frame, the inner gap and the label.
  same_line_if_fits(ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x +
                    text_width(absolute));
  ImGui::Checkbox(ui_text(absolute).c_str(), &s.use_official);
  hover_text(
      tr("Utiliser les coordonnées officielles de la base (corrige aussi le biais absolu). Décoché "
         ": seule la "
         "dérive est corrigée.",
         "Use the base's official coordinates (also fixes the absolute bias). Unchecked: only the "
         "drift is "
         "corrected."));

  // Evaluated after the widgets above, so edits made in this frame already count.
  const bool can_align = can_start_alignment(s, ds, session);
  ImGui::BeginDisabled(!can_align);
  const bool align =
      ImGui::Button(ui_text(tr("⬇ Télécharger et recaler", "⬇ Download and align")).c_str());
  ImGui::EndDisabled();
  // Dereferences session, so can_start_alignment has to answer false when there is none.
  if (align && can_align) start_rtk_alignment(s, frame, ds, *session);
  if (s.worker_job) {
    ImGui::SameLine();
    spinner();
  }
  if (!session) {
    ImGui::SameLine();
    small_red_text(tr("Date/heure de session invalide.", "Invalid session date/time."));
  }

  // Shows the last four log lines at most: of 10 lines, numbers 6 to 9. Taking the smaller count
  // first keeps the unsigned subtraction from wrapping on a short log.
  const std::size_t shown = std::min<std::size_t>(s.log.size(), 4);
  for (std::size_t i = s.log.size() - shown; i < s.log.size(); ++i) small_dim_text(s.log[i]);
  if (s.status) small_red_text(*s.status);

  // Runs on every frame in which the content is drawn. The summary is tested afterwards, so a
  // correction that becomes applied in this call can be summarised at once.
  auto channels = apply_held_correction(s, ds);
  if (s.correction && s.applied) summary(*s.correction);
  return channels;
}

}  // namespace

// The title doubles as the window's ImGui identity, so the lookup by name and Begin must both use
// this same string.
std::string rtk_window_title() {
  return ui_text(tr("📡 Recalage GPS (DGNSS)", "📡 GPS alignment (DGNSS)"));
}

// To be called once per frame between ImGui's NewFrame and Render. A closed window returns at
// once, without polling any job.
std::optional<std::vector<DerivedChannel>> show_rtk_window(RtkWindowState& state,
                                                           const RtkFrame& frame,
                                                           const Dataset& ds) {
  if (!state.open) return std::nullopt;
  // Comes before the polling and drawing, so that both work on the session of the current dataset.
  if (state.session_source != ds.source) setup_rtk_session(state, ds);
  poll_rtk_jobs(state, frame);

  const std::string title = rtk_window_title();
  // 560 wide at first, as wide as the user makes it later; as high as the content, which
  // grows with the table of bases and the summary.
  // The height is the one its content took in the last frame, measured here: the toolkit's own
  // fit leaves out part of the session table, and the lines under it (the searching line, the
  // log) went past the window's bottom edge. A window that would then run off the screen moves
  // up, and scrolls when it is higher than the screen.
  ImGuiWindow* w = ImGui::FindWindowByName(title.c_str());
  const ImGuiID height_key = ImHashStr("##content_height");
  // Zero until a first frame has been measured. A height of 0 passed to SetNextWindowSize makes
  // ImGui fit that axis itself.
  const float content_h = w ? w->StateStorage.GetFloat(height_key, 0.0f) : 0.0f;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float screen_h = std::max(vp->WorkSize.y, 1.0f);
  const float height = content_h > 0.0f ? std::min(content_h, screen_h) : 0.0f;
  // The condition Always sets both axes each frame, so the present width is passed back to keep
  // what the user dragged it to.
  ImGui::SetNextWindowSize(ImVec2(w ? w->Size.x : 560.0f, height), ImGuiCond_Always);
  const float bottom = vp->WorkPos.y + screen_h;
  // For a work area ending at 1080, a window at y = 600 with height 700 moves up to 380. The max
  // keeps its top edge inside the work area when it is as high as the screen.
  if (w && w->WasActive && height > 0.0f && w->Pos.y + height > bottom)
    ImGui::SetNextWindowPos(ImVec2(w->Pos.x, std::max(vp->WorkPos.y, bottom - height)),
                            ImGuiCond_Always);
  std::optional<std::vector<DerivedChannel>> out;
  // Begin returns false for a collapsed window: the body is skipped and the stored height stays as
  // it was.
  if (ImGui::Begin(title.c_str(), &state.open)) {
    // Every text wraps at the window's right edge (or its column's).
    ImGui::PushTextWrapPos(0.0f);
    out = window_body(state, frame, ds);
    ImGui::PopTextWrapPos();
    ImGuiWindow* self = ImGui::GetCurrentWindow();
    // CursorMaxPos is a screen position that moves with scrolling, so the scroll is added and the
    // window's top subtracted. A maximum of 650, scroll 50, top 100 and padding 8 give 608.
    self->StateStorage.SetFloat(height_key, self->DC.CursorMaxPos.y + self->Scroll.y - self->Pos.y +
                                                ImGui::GetStyle().WindowPadding.y);
  }
  // End is owed for every Begin, whatever Begin returned.
  ImGui::End();
  // Closed: what runs for it is not wanted any more.
  if (!state.open) abandon_rtk_jobs(state);
  // Channels produced in the very frame in which the window was closed are still returned.
  return out;
}

}  // namespace tv
