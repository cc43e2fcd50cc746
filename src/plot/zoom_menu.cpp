/*
 * Turns zoom commands into a requested time range while keeping the undo and redo lists in step. A
 * new zoom saves the range on screen before requesting another; undo and redo pass ranges between
 * the two lists. The menu at the end calls the same functions and greys out undo or redo when its
 * list is empty.
 */
#include "plot/zoom_menu.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui.h>

#include "base/lang.h"
#include "platform/fonts.h"

namespace tv {

XRange zoom_around_cursor(XRange shown, double cursor, double k, XRange domain) {
  double a = std::min(shown.first, shown.second), b = std::max(shown.first, shown.second);
  if (!std::isfinite(a) || !std::isfinite(b)) a = domain.first, b = domain.second;
  // A NaN cursor would pass through clamp and spoil both ends, so the left edge is the anchor
  // instead.
  const double c = std::isnan(cursor) ? a : std::clamp(cursor, a, b);
  // Shown 10 … 20 with the cursor at 12 and k = 0.6 gives 10.8 … 16.8: the cursor keeps its
  // relative place, one fifth in, unless the domain cuts an end.
  const double start = std::max(c - k * (c - a), domain.first);
  const double end = std::min(c + k * (b - c), domain.second);
  return {start, end};
}

void zoom_max(PlotWindow& w, XRange shown, XRange domain) {
  push_zoom_history(w, shown);
  w.pending_x_view = domain;
}

void zoom_by(PlotWindow& w, XRange shown, double cursor, double k, XRange domain) {
  push_zoom_history(w, shown);
  w.pending_x_view = zoom_around_cursor(shown, cursor, k, domain);
}

bool zoom_undo(PlotWindow& w, XRange shown) {
  if (w.zoom_history.empty()) return false;
  w.pending_x_view = w.zoom_history.back();
  w.zoom_history.pop_back();
  // Saves the range on screen, not the entry just taken, so that a redo comes back to this view.
  w.zoom_redo.push_back(shown);
  return true;
}

bool zoom_redo(PlotWindow& w, XRange shown) {
  if (w.zoom_redo.empty()) return false;
  w.pending_x_view = w.zoom_redo.back();
  w.zoom_redo.pop_back();
  w.zoom_history.push_back(shown);
  return true;
}

void time_zoom_menu(PlotWindow& w, XRange shown, double domain_start, double domain_end,
                    double cursor) {
  const XRange domain{domain_start, domain_end};
  auto item = [](const char* fr, const char* en, bool enabled) {
    return ImGui::MenuItem(ui_text(tr(fr, en)).c_str(), nullptr, false, enabled);
  };
  if (item("Tout afficher  (Début)", "Zoom max  (Home)", true)) zoom_max(w, shown, domain);
  if (item("Zoom avant  (+)", "Zoom in  (+)", true)) zoom_by(w, shown, cursor, kZoomInFactor, domain);
  if (item("Zoom arrière  (\u2212)", "Zoom out  (\u2212)", true))
    zoom_by(w, shown, cursor, kZoomOutFactor, domain);
  ImGui::Separator();
  if (item("Annuler le zoom  (Ctrl+Z)", "Zoom undo  (Ctrl+Z)", !w.zoom_history.empty()))
    zoom_undo(w, shown);
  if (item("Rétablir le zoom  (Ctrl+Y)", "Zoom redo  (Ctrl+Y)", !w.zoom_redo.empty()))
    zoom_redo(w, shown);
  ImGui::Separator();
  ImGui::TextUnformatted(ui_text(tr("Cadre : glisser bouton droit (Ctrl = aussi l'axe Y)",
                                    "Box: drag right button (Ctrl = also Y axis)"))
                             .c_str());
}

}  // namespace tv
