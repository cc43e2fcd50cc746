// The video recorder: the MP4 file is read back twice, by a box walker of our own (what the
// file says about itself) and by libavformat/libavcodec (what a player makes of it).
#include "geo/recorder.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <imgui.h>

#include "base/file.h"
#include "base/lang.h"
#include "data/dataset.h"
#include "geo/render_view.h"
#include "geo/ui/render_window.h"
#include "platform/window_loop.h"
#include "support/gui_harness.h"
#include "support/test_window.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

// ---- fixtures -----------------------------------------------------------------------------

struct Rgb {
  int r, g, b;
};
// The quadrants of every test picture: top left, top right, bottom left, bottom right.
constexpr Rgb kQuad[4] = {{200, 40, 40}, {40, 60, 200}, {40, 180, 60}, {128, 128, 128}};

// Four coloured quadrants and a white bar that moves with `k`, so that pictures differ.
RecorderFrame test_frame(std::uint32_t w, std::uint32_t h, int k) {
  RecorderFrame f;
  f.width = w;
  f.height = h;
  f.rgb.resize(std::size_t{w} * h * 3);
  const std::uint32_t bar = (static_cast<std::uint32_t>(k) * 4) % w;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      Rgb c = kQuad[(y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)];
      if (x >= bar && x < bar + 4) c = {255, 255, 255};
      std::uint8_t* p = &f.rgb[(std::size_t{y} * w + x) * 3];
      p[0] = static_cast<std::uint8_t>(c.r);
      p[1] = static_cast<std::uint8_t>(c.g);
      p[2] = static_cast<std::uint8_t>(c.b);
    }
  return f;
}

