// The base alignment worker: a session's base observations downloaded day by day (nearby
// bases tried when the chosen one has too little data), the broadcast ephemerides and the
// official coordinates, then the base error estimation.
//
// For the window: start_base_alignment() returns the receiving end at once; poll it with
// try_recv() once per frame. Any number of RtkMessage::Progress lines arrive in the order of
// the steps, then exactly one Done (the correction) or Failed (the message), always last.
// Closing the receiver leaves the run going to its end without effect.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.h"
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

// Sends a Progress line; a closed channel is ignored.
void send_progress(Sender<RtkMessage>& tx, std::string text);

// Parses each text restricted to [t0, t1] and appends its epochs; the first file with a
// position sets `approx` while it is absent. The first failure ends the call.
Result<void> read_base_observations(const std::vector<std::string>& texts, double t0, double t1,
                                    std::vector<ObsEpoch>& epochs, std::optional<std::array<double, 3>>& approx);

// The hours 0…23 of the day starting at `day_start` that overlap [t0, t1], ends included.
std::vector<int> nrt_hours(double day_start, double t0, double t1);

// The whole run; blocks, downloads included. Sends Progress lines only (the caller sends the
// final message).
Result<BaseCorrection> run_base_alignment(const AlignRequest& req, Sender<RtkMessage>& tx, const GnssNet& net);

// The worker thread body: the run, then Done or Failed.
void rtk_download_thread(AlignRequest req, Sender<RtkMessage> tx, GnssNet net);

// Starts the run on a detached thread of its own. When no thread can be started, the receiver
// already holds a Failed message.
Receiver<RtkMessage> start_base_alignment(AlignRequest req, GnssNet net);

}  // namespace tv
