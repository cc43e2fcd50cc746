// Stand-in for the lap trend body until it lands: the hint it shows without curves or laps.
#include "base/lang.h"
#include "editors/hints.h"
#include "instruments/instrument_kind.h"

namespace tv {

void lap_trend_ui(const BodyContext& ctx) {
  centered_hint(
      ctx.window.curves.empty()
          ? tr("Glissez des canaux ici : une statistique par lap, tracée par lap.",
               "Drop channels here: one statistic per lap, plotted per lap.")
          : tr("Définissez des laps (Outils ▸ Laps…) : la tendance trace une valeur par lap.",
               "Define laps (Tools ▸ Laps…): the trend plots one value per lap."));
}

}  // namespace tv