// Records the frames through a real recorder thread.
Result<std::uint64_t> record(const fs::path& path, const std::vector<RecorderFrame>& frames) {
  auto h = start_recorder(path, 30);
  if (!h) return fail(h.error());
  for (const auto& f : frames) {
    // Sent at the pace of the encoder: a full queue would drop frames.
    while (!send_recorder_frame(*h, f)) {
      if (h->frames_dropped > 1000) return fail("the encoder does not take frames");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  auto n = stop_recorder(*h);
  if (n) {
    EXPECT_EQ(h->frames_sent, frames.size());
  }
  return n;
}

class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    lang_ = UI_LANG.load();
    UI_LANG = 1;
    dir_ = fs::temp_directory_path() / ("tv_recorder_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    UI_LANG = lang_;
    fs::remove_all(dir_);
  }
  // Every file of the folder: a failed or finished recording leaves no temporary file behind.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  unsigned char lang_ = 0;
  fs::path dir_;
};

// ---- our own reading of the file ----------------------------------------------------------

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

struct Box {
  std::string type;
  std::size_t offset = 0;  // of the payload, in the file
  std::size_t size = 0;    // of the payload
};

// The boxes of one level inside [begin, end); an inconsistent size fails the test.
std::vector<Box> boxes_in(const std::vector<std::uint8_t>& f, std::size_t begin, std::size_t end) {
  std::vector<Box> out;
  std::size_t at = begin;
  while (at + 8 <= end) {
    std::uint64_t size = be32(&f[at]);
    std::size_t header = 8;
    if (size == 1) {
      EXPECT_LE(at + 16, end);
      if (at + 16 > end) break;
      size = (std::uint64_t{be32(&f[at + 8])} << 32) | be32(&f[at + 12]);
      header = 16;
    }
    EXPECT_GE(size, header);
    EXPECT_LE(at + size, end) << "box at " << at;
    if (size < header || at + size > end) break;
    out.push_back({std::string(reinterpret_cast<const char*>(&f[at + 4]), 4), at + header, size - header});
    at += size;
  }
  EXPECT_EQ(at, end) << "bytes left over after the last box";
  return out;
}

// What the file says: its brands, its time scales, the track's tables and its samples.
struct Mp4Facts {
  std::vector<std::string> top;  // top-level box types in order
  std::string major;
  std::uint32_t minor = 0;
  std::vector<std::string> compatible;
  std::uint32_t movie_timescale = 0;
  std::uint64_t movie_duration = 0;
  int tracks = 0;
  std::uint32_t track_timescale = 0;
  std::uint64_t track_duration = 0;
  std::string handler, language;
  std::uint16_t width = 0, height = 0;
  std::vector<std::uint8_t> avcc;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stts;  // count, delta
  std::vector<std::uint32_t> sync;                            // 1-based sample numbers
  bool has_stss = false;
  std::vector<std::vector<std::uint8_t>> samples;
};

std::string iso_language(std::uint16_t v) {
  std::string s(3, ' ');
  for (int i = 0; i < 3; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(((v >> (10 - 5 * i)) & 31) + 0x60);
  return s;
}

Mp4Facts read_mp4(const fs::path& path) {
  Mp4Facts m;
  auto bytes = read_whole_file(path);
  EXPECT_TRUE(bytes) << path;
  if (!bytes) return m;
  const std::vector<std::uint8_t>& f = *bytes;
  std::vector<std::uint32_t> sizes, chunk_offsets;
  std::vector<std::array<std::uint32_t, 2>> stsc;  // first chunk, samples per chunk
  // Walks a container, collecting the leaves the checks need.
  std::function<void(const Box&)> walk = [&](const Box& b) {
    const std::uint8_t* p = &f[b.offset];
    if (b.type == "moov" || b.type == "trak" || b.type == "mdia" || b.type == "minf" || b.type == "stbl") {
      if (b.type == "trak") ++m.tracks;
      for (const Box& c : boxes_in(f, b.offset, b.offset + b.size)) walk(c);
    } else if (b.type == "mvhd") {
      const bool v1 = p[0] == 1;
      m.movie_timescale = be32(p + (v1 ? 20 : 12));
      m.movie_duration = v1 ? (std::uint64_t{be32(p + 24)} << 32 | be32(p + 28)) : be32(p + 16);
    } else if (b.type == "mdhd") {
      const bool v1 = p[0] == 1;
      m.track_timescale = be32(p + (v1 ? 20 : 12));
      m.track_duration = v1 ? (std::uint64_t{be32(p + 24)} << 32 | be32(p + 28)) : be32(p + 16);
      m.language = iso_language(be16(p + (v1 ? 32 : 20)));
    } else if (b.type == "hdlr") {
      m.handler.assign(reinterpret_cast<const char*>(p + 8), 4);
    } else if (b.type == "stsd") {
      // One entry: a visual sample entry (78 bytes of fields) followed by its own boxes.
      auto entries = boxes_in(f, b.offset + 8, b.offset + b.size);
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].type, "avc1");
      const std::uint8_t* e = &f[entries[0].offset];
      m.width = be16(e + 24);
      m.height = be16(e + 26);
      for (const Box& c : boxes_in(f, entries[0].offset + 78, entries[0].offset + entries[0].size))
        if (c.type == "avcC") m.avcc.assign(&f[c.offset], &f[c.offset] + c.size);
    } else if (b.type == "stts") {
      for (std::uint32_t i = 0, n = be32(p + 4); i < n; ++i) m.stts.emplace_back(be32(p + 8 + 8 * i), be32(p + 12 + 8 * i));
    } else if (b.type == "stss") {
      m.has_stss = true;
      for (std::uint32_t i = 0, n = be32(p + 4); i < n; ++i) m.sync.push_back(be32(p + 8 + 4 * i));
    } else if (b.type == "stsz") {
      const std::uint32_t fixed = be32(p + 4), n = be32(p + 8);
      for (std::uint32_t i = 0; i < n; ++i) sizes.push_back(fixed ? fixed : be32(p + 12 + 4 * i));
    } else if (b.type == "stsc") {
      for (std::uint32_t i = 0, n = be32(p + 4); i < n; ++i) stsc.push_back({be32(p + 8 + 12 * i), be32(p + 12 + 12 * i)});
    } else if (b.type == "stco") {
      for (std::uint32_t i = 0, n = be32(p + 4); i < n; ++i) chunk_offsets.push_back(be32(p + 8 + 4 * i));
    }
  };
  for (const Box& b : boxes_in(f, 0, f.size())) {
    m.top.push_back(b.type);
    if (b.type == "ftyp") {
      m.major.assign(reinterpret_cast<const char*>(&f[b.offset]), 4);
      m.minor = be32(&f[b.offset + 4]);
      for (std::size_t at = b.offset + 8; at + 4 <= b.offset + b.size; at += 4)
        m.compatible.emplace_back(reinterpret_cast<const char*>(&f[at]), 4);
    }
    walk(b);
  }
  // Samples from the chunk tables.
  std::size_t s = 0;
  for (std::size_t c = 0; c < chunk_offsets.size(); ++c) {
    std::uint32_t per_chunk = 0;
    for (const auto& e : stsc)
      if (e[0] <= c + 1) per_chunk = e[1];
    std::size_t at = chunk_offsets[c];
    for (std::uint32_t k = 0; k < per_chunk && s < sizes.size(); ++k, ++s) {
      EXPECT_LE(at + sizes[s], f.size());
      if (at + sizes[s] > f.size()) return m;
      m.samples.emplace_back(f.begin() + static_cast<std::ptrdiff_t>(at),
                             f.begin() + static_cast<std::ptrdiff_t>(at + sizes[s]));
      at += sizes[s];
    }
  }
  EXPECT_EQ(m.samples.size(), sizes.size());
  return m;
}

