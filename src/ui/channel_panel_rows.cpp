// The rows, toolbar and requests of the channel panel that need no application object (this
// file sees the toolkit theme's colour type, which the shell's records spell differently).
#include "ui/channel_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "base/lang.h"
#include "base/utf.h"
#include "compute/vchan.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"
#include "platform/plot_theme.h"
#include "platform/theme.h"

namespace tv {

// Returns an index only in the frame where the payload is released, since AcceptDragDropPayload
// gives null while it merely hovers. The index is not checked against a dataset here; that is up
// to the caller.
std::optional<std::size_t> accept_channel_drop() {
  std::optional<std::size_t> out;
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(kChannelPayloadType)) {
      // The size must be that of the std::uint64_t which channel_rows puts in the payload. The
      // bytes are copied out with memcpy because the payload buffer is untyped.
      if (p->DataSize == static_cast<int>(sizeof(std::uint64_t))) {
        std::uint64_t index = 0;
        std::memcpy(&index, p->Data, sizeof index);
        out = static_cast<std::size_t>(index);
      }
    }
    ImGui::EndDragDropTarget();
  }
  return out;
}

std::string channel_rate_text(double hz) {
  // Written as a negated comparison so that NaN is refused along with zero and negative rates;
  // infinity is refused separately. The empty text makes the row leave its rate box blank.
  if (!(hz > 0.0) || !std::isfinite(hz)) return {};
  if (hz >= 1.0) return fmt::format("{:.0f} Hz", hz);
  return fmt::format("{:.2f} Hz", hz);
}

// The formula test comes first, so a channel that has a formula and is also virtual shows "ƒ".
const char* channel_kind_glyph(const Channel& channel) {
  if (channel.formula) return "ƒ";
  if (channel.is_virtual) return "🧮";
  return "📈";
}

void channel_panel_toolbar(bool& sort_az, std::string& search) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const std::string az = ui_text("A→Z");
  const std::string clear = ui_text("×");
  // The widths are computed the way ImGui sizes a button, text plus padding on both sides, because
  // the search field is drawn first and must leave room for buttons that do not exist yet.
  const float az_w = ImGui::CalcTextSize(az.c_str()).x + 2 * style.FramePadding.x;
  const float clear_w = ImGui::CalcTextSize(clear.c_str()).x + 2 * style.FramePadding.x;
  // Laid out from the right edge: the toggle at the end, the clear button before it, and the
  // search field taking what is left.
  float right = az_w;
  if (!search.empty()) right += clear_w + style.ItemSpacing.x;
  // With 200 available, a toggle of 40, no clear button and a spacing of 8, the field gets 200 −
  // 40 − 8 = 152. It does not shrink below 24, even if the buttons then run past the edge.
  const float field_w =
      std::max(24.0f, ImGui::GetContentRegionAvail().x - right - style.ItemSpacing.x);
  input_text_string("##channel_search", tr("Rechercher…", "Search…"), search, field_w);
  if (!search.empty()) {
    ImGui::SameLine();
    if (ImGui::Button((clear + "##clear_search").c_str())) search.clear();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ui_text(tr("Effacer", "Clear")).c_str());
  }
  ImGui::SameLine();
  // A selectable button: framed while selected.
  if (!sort_az) ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_Button,
                        sort_az ? ImGui::GetStyleColorVec4(ImGuiCol_Header) : ImVec4(0, 0, 0, 0));
  if (ImGui::Button((az + "##sort_az").c_str())) sort_az = !sort_az;
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  if (!sort_az) ImGui::PopStyleColor();
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", ui_text(tr("Trier par nom (A→Z) / ordre du fichier",
                                       "Sort by name (A→Z) / file order"))
                                .c_str());
}

