/*
 * Lists a dataset's channels under a search field and hands back the index of the one clicked.
 * channel_picker collects the names, filter_channel_indices reduces them to an ordered list of
 * dataset indices, and the drawn rows follow that list. The dialog bodies go through name_picker,
 * which turns the index back into a name, because they edit names. The search text outlives the
 * call, while names, rows and labels are rebuilt.
 */
#include "editors/channel_picker.h"

#include <algorithm>
#include <utility>

#include <imgui.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/lang.h"
#include "base/utf.h"
#include "editors/small_editors.h"
#include "platform/fonts.h"

namespace tv {

namespace {

constexpr float kSearchWidth = 180.0f;
constexpr float kListMaxHeight = 320.0f;

// Full Unicode lower case (ß stays, İ becomes i̇, Σ at a word's end becomes ς).
std::string unicode_lower(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  // The root locale makes the result independent of the user's language: "I" becomes "i" on a
  // Turkish system too.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::vector<std::size_t> filter_channel_indices(std::span<const std::string> names,
                                                std::string_view search, bool sort_az) {
  // With names "Speed", "brake" and "RPM", the search " E " becomes "e" and keeps 0 and 1; sorting
  // then gives 1, 0. A blank search keeps the whole list.
  const std::string needle = unicode_lower(trim_unicode(search));
  std::vector<std::string> lower;
  lower.reserve(names.size());
  for (const std::string& n : names) lower.push_back(unicode_lower(n));
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (needle.empty() || lower[i].find(needle) != std::string::npos) out.push_back(i);
  // Names equal in lower case keep their dataset order. The comparison is by UTF-8 byte, so
  // "école" comes after "zebra".
  if (sort_az)
    std::stable_sort(out.begin(), out.end(),
                     [&lower](std::size_t a, std::size_t b) { return lower[a] < lower[b]; });
  return out;
}

std::optional<std::size_t> channel_picker(const Dataset& ds, std::optional<std::size_t> current) {
  std::string& search = context_text(ImGui::GetID("chan_picker_search"));
  input_text_string("##chan_picker_search", tr("Rechercher…", "Search…"), search, kSearchWidth);

  std::vector<std::string> names;
  names.reserve(ds.channels.size());
  for (const auto& c : ds.channels) names.push_back(c.name);
  const std::vector<std::size_t> rows = filter_channel_indices(names, search, true);

  std::vector<std::string> labels;
  labels.reserve(rows.size());
  float width = kSearchWidth;
  // Measures the whole filtered list, not just the visible part, so the width stays put while
  // scrolling. labels[r] belongs to rows[r].
  for (std::size_t i : rows) {
    labels.push_back(ui_text(names[i]));
    width = std::max(width, ImGui::CalcTextSize(labels.back().c_str()).x);
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const float row_h = ImGui::GetTextLineHeightWithSpacing();
  // An empty result still counts as one line, which leaves room for "No channel". With 17 px rows
  // and 8 px padding, 10 rows take 178 px, and 20 would take 348, cut to 320.
  const float content_h =
      std::max<float>(1.0f, static_cast<float>(rows.size())) * row_h + style.WindowPadding.y;
  const float height = std::min(kListMaxHeight, content_h);
  width += style.ScrollbarSize + 2 * style.WindowPadding.x;

  std::optional<std::size_t> picked;
  if (ImGui::BeginChild("##chan_picker_list", ImVec2(width, height), false)) {
    if (rows.empty()) {
      dim_text(tr("Aucun canal", "No channel"));
    } else {
      ImGuiListClipper clipper;
      clipper.Begin(static_cast<int>(rows.size()));
      while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
          const std::size_t i = rows[static_cast<std::size_t>(r)];
          // r is a place in the filtered list, i the dataset index; using i as the identity keeps
          // channels of the same name apart.
          ImGui::PushID(static_cast<int>(i));
          if (ImGui::Selectable(labels[static_cast<std::size_t>(r)].c_str(), current == i))
            picked = i;
          ImGui::PopID();
        }
      }
    }
  }
  ImGui::EndChild();
  // The rows sit in a child area, which does not close the menu by itself.
  if (picked) ImGui::CloseCurrentPopup();
  return picked;
}

std::string channel_label(const Dataset& ds, std::size_t index) {
  if (index >= ds.channels.size()) return {};
  const Channel& c = ds.channels[index];
  if (!c.cal) return c.name;
  const std::string_view unit = trim_unicode(c.cal->unit);
  if (unit.empty()) return c.name;
  std::string out = c.name;
  out += " [";
  out += unit;
  out += ']';
  return out;
}

namespace {
void name_picker(const Dataset& ds, std::string& target, bool& changed) {
  // Picking the channel that is already current sets changed as well.
  if (auto picked = channel_picker(ds, exact_channel_index(ds, target))) {
    target = ds.channels[*picked].name;
    changed = true;
  }
}
}  // namespace

void trigger_channel_picker(const Dataset& ds, std::string& target, bool& changed) {
  name_picker(ds, target, changed);
}
void alias_channel_picker(const Dataset& ds, std::string& target, bool& changed) {
  name_picker(ds, target, changed);
}
void map_channel_picker(const Dataset& ds, std::string& target, bool& changed) {
  name_picker(ds, target, changed);
}

void map_position_channels_menu(std::string& lat_name, std::string& lng_name, const Dataset& ds,
                                bool& changed) {
  small_dim_text(tr("Canaux de position (degrés)", "Position channels (degrees)"));
  const std::pair<const char*, std::string*> axes[] = {{"Latitude", &lat_name},
                                                       {"Longitude", &lng_name}};
  for (const auto& [word, name] : axes) {
    // ImGui takes the identity from "###" onwards, so the entry stays the same one when the shown
    // name changes.
    const std::string label = std::string(word) + " : " + *name + "###" + word;
    if (ImGui::BeginMenu(ui_text(label).c_str())) {
      map_channel_picker(ds, *name, changed);
      ImGui::EndMenu();
    }
  }
}

}  // namespace tv