// The NAL types of one sample (4-byte lengths); a length running past the end fails the test.
std::vector<int> nal_types(const std::vector<std::uint8_t>& sample) {
  std::vector<int> types;
  std::size_t at = 0;
  while (at + 4 <= sample.size()) {
    const std::uint32_t len = be32(&sample[at]);
    EXPECT_GT(len, 0u);
    EXPECT_LE(at + 4 + len, sample.size());
    if (len == 0 || at + 4 + len > sample.size()) break;
    types.push_back(sample[at + 4] & 0x1f);
    at += 4 + len;
  }
  EXPECT_EQ(at, sample.size());
  return types;
}

// ---- a player's reading of the file -------------------------------------------------------

struct Decoded {
  bool opened = false;
  std::string codec;
  int width = 0, height = 0;
  AVRational time_base{0, 1};
  double duration_s = 0;
  int packets = 0, frames = 0;
  bool first_key = false;
  std::vector<Rgb> first_quadrants;  // colour at the middle of each quadrant, first picture
};

Rgb yuv_to_rgb(int y, int u, int v) {
  const double c = 1.164 * (y - 16), d = u - 128, e = v - 128;
  auto clip = [](double x) { return static_cast<int>(std::clamp(x + 0.5, 0.0, 255.0)); };
  return {clip(c + 1.596 * e), clip(c - 0.392 * d - 0.813 * e), clip(c + 2.017 * d)};
}

Decoded decode_mp4(const fs::path& path) {
  Decoded out;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.c_str(), nullptr, nullptr) < 0) return out;
  out.opened = true;
  avformat_find_stream_info(fc, nullptr);
  const int si = av_find_best_stream(fc, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (si < 0) {
    avformat_close_input(&fc);
    return out;
  }
  AVStream* st = fc->streams[si];
  out.codec = avcodec_get_name(st->codecpar->codec_id);
  out.width = st->codecpar->width;
  out.height = st->codecpar->height;
  out.time_base = st->time_base;
  out.duration_s = st->duration * av_q2d(st->time_base);
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext* cc = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(cc, st->codecpar);
  EXPECT_EQ(avcodec_open2(cc, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(cc, frame) == 0) {
      if (out.frames++ == 0 && frame->format == AV_PIX_FMT_YUV420P) {
        for (int q = 0; q < 4; ++q) {
          const int x = (q % 2 ? 3 : 1) * frame->width / 4, y = (q / 2 ? 3 : 1) * frame->height / 4;
          out.first_quadrants.push_back(yuv_to_rgb(frame->data[0][y * frame->linesize[0] + x],
                                                   frame->data[1][(y / 2) * frame->linesize[1] + x / 2],
                                                   frame->data[2][(y / 2) * frame->linesize[2] + x / 2]));
        }
      }
    }
  };
  while (av_read_frame(fc, pkt) >= 0) {
    if (pkt->stream_index == si) {
      if (out.packets++ == 0) out.first_key = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
      EXPECT_EQ(avcodec_send_packet(cc, pkt), 0);
      drain();
    }
    av_packet_unref(pkt);
  }
  avcodec_send_packet(cc, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&cc);
  avformat_close_input(&fc);
  return out;
}

// ---- the tests ----------------------------------------------------------------------------

// Records the frames, then checks the samples written and what a player decodes.
void expect_video(const fs::path& path, const std::vector<RecorderFrame>& frames, std::uint64_t samples, int w, int h) {
  auto n = record(path, frames);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, samples);
  const Decoded d = decode_mp4(path);
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
  EXPECT_EQ(d.frames, static_cast<int>(samples));
}

