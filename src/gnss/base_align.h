// The base alignment worker: a session's base observations downloaded day by day (nearby
// bases tried when the chosen one has too little data), the broadcast ephemerides and the
// official coordinates, then the base error estimation.
//
// For the window: start_base_alignment() returns the job at once; poll it once per frame. Its
// progress lines arrive in the order of the steps, then its one result. Dropping the job stops
// the run at its next request or wait, and a request running then within 50 ms.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
#include "base/job.h"
#include "base/result.h"
#include "gnss/archive.h"
#include "gnss/rinex.h"
#include "gnss/rtk_records.h"

namespace tv {

inline constexpr double kGpsUtcOffset = 18.0;
inline constexpr double kWindowMargin = 600.0;
inline constexpr double kLongestWindow = 259200.0;
inline constexpr std::size_t kMinBaseEpochs = 10;
inline constexpr double kJustRecordedAge = 7200.0;

// Hourly directory address → its listing, for one run; a directory the server lacks is held
// as an empty listing so that it is asked for once.
using ListingCache = std::map<std::string, std::string>;

// Parses each text restricted to [t0, t1] and appends its epochs; the first file with a
// position sets `approx` while it is absent. The first failure ends the call.
Result<void> read_base_observations(const std::vector<std::string>& texts, double t0, double t1,
                                    std::vector<ObsEpoch>& epochs, std::optional<std::array<double, 3>>& approx);

// The hours 0…23 of the day starting at `day_start` that overlap [t0, t1], ends included.
std::vector<int> nrt_hours(double day_start, double t0, double t1);

// The whole run; blocks, downloads included. Sends progress lines only (the caller delivers
// the result).
Result<BaseCorrection> run_base_alignment(const AlignRequest& req, const RtkProgress& progress,
                                          const GnssNet& net);

using AlignmentJob = Job<Result<BaseCorrection>>;

// The job's body: the run with its progress lines sent to the job, its downloads stopped once
// the job is dropped and the whole run ended after kAlignmentJobTimeoutS.
Result<BaseCorrection> rtk_download_thread(AlignRequest req, GnssNet net, const JobContext& job);

// Starts the run on a worker of its own; a worker that cannot start is the message here.
Result<AlignmentJob> start_base_alignment(AlignRequest req, GnssNet net);

}  // namespace tv