namespace {

constexpr float kRateBoxWidth = 52.0f;
constexpr Rgba kRateColour{124, 136, 153, 255};

// Draws the name beside the mouse during a drag, in place of ImGui's own preview, which the drag
// source turns off. It takes no input, so it does not get in the way of the drop zone underneath.
void drag_ghost(const Channel& channel, std::size_t index) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // ImGui reports an invalid position when the mouse is unavailable; the ghost is then left out
  // for the frame.
  if (!ImGui::IsMousePosValid(&mouse)) return;
  ImGui::SetNextWindowPos(ImVec2(mouse.x + 12.0f, mouse.y + 4.0f));
  const std::string id = fmt::format("##drag_ghost{}", index);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoDecoration |
                                 ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::GetStyleColorVec4(ImGuiCol_PopupBg));
  if (ImGui::Begin(id.c_str(), nullptr, flags))
    ImGui::TextUnformatted(ui_text(std::string("📈  ") + channel.name).c_str());
  ImGui::End();
  ImGui::PopStyleColor();
}

}  // namespace

// Draws the visible rows and gathers their requests without touching the dataset. If several rows
// ask to open in one frame, the last one wins, while edits add up in order.
ChannelRowResults channel_rows(std::span<const std::size_t> indices, const Dataset& ds,
                               const std::map<std::string, std::string>& glossary,
                               std::uint32_t row_colour, bool touch) {
  ChannelRowResults out;
  const float row_h = ImGui::GetFrameHeight();
  const ImGuiIO& io = ImGui::GetIO();
  ImFont* mono = text_font(TextStyle::Monospace);
  ImGuiListClipper clipper;
  // The clipper is told the height of a row plus spacing and submits only the rows in view. A
  // change to the height of a row has to be made here too, or scrolling and the total length would
  // be off.
  clipper.Begin(static_cast<int>(indices.size()), row_h + ImGui::GetStyle().ItemSpacing.y);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      const std::size_t i = indices[static_cast<std::size_t>(r)];
      if (i >= ds.channels.size()) continue;
      const Channel& ch = ds.channels[i];
      // The id is the channel's index and not the row's position, so an open menu or a drag stays
      // with its channel when the search or the order changes.
      ImGui::PushID(static_cast<int>(i));

      // Rate, in a fixed box, not selectable.
      const ImVec2 p = ImGui::GetCursorScreenPos();
      // The dummy reserves the box and the rate is then painted over it without becoming an item.
      // Names therefore line up whatever the rate, even when it is blank.
      ImGui::Dummy(ImVec2(kRateBoxWidth, row_h));
      const std::string rate = channel_rate_text(estimate_sample_rate(ds, ch));
      if (!rate.empty()) {
        if (mono) ImGui::PushFont(mono);
        ImGui::PushStyleColor(ImGuiCol_Text, im_vec4(kRateColour));
        const ImVec2 size = ImGui::CalcTextSize(rate.c_str());
        ImGui::RenderText(ImVec2(p.x, p.y + (row_h - size.y) * 0.5f), rate.c_str());
        ImGui::PopStyleColor();
        if (mono) ImGui::PopFont();
      }
      ImGui::SameLine();

      // Glyph and name: senses clicks, and drags outside touch mode.
      // A name too long for the panel is cut with "…" (the row keeps its identity) and given
      // whole in the tooltip.
      const std::string label = ui_text(std::string(channel_kind_glyph(ch)) + "  " + ch.name);
      const float avail = ImGui::GetContentRegionAvail().x;
      const std::string shown = fit_text_width(label, avail);
      const bool cut = shown != label;
      const ImVec2 text_at = ImGui::GetCursorScreenPos();
      // For a cut name the selectable draws its text fully transparent, and the shortened text is
      // painted over it afterwards. The whole label still serves as the widget's id, so cutting it
      // at another width does not change the id.
      ImGui::PushStyleColor(ImGuiCol_Text, cut ? 0u : row_colour);
      // A width of 0 lets the selectable fill the row, but it would also grow to fit a label that
      // is too long; a cut row is given the available width instead, at least 1.
      const bool pressed =
          ImGui::Selectable((label + "##name").c_str(), false,
                            ImGuiSelectableFlags_AllowDoubleClick,
                            ImVec2(cut ? std::max(avail, 1.0f) : 0.0f, row_h));
      ImGui::PopStyleColor();
      // Where the selectable puts its own text (top left, as the style aligns it).
      if (cut) ImGui::GetWindowDrawList()->AddText(text_at, row_colour, shown.c_str());
      const bool hovered = ImGui::IsItemHovered();
      if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (hovered) {
        std::string tip = cut ? ui_text(ch.name) : std::string();
        auto g = glossary.find(ch.name);
        // The glossary is looked up by the raw channel name. A description made only of blanks
        // adds nothing, and one that follows a cut name starts on a new line.
        if (g != glossary.end()) {
          const std::string_view d = trim_unicode(g->second);
          if (!d.empty()) tip += (tip.empty() ? "" : "\n") + ui_text(d);
        }
        if (!tip.empty()) ImGui::SetTooltip("%s", tip.c_str());
      }
      if (touch) {
        // A tap opens; a finger that travelled was scrolling.
        const float threshold = io.MouseDragThreshold;
        // ImGui keeps the square of the farthest distance travelled, hence the squared threshold.
        // With a threshold of 6, a finger that moved 5 gives 25 < 36 and opens; one that moved 7
        // gives 49 and does not.
        if (pressed && io.MouseDragMaxDistanceSqr[0] < threshold * threshold) out.open = i;
      } else if (hovered && ImGui::IsMouseDoubleClicked(0)) {
        out.open = i;
      }

      // The context menu and the drag source below both attach to the last item, here the
      // selectable. Another item placed between them and it would take over the menu and the drag.
      if (ImGui::BeginPopupContextItem("row_menu")) {
        channel_row_menu(ch, ds, i, out.edits, out.edit_formula);
        ImGui::EndPopup();
      }

      // Left out in touch mode, where the same gesture scrolls the list.
      if (!touch && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        const std::uint64_t payload = i;
        // ImGui copies the bytes, so a local variable is enough. Its type has to stay the one that
        // accept_channel_drop reads back.
        ImGui::SetDragDropPayload(kChannelPayloadType, &payload, sizeof payload);
        ImGui::EndDragDropSource();
        drag_ghost(ch, i);
      }
      ImGui::PopID();
    }
  }
  // In touch mode a finger drag over the list scrolls it.
  if (touch && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
      ImGui::IsMouseDragging(0))
    ImGui::SetScrollY(ImGui::GetScrollY() - io.MouseDelta.y);
  return out;
}