TEST_F(Recorder, NinetyFramesMakeAThreeSecondVideo) {
  const fs::path path = dir_ / "lap.mp4";
  std::vector<RecorderFrame> frames;
  for (int k = 0; k < 90; ++k) frames.push_back(test_frame(320, 240, k));
  auto n = record(path, frames);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 90u);
  EXPECT_EQ(files(), std::vector<std::string>{"lap.mp4"});

  const Mp4Facts m = read_mp4(path);
  EXPECT_EQ(m.top, (std::vector<std::string>{"ftyp", "free", "mdat", "moov"}));
  EXPECT_EQ(m.major, "isom");
  EXPECT_EQ(m.minor, 512u);
  EXPECT_EQ(m.compatible, (std::vector<std::string>{"isom", "iso2", "avc1", "mp41"}));
  EXPECT_EQ(m.movie_timescale, 1000u);
  EXPECT_EQ(m.movie_duration, 3000u);
  EXPECT_EQ(m.tracks, 1);
  EXPECT_EQ(m.handler, "vide");
  EXPECT_EQ(m.language, "und");
  EXPECT_EQ(m.track_timescale, 30u);
  EXPECT_EQ(m.track_duration, 90u);
  EXPECT_EQ(m.width, 320);
  EXPECT_EQ(m.height, 240);
  // Sample k starts at k / 30 s and lasts 1 / 30 s.
  EXPECT_EQ(m.stts, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{90, 1}}));
  ASSERT_EQ(m.samples.size(), 90u);
  ASSERT_TRUE(m.has_stss);
  ASSERT_FALSE(m.sync.empty());
  EXPECT_EQ(m.sync[0], 1u);
  // The configuration holds one SPS and one PPS with 4-byte lengths; no sample repeats them.
  ASSERT_GE(m.avcc.size(), 11u);
  EXPECT_EQ(m.avcc[0], 1);
  EXPECT_EQ(m.avcc[4] & 3, 3);
  EXPECT_EQ(m.avcc[5] & 31, 1);
  const std::size_t sps_len = be16(&m.avcc[6]);
  ASSERT_GE(m.avcc.size(), 8 + sps_len + 3);
  EXPECT_EQ(m.avcc[8] & 31, 7);
  EXPECT_EQ(m.avcc[8 + sps_len], 1);
  EXPECT_EQ(m.avcc[8 + sps_len + 3] & 31, 8);
  for (std::size_t s = 0; s < m.samples.size(); ++s) {
    const auto types = nal_types(m.samples[s]);
    ASSERT_FALSE(types.empty()) << "sample " << s;
    for (int t : types) EXPECT_TRUE(t != 7 && t != 8) << "parameter set in sample " << s;
    const bool idr = std::find(types.begin(), types.end(), 5) != types.end();
    const bool listed = std::find(m.sync.begin(), m.sync.end(), s + 1) != m.sync.end();
    EXPECT_EQ(idr, listed) << "sample " << s;
  }

  const Decoded d = decode_mp4(path);
  ASSERT_TRUE(d.opened);
  EXPECT_EQ(d.codec, "h264");
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 240);
  EXPECT_EQ(d.time_base.num, 1);
  EXPECT_EQ(d.time_base.den, 30);
  EXPECT_DOUBLE_EQ(d.duration_s, 3.0);
  EXPECT_EQ(d.packets, 90);
  EXPECT_EQ(d.frames, 90);
  EXPECT_TRUE(d.first_key);
  // Colours come out where they went in: rows from the top, red, green and blue in place.
  ASSERT_EQ(d.first_quadrants.size(), 4u);
  for (int q = 0; q < 4; ++q) {
    EXPECT_NEAR(d.first_quadrants[q].r, kQuad[q].r, 24) << "quadrant " << q;
    EXPECT_NEAR(d.first_quadrants[q].g, kQuad[q].g, 24) << "quadrant " << q;
    EXPECT_NEAR(d.first_quadrants[q].b, kQuad[q].b, 24) << "quadrant " << q;
  }
}

TEST_F(Recorder, NothingUsableGivesNoFileAndKeepsAnExistingOne) {
  const std::vector<std::vector<RecorderFrame>> cases = {
      {},                                                       // stopped at once
      {test_frame(8, 8, 0), test_frame(8, 8, 1)},               // too small
      {test_frame(16, 8, 0), test_frame(64, 15, 0)},            // one side too small
  };
  for (std::size_t c = 0; c < cases.size(); ++c) {
    auto n = record(dir_ / "none.mp4", cases[c]);
    ASSERT_FALSE(n) << "case " << c;
    EXPECT_EQ(n.error(), "No frame recorded.") << "case " << c;
    EXPECT_TRUE(files().empty()) << "case " << c;
  }
  ASSERT_TRUE(write_file_atomic(dir_ / "old.mp4", std::string_view("previous video")));
  auto n = record(dir_ / "old.mp4", {});
  ASSERT_FALSE(n);
  EXPECT_EQ(read_text_file(dir_ / "old.mp4").value_or(""), "previous video");
  EXPECT_EQ(files(), std::vector<std::string>{"old.mp4"});

  UI_LANG = 0;
  n = record(dir_ / "none.mp4", {});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "Aucune frame enregistrée.");
}

