// The GNSS window's two jobs over channels whose sending ends the test holds, and base stations
// for its table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gnss/rtk_state.h"

namespace tv::test {

struct FakeJobs {
  std::vector<OneShotSender<Result<CatalogueResult>>> searches;
  std::vector<Sender<RtkMessage>> alignments;
  std::vector<AlignRequest> requests;
  int repaints = 0;  // requests for another frame, each after 150 ms

  RtkFrame frame(std::uint64_t generation = 0) {
    RtkFrame f;
    f.load_generation = generation;
    f.repaint_after = [this](int ms) {
      EXPECT_EQ(ms, 150);
      ++repaints;
    };
    f.jobs.search = [this](double, double) {
      auto [tx, rx] = make_oneshot<Result<CatalogueResult>>();
      searches.push_back(std::move(tx));
      return std::move(rx);
    };
    f.jobs.align = [this](AlignRequest r) {
      requests.push_back(r);
      auto [tx, rx] = make_channel<RtkMessage>();
      alignments.push_back(std::move(tx));
      return std::move(rx);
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
