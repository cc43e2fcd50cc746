// The GNSS window's two jobs over channels whose sending ends the test holds, and base stations
// for its table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "gnss/rtk_state.h"

namespace tv::test {

// The worker's side of a scripted alignment job, fed with the run's message records.
struct FakeAlignment {
  OneShotSender<Result<BaseCorrection>> tx;
  JobContext ctx;
  // Progress lines go to the job; Done or Failed is its one result.
  bool send(RtkMessage m) {
    if (auto* p = std::get_if<RtkMessage::Progress>(&m.value)) {
      ctx.progress(std::move(p->text));
      return !ctx.cancelled();
    }
    if (auto* d = std::get_if<RtkMessage::Done>(&m.value))
      return std::move(tx).send(std::move(d->correction));
    return std::move(tx).send(fail(std::move(std::get<RtkMessage::Failed>(m.value).text)));
  }
  bool receiver_gone() const { return ctx.cancelled(); }
};

struct FakeJobs {
  std::vector<OneShotSender<Result<CatalogueResult>>> searches;
  std::vector<FakeAlignment> alignments;
  std::vector<AlignRequest> requests;
  int repaints = 0;  // requests for another frame, each after 150 ms

  RtkFrame frame(std::uint64_t generation = 0) {
    RtkFrame f;
    f.load_generation = generation;
    f.repaint_after = [this](int ms) {
      EXPECT_EQ(ms, 150);
      ++repaints;
    };
    f.jobs.search = [this](double, double) -> Result<CatalogueJob> {
      auto parts = CatalogueJob::make();
      searches.push_back(std::move(parts.sender));
      return std::move(parts.job);
    };
    f.jobs.align = [this](AlignRequest r) -> Result<AlignmentJob> {
      requests.push_back(r);
      auto parts = AlignmentJob::make();
      alignments.push_back(FakeAlignment{std::move(parts.sender), parts.context});
      return std::move(parts.job);
    };
    return f;
  }
};

// An archive base of EUREF, or a real-time-only one of the caster.
inline BaseStation station(const std::string& id, double km, bool archive) {
  BaseStation b;
  b.network = archive ? BaseNetwork::Euref : BaseNetwork::Centipede;
  b.id = id;
  b.distance_km = km;
  b.info = archive ? "30 s" : "RTCM3";
  b.has_archive = archive;
  return b;
}

}  // namespace tv::test