TEST_F(Recorder, SecondStopIsAlreadyStopped) {
  auto h = start_recorder(dir_ / "twice.mp4", 30);
  ASSERT_TRUE(h) << h.error();
  ASSERT_TRUE(send_recorder_frame(*h, test_frame(64, 48, 0)));
  auto first = stop_recorder(*h);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, 1u);
  auto second = stop_recorder(*h);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "already stopped");
  EXPECT_FALSE(send_recorder_frame(*h, test_frame(64, 48, 1)));
  EXPECT_EQ(h->frames_sent, 1u);
  UI_LANG = 0;
  EXPECT_EQ(stop_recorder(*h).error(), "déjà arrêté");
}

TEST_F(Recorder, FirstFrameFixesTheSize) {
  std::vector<RecorderFrame> frames;
  for (int k = 0; k < 5; ++k) frames.push_back(test_frame(640, 480, k));
  for (int k = 0; k < 4; ++k) frames.push_back(test_frame(800, 600, k));
  frames.push_back(test_frame(640, 480, 5));
  expect_video(dir_ / "size.mp4", frames, 6, 640, 480);
}

TEST_F(Recorder, FramesThatDoNotHoldTheirSizeAreDropped) {
  RecorderFrame short_bytes = test_frame(64, 48, 0);
  short_bytes.rgb.resize(short_bytes.rgb.size() - 3);
  RecorderFrame long_bytes = test_frame(64, 48, 0);
  long_bytes.rgb.push_back(0);
  RecorderFrame odd_width = test_frame(65, 48, 0);
  RecorderFrame odd_height = test_frame(64, 49, 0);
  RecorderFrame huge_claim;  // announces 60000 × 60000 with a few bytes
  huge_claim.width = huge_claim.height = 60000;
  huge_claim.rgb.resize(30);
  // Bad frames first (none may fix the size), then around the good ones.
  std::vector<RecorderFrame> frames = {odd_width, odd_height, short_bytes, huge_claim, test_frame(64, 48, 1),
                                       long_bytes, test_frame(64, 48, 2), short_bytes};
  expect_video(dir_ / "odd.mp4", frames, 2, 64, 48);
}