PlotWindow channel_time_window(const Dataset& ds, std::size_t channel, std::uint64_t id) {
  const Rgba first = theme_colors().palette[0];
  PlotCurve curve = new_plot_curve(ds, channel, CurveColor{first.r, first.g, first.b, first.a});
  // The bounds start inverted, at +infinity and −infinity, so the first finite value sets both.
  // Values NaN, 3, 7 give 3 … 7; with no finite value they stay inverted and the test after the
  // loop falls back to 0 … 1.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : curve_values(curve, ds)) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (!(lo <= hi)) lo = 0.0, hi = 1.0;
  const std::string name = channel < ds.channels.size() ? ds.channels[channel].name : std::string();
  std::vector<PlotCurve> curves;
  // The curve is moved, so its values must have been read for the range before this point.
  curves.push_back(std::move(curve));
  return new_plot_window(id, fmt::format("{} — #{}", name, id), std::move(curves),
                         YLayout::shared_fixed(lo, hi));
}

// Edits are applied in order, so a later one on the same channel and field wins, and the set lists
// each channel once.
std::set<std::size_t> apply_channel_edits(Dataset& ds, std::span<const ChannelEdit> edits) {
  std::set<std::size_t> changed;
  for (const ChannelEdit& e : edits) {
    if (e.channel >= ds.channels.size()) continue;
    Channel& ch = ds.channels[e.channel];
    // The outer optional says whether to change the calibration, the inner one is the new value;
    // an inner nullopt thus clears it.
    if (e.calibration) ch.cal = *e.calibration;
    if (e.filter) ch.filter = *e.filter;
    changed.insert(e.channel);
  }
  // Runs once after all the edits, so that formulas are computed from the final calibrations and
  // filters. With an edit on channel 2 and channel 5 recomputed, the result is {2, 5}.
  for (std::size_t i : compute_virtual_channels(ds)) changed.insert(i);
  return changed;
}

}  // namespace tv