TEST_F(Recorder, FileErrorsLeaveNothingBehind) {
  // A folder that does not exist: the thread ends at the first picture, later frames are
  // refused and no more screenshots are due; the message comes with the stop.
  auto h = start_recorder(dir_ / "missing" / "x.mp4", 30);
  ASSERT_TRUE(h) << h.error();
  ASSERT_TRUE(send_recorder_frame(*h, test_frame(64, 48, 0)));
  for (int i = 0; i < 1000 && !h->thread_gone; ++i) {
    send_recorder_frame(*h, test_frame(64, 48, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(h->thread_gone);
  EXPECT_FALSE(recorder_frame_due(*h, RecorderHandle::Clock::now() + std::chrono::hours(1)));
  auto n = stop_recorder(*h);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().rfind("Creating the file: ", 0), 0u) << n.error();
  EXPECT_NE(n.error().find("No such file"), std::string::npos) << n.error();
  // A write-protected file is not replaced.
  ASSERT_TRUE(write_file_atomic(dir_ / "ro.mp4", std::string_view("keep")));
  fs::permissions(dir_ / "ro.mp4", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  n = record(dir_ / "ro.mp4", {test_frame(64, 48, 0)});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().rfind("Creating the file: ", 0), 0u) << n.error();
  EXPECT_EQ(read_text_file(dir_ / "ro.mp4").value_or(""), "keep");
  EXPECT_EQ(files(), std::vector<std::string>{"ro.mp4"});
  // A successful recording replaces an existing file.
  ASSERT_TRUE(write_file_atomic(dir_ / "old.mp4", std::string_view("previous video")));
  n = record(dir_ / "old.mp4", {test_frame(64, 48, 0)});
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(decode_mp4(dir_ / "old.mp4").frames, 1);
}

// The video lasts as long as the time it covers: its samples, read back from the file's own
// sample table, cover the recording's time within 5 %, whatever the drawing rate.
void expect_duration_of(const fs::path& path, std::uint64_t samples, double covered_s) {
  const Mp4Facts m = read_mp4(path);
  std::uint64_t listed = 0;
  for (const auto& [count, delta] : m.stts) {
    EXPECT_EQ(delta, 1u);
    listed += count;
  }
  EXPECT_EQ(listed, samples);
  EXPECT_EQ(m.track_timescale, 30u);
  const Decoded d = decode_mp4(path);
  EXPECT_EQ(d.frames, static_cast<int>(samples));
  EXPECT_NEAR(d.duration_s, covered_s, 0.05 * covered_s) << samples << " samples";
  EXPECT_GE(d.duration_s, covered_s - 1e-9);
}

// Pictures asked for on slots start + k / fps, at simulated drawing rates from above the frame
// rate to four frames a second: a picture comes back in the frame after the one that asked, as
// the window loop delivers it.
TEST_F(Recorder, PacedPicturesFillEverySlotAtAnyDrawingRate) {
  using namespace std::chrono;
  for (const int frame_ms : {7, 45, 100, 250}) {
    SCOPED_TRACE(frame_ms);
    const fs::path path = dir_ / ("paced_" + std::to_string(frame_ms) + ".mp4");
    auto h = start_recorder(path, 30);
    ASSERT_TRUE(h) << h.error();
    auto t = h->started_at;
    const auto end = t + seconds(3);
    bool asked = false;
    int pictures = 0, k = 0;
    for (; t < end; t += milliseconds(frame_ms), ++k) {
      bool sent = false;
      if (std::exchange(asked, false)) {
        EXPECT_TRUE(send_recorder_picture(*h, test_frame(64, 48, k), t));
        ++pictures;
        sent = true;
      }
      if (recorder_frame_due(*h, t)) {
        recorder_frame_requested(*h, t);
        asked = true;
      }
      // The encoder keeps up, also on a machine busy with other tests (its queue holds two
      // seconds of pictures).
      std::this_thread::sleep_for(sent ? milliseconds(5) : microseconds(500));
    }
    // Never more than one picture per slot; one per frame when drawing is slower.
    EXPECT_LE(pictures, 91);
    if (frame_ms > 34) {
      EXPECT_GE(pictures, k - 2);
    }
    auto n = stop_recorder(*h, t);
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(h->frames_dropped, 0u);
    EXPECT_EQ(*n, h->frames_sent);
    expect_duration_of(path, *n, duration<double>(t - h->started_at).count());
  }
}

// The render window's own road, drawing about eight frames a second: the window shell hands
// each picture in the frame after the one that asked for it.
TEST_F(Recorder, RenderWindowVideoLastsAsLongAsTheRecordingWhenDrawingIsSlow) {
  test::GuiHarness g(ImVec2(640, 480));
  RenderView rv = new_render_view();
  rv.open = true;
  Dataset ds;
  double cursor = 0;
  Screenshot shot;
  shot.width = 640;
  shot.height = 480;
  shot.rgba.assign(std::size_t{640} * 480 * 4, 90);
  bool asked = false, delivered = false;
  int pictures = 0;
  rv.shell.request_screenshot = [&] { asked = true; };
  rv.shell.collect_screenshots = [&] {
    std::vector<Screenshot> out;
    if (std::exchange(delivered, false)) {
      out.push_back(shot);
      ++pictures;
    }
    return out;
  };
  g.set_frame([&] {
    delivered = std::exchange(asked, false);
    ImGui::SetNextWindowPos(ImVec2(10, 10), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(600, 440), ImGuiCond_Always);
    show_render_window(rv, ds, cursor, {0, 0, 640, 480});
  });
  g.run(2);
  auto started = start_recorder(dir_ / "slow.mp4", 30);
  ASSERT_TRUE(started) << started.error();
  rv.recorder = std::make_shared<RecorderHandle>(std::move(*started));
  for (int k = 0; k < 10; ++k) {
    g.run();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
  }
  std::shared_ptr<RecorderHandle> h = std::exchange(rv.recorder, nullptr);
  const auto stopped = RecorderHandle::Clock::now();
  auto n = stop_recorder(*h, stopped);
  ASSERT_TRUE(n) << n.error();
  EXPECT_GE(pictures, 8);
  EXPECT_GT(*n, static_cast<std::uint64_t>(pictures));  // pictures repeated for the slots missed
  expect_duration_of(dir_ / "slow.mp4", *n,
                     std::chrono::duration<double>(stopped - h->started_at).count());
}

TEST_F(Recorder, AHandleDroppedWhileRecordingFinishesTheFile) {
  {
    auto h = start_recorder(dir_ / "left.mp4", 30);
    ASSERT_TRUE(h) << h.error();
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(send_recorder_frame(*h, test_frame(64, 48, k)));
    RecorderHandle moved = std::move(*h);
    EXPECT_EQ(stop_recorder(*h).error(), "already stopped");
  }
  EXPECT_EQ(decode_mp4(dir_ / "left.mp4").frames, 3);
  EXPECT_FALSE(start_recorder(dir_ / "zero.mp4", 0));
}

// The whole road in a real window: screenshots of the next frame, cropped to a view, sent at
// the recorder's pace, make a video of the view. Skipped where no window can be opened.
class RecordingClient final : public FrameClient {
 public:
  RecordingClient(RecorderHandle& rec, int frames) : rec_(rec), frames_(frames) {}
  void update_frame(WindowLoop& loop) override {
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float x = 40.0f + 8.0f * static_cast<float>(drawn_++);
    dl->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, IM_COL32(30, 60, 120, 255));
    dl->AddCircleFilled(ImVec2(x, 100), 20, IM_COL32(224, 64, 56, 255));
    for (const Screenshot& s : loop.collect_screenshots()) {
      // The view: (10, 20) to (211.4, 170.6) in points, 201 × 151 and so 200 × 150 pixels at 1.
      const float p = s.pixels_per_point;
      auto px = [p](float v) { return static_cast<int>(std::lround(v * p)); };
      if (auto f = crop_rgba_to_frame(s.rgba, s.width, s.height, px(10), px(20), px(211.4f), px(170.6f)))
        send_recorder_frame(rec_, std::move(*f));
    }
    if (rec_.frames_sent >= static_cast<std::uint64_t>(frames_)) {
      loop.request_close();
      return;
    }
    if (recorder_frame_due(rec_, RecorderHandle::Clock::now())) loop.request_screenshot();
    loop.request_repaint();
  }

 private:
  RecorderHandle& rec_;
  int frames_;
  int drawn_ = 0;
};

TEST_F(Recorder, WindowScreenshotsBecomeAVideoOfTheView) {
  test::TestWindow window("Telvarin recorder", 320, 240);
  auto rec = start_recorder(dir_ / "view.mp4", 30);
  ASSERT_TRUE(rec) << rec.error();
  WindowLoop loop;
  auto r = loop.run(window.options, [&](WindowLoop&) { return std::make_unique<RecordingClient>(*rec, 12); });
  if (!r) GTEST_SKIP() << "no window here: " << r.error();
  auto n = stop_recorder(*rec);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 12u);
  const Decoded d = decode_mp4(dir_ / "view.mp4");
  EXPECT_EQ(d.frames, 12);
  // At one pixel per point; a screen with more gives the same view in more pixels.
  EXPECT_EQ(d.width % 2, 0);
  EXPECT_GE(d.width, 200);
  EXPECT_EQ(d.width * 3, d.height * 4);
}

TEST(RecorderChannel, BoundedQueueDrainsAfterTheStop) {
  // Two seconds at 2 fps = 4 frames; the byte cap is above them.
  auto [tx, rx] = make_recorder_channel(2, {2.0, 1 << 20});
  RecorderHandle h;
  h.fps = 2;
  h.sender.emplace(std::move(tx));
  const auto t0 = RecorderHandle::Clock::now();
  EXPECT_TRUE(recorder_frame_due(h, t0));
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(send_recorder_frame(h, test_frame(16, 16, k), t0));
  EXPECT_FALSE(send_recorder_frame(h, test_frame(16, 16, 9), t0 + std::chrono::seconds(1)));
  EXPECT_EQ(h.frames_sent, 4u);
  EXPECT_EQ(h.frames_dropped, 1u);
  EXPECT_EQ(h.last_frame_at, t0);
  h.sender.reset();  // closed: what is queued is still received, in order
  RecorderFrame f;
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(rx.recv(f));
    EXPECT_EQ(f.rgb, test_frame(16, 16, k).rgb);
  }
  EXPECT_FALSE(rx.recv(f));
}

TEST(RecorderChannel, ByteCapAndGoneReceiver) {
  const std::size_t one = test_frame(64, 64, 0).rgb.size();
  auto [tx, rx] = make_recorder_channel(30, {2.0, 2 * one + 1});
  EXPECT_EQ(tx.send(test_frame(64, 64, 0)), RecorderSend::Sent);
  EXPECT_EQ(tx.send(test_frame(64, 64, 1)), RecorderSend::Sent);
  EXPECT_EQ(tx.send(test_frame(64, 64, 2)), RecorderSend::Full);
  RecorderFrame f;
  ASSERT_TRUE(rx.recv(f));
  EXPECT_EQ(tx.send(test_frame(64, 64, 3)), RecorderSend::Sent);
  { RecorderReceiver gone(std::move(rx)); }
  EXPECT_EQ(tx.send(test_frame(64, 64, 4)), RecorderSend::Closed);
  // A single frame above the cap still goes through an empty queue.
  auto [tx2, rx2] = make_recorder_channel(30, {2.0, 10});
  EXPECT_EQ(tx2.send(test_frame(64, 64, 0)), RecorderSend::Sent);
}

TEST(RecorderChannel, ReceiverWaitsForFrames) {
  auto [tx, rx] = make_recorder_channel(30);
  std::thread producer([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tx.send(test_frame(16, 16, 0));
  });
  RecorderFrame f;
  EXPECT_TRUE(rx.recv(f));
  EXPECT_EQ(f.width, 16u);
  EXPECT_FALSE(rx.recv(f));  // the producer ended, taking the sender with it
  producer.join();
}

TEST(RecorderCrop, SidesEvenAndAtLeastSixteen) {
  const int W = 1000, H = 700;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(W) * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * W + x) * 4];
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x + y);
      p[3] = 77;
    }
  struct Case {
    int x0, y0, x1, y1;
    std::uint32_t w, h;  // 0 × 0: dropped
  } cases[] = {
      {10, 20, 911, 621, 900, 600}, {10, 20, 911, 35, 0, 0},   {0, 0, 16, 16, 16, 16},
      {0, 0, 15, 100, 0, 0},        {990, 690, 1200, 900, 0, 0}, {-50, -50, 2000, 2000, 1000, 700},
      {500, 500, 400, 600, 0, 0},
  };
  for (const Case& c : cases) {
    auto f = crop_rgba_to_frame(rgba, W, H, c.x0, c.y0, c.x1, c.y1);
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    if (c.w == 0) {
      EXPECT_FALSE(f);
      continue;
    }
    ASSERT_TRUE(f);
    EXPECT_EQ(f->width, c.w);
    EXPECT_EQ(f->height, c.h);
    ASSERT_EQ(f->rgb.size(), std::size_t{c.w} * c.h * 3);
    const int x0 = std::max(c.x0, 0), y0 = std::max(c.y0, 0);
    const std::uint32_t lx = c.w - 1, ly = c.h - 1;
    const std::uint8_t* last = &f->rgb[(std::size_t{ly} * c.w + lx) * 3];
    EXPECT_EQ(f->rgb[0], static_cast<std::uint8_t>(x0));
    EXPECT_EQ(f->rgb[1], static_cast<std::uint8_t>(y0));
    EXPECT_EQ(last[0], static_cast<std::uint8_t>(x0 + lx));
    EXPECT_EQ(last[1], static_cast<std::uint8_t>(y0 + ly));
    EXPECT_EQ(last[2], static_cast<std::uint8_t>(x0 + lx + y0 + ly));
  }
  EXPECT_FALSE(crop_rgba_to_frame(std::span(rgba).first(100), W, H, 0, 0, 100, 100));
}

TEST(RecorderNal, StartCodes) {
  using V = std::vector<std::uint8_t>;
  struct Case {
    V in;
    std::vector<V> out;
  } cases[] = {
      {{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 0, 1, 0x65, 4, 5}, {{0x67, 1, 2}, {0x68, 3}, {0x65, 4, 5}}},
      {{9, 9, 0, 0, 1, 0x41, 7}, {{0x41, 7}}},    // leading bytes ignored
      {{0, 0, 0, 1, 0, 0, 0, 1, 0x41}, {{0x41}}},  // empty unit skipped
      {{0x41, 2, 3}, {}},                           // no start code
      {{0, 0, 1}, {}},
      {{0, 0, 0, 1, 0x41, 0, 0}, {{0x41, 0, 0}}},  // a start code needs its last byte
  };
  for (const Case& c : cases) {
    auto units = split_nal_units(c.in);
    std::vector<V> got;
    for (auto u : units) got.emplace_back(u.begin(), u.end());
    EXPECT_EQ(got, c.out);
  }
}

TEST(RecorderText, Summary) {
  const unsigned char saved = UI_LANG.load();
  UI_LANG = 1;
  EXPECT_EQ(recording_summary(90, 0), "🎬 90 frames recorded");
  EXPECT_EQ(recording_summary(88, 2), "🎬 88 frames recorded (2 frames dropped)");
  UI_LANG = 0;
  EXPECT_EQ(recording_summary(88, 2), "🎬 88 images enregistrées (2 images perdues)");
  UI_LANG = saved;
}

}  // namespace
}  // namespace tv
