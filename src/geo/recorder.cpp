/*
 * Turns timed RGB pictures into an H.264 MP4 on a background thread. A handle on the caller's side
 * maps clock time to slots of 1/fps second, holds the newest picture back until the next one fixes
 * how long it lasted, then passes it to a bounded queue that refuses pictures instead of blocking.
 * The thread takes frames from that queue, encodes each once per slot it fills, splits the output
 * into NAL units and writes them as samples to a temporary file. Dropping the sending end is the
 * signal to finish: the thread drains the queue, completes the file and leaves its result in an
 * outcome shared with the handle. Stopping therefore has to release the sender before it joins the
 * thread.
 */
#include "geo/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <system_error>

#include <wels/codec_api.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
}

#include "base/file.h"
#include "base/lang.h"
#include "base/shared_library.h"

namespace tv {

// ---- frame channel ------------------------------------------------------------------------

namespace detail {
// State shared by the two ends, each holding a shared_ptr, so it outlives whichever goes first.
// `m` guards the queue, the byte count and both alive flags; the limits are set before the ends
// exist and only read afterwards.
struct RecorderQueue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<RecorderFrame> q;
  // Sum of rgb.size() over the frames in `q`; it must change under the same lock as the queue, or
  // the byte limit drifts.
  std::size_t bytes = 0;
  std::size_t max_frames = 1;
  std::size_t max_bytes = 0;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

RecorderSender::RecorderSender(std::shared_ptr<detail::RecorderQueue> q) : q_(std::move(q)) {}

// Closes the queue held so far before taking the other one: `gone` receives it and its destructor
// marks the sender dead, so a receiver waiting there wakes. Plainly overwriting q_ would leave
// that receiver blocked for good.
RecorderSender& RecorderSender::operator=(RecorderSender&& o) noexcept {
  if (this != &o) {
    RecorderSender gone(std::move(*this));
    q_ = std::move(o.q_);
  }
  return *this;
}

// Frames already queued stay there: the receiver still gets them and sees the end only once the
// queue is empty. A moved-from sender has no queue and does nothing.
RecorderSender::~RecorderSender() {
  if (!q_) return;
  {
    std::lock_guard l(q_->m);
    q_->sender_alive = false;
  }
  q_->cv.notify_all();
}

// Returns without waiting for room, so a slow encoder costs pictures rather than stalling the
// caller. The frame is taken by value: on Full or Closed it is lost. With max_bytes at 10 MB and 8
// MB queued, a 3 MB frame is refused, while a 12 MB frame enters an empty queue.
RecorderSend RecorderSender::send(RecorderFrame frame) {
  if (!q_) return RecorderSend::Closed;
  {
    std::lock_guard l(q_->m);
    if (!q_->receiver_alive) return RecorderSend::Closed;
    // One frame always fits in an empty queue, whatever its size.
    if (!q_->q.empty() &&
        (q_->q.size() >= q_->max_frames || q_->bytes + frame.rgb.size() > q_->max_bytes))
      return RecorderSend::Full;
    q_->bytes += frame.rgb.size();
    q_->q.push_back(std::move(frame));
  }
  // Notified after the lock is released, so the woken receiver can take the mutex at once.
  q_->cv.notify_one();
  return RecorderSend::Sent;
}

RecorderReceiver::RecorderReceiver(std::shared_ptr<detail::RecorderQueue> q) : q_(std::move(q)) {}

// Frees what is still queued and makes later sends return Closed. No notification is needed, since
// senders do not wait.
RecorderReceiver::~RecorderReceiver() {
  if (!q_) return;
  // Declared before the lock, hence destroyed after it: the pictures, possibly many megabytes, are
  // freed without holding up a sender.
  std::deque<RecorderFrame> freed;
  std::lock_guard l(q_->m);
  q_->receiver_alive = false;
  freed.swap(q_->q);
  q_->bytes = 0;
}

// Blocks until there is a frame or the sender is gone. The emptiness test after the wait, not the
// sender flag, decides the end, so frames queued before the close are all delivered first.
bool RecorderReceiver::recv(RecorderFrame& out) {
  if (!q_) return false;
  std::unique_lock l(q_->m);
  q_->cv.wait(l, [&] { return !q_->q.empty() || !q_->sender_alive; });
  if (q_->q.empty()) return false;
  out = std::move(q_->q.front());
  q_->q.pop_front();
  // The pixels now live in `out`, so its size is the one to subtract; the moved-from queue entry
  // is already popped.
  q_->bytes -= out.rgb.size();
  return true;
}

// The frame limit is a duration turned into a count, rounded up and at least 1: 0.5 s at 25 fps
// gives 12.5, so 13 frames, and 0.01 s gives 1 instead of a queue of zero.
std::pair<RecorderSender, RecorderReceiver> make_recorder_channel(std::uint32_t fps, RecorderQueueLimits limits) {
  auto q = std::make_shared<detail::RecorderQueue>();
  q->max_frames = static_cast<std::size_t>(std::max(1.0, std::ceil(limits.seconds_of_frames * fps)));
  q->max_bytes = limits.max_bytes;
  return {RecorderSender(q), RecorderReceiver(q)};
}

// ---- pictures -----------------------------------------------------------------------------

namespace {

// RGB (rows from the top) to I420 with the BT.601 studio-range matrix, which is what players
// assume for a stream that does not describe its colours. Chroma is taken from the mean of each
// 2 × 2 block.
void rgb_to_i420(const std::uint8_t* rgb, int w, int h, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
  // Width and height must be even: rows and columns are taken in pairs, and an odd size would read
  // and write past the last row or column.
  const std::size_t stride = static_cast<std::size_t>(w) * 3;
  for (int row = 0; row < h; row += 2) {
    const std::uint8_t* p0 = rgb + static_cast<std::size_t>(row) * stride;
    const std::uint8_t* p1 = p0 + stride;
    std::uint8_t* y0 = y + static_cast<std::size_t>(row) * w;
    std::uint8_t* y1 = y0 + w;
    std::uint8_t* uo = u + static_cast<std::size_t>(row / 2) * (w / 2);
    std::uint8_t* vo = v + static_cast<std::size_t>(row / 2) * (w / 2);
    for (int col = 0; col < w; col += 2) {
      int rs = 0, gs = 0, bs = 0;
      // Writes one luma byte and adds the pixel to the block's sums, so the four calls must come
      // before the chroma lines. White gives (220 × 255 + 128) >> 8 = 219, plus 16 = 235. Four
      // pure red pixels give rs = 1020 and V = ((112 × 1020 + 512) >> 10) + 128 = 240.
      auto luma = [&](const std::uint8_t* p, std::uint8_t* out) {
        const int r = p[0], g = p[1], b = p[2];
        rs += r;
        gs += g;
        bs += b;
        *out = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
      };
      luma(p0, y0);
      luma(p0 + 3, y0 + 1);
      luma(p1, y1);
      luma(p1 + 3, y1 + 1);
      p0 += 6;
      p1 += 6;
      y0 += 2;
      y1 += 2;
      // Sums of four pixels: one more factor of 4 in the shift.
      *uo++ = static_cast<std::uint8_t>(((-38 * rs - 74 * gs + 112 * bs + 512) >> 10) + 128);
      *vo++ = static_cast<std::uint8_t>(((112 * rs - 94 * gs - 18 * bs + 512) >> 10) + 128);
    }
  }
}

// ---- H.264 encoder ------------------------------------------------------------------------

constexpr int kTargetBitrate = 120000;

// Owns one OpenH264 encoder for one picture size. open() has to succeed before encode() is called;
// copying is disabled because the destructor frees the raw handle.
class H264Encoder {
 public:
  H264Encoder() = default;
  H264Encoder(const H264Encoder&) = delete;
  H264Encoder& operator=(const H264Encoder&) = delete;
  // An open() that failed halfway leaves the encoder created but not initialised, so the two steps
  // are undone separately.
  ~H264Encoder() {
    if (!enc_) return;
    if (initialised_) enc_->Uninitialize();
    WelsDestroySVCEncoder(enc_);
  }

  // The error text has no prefix.
  Result<void> open(int w, int h, std::uint32_t fps) {
    if (WelsCreateSVCEncoder(&enc_) != 0 || !enc_) {
      // Keeps the destructor from touching a handle that creation did not deliver.
      enc_ = nullptr;
      return fail(tr("création de l'encodeur impossible", "cannot create the encoder"));
    }
    SEncParamExt p;
    // The defaults are loaded first and the fields below override them; the reverse order would
    // lose these settings.
    std::memset(&p, 0, sizeof p);
    if (int rc = enc_->GetDefaultParams(&p); rc != 0)
      return fail(trf("paramètres par défaut illisibles (code {})", "cannot read the default parameters (code {})", rc));
    p.iUsageType = CAMERA_VIDEO_REAL_TIME;
    p.iPicWidth = w;
    p.iPicHeight = h;
    p.iTargetBitrate = kTargetBitrate;
    p.iRCMode = RC_BITRATE_MODE;
    p.fMaxFrameRate = static_cast<float>(fps);
    // A skipped picture leaves a hole that the constant 1/fps sample duration closes up: the
    // video would run faster than the replay it shows.
    p.bEnableFrameSkip = false;
    // Every IDR repeats the parameter sets; with constant ids they stay those of the track's
    // configuration, which alone carries them.
    p.eSpsPpsIdStrategy = CONSTANT_ID;
    // A key frame every two seconds, so that players and editors can seek.
    p.uiIntraPeriod = 2 * fps;
    // One spatial and one temporal layer, so the output is a plain single-size stream. The layer
    // repeats the size, rate and bit rate set for the whole picture, and the two sets must agree.
    p.iSpatialLayerNum = 1;
    p.iTemporalLayerNum = 1;
    p.iMultipleThreadIdc = 1;
    SSpatialLayerConfig& l = p.sSpatialLayers[0];
    l.iVideoWidth = w;
    l.iVideoHeight = h;
    l.fFrameRate = static_cast<float>(fps);
    l.iSpatialBitrate = kTargetBitrate;
    l.uiProfileIdc = PRO_BASELINE;
    l.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    // Quiet before the initialisation, which warns that the bit rate is a target only now that
    // no picture may be skipped.
    int trace = WELS_LOG_QUIET;
    enc_->SetOption(ENCODER_OPTION_TRACE_LEVEL, &trace);
    if (int rc = enc_->InitializeExt(&p); rc != 0)
      return fail(trf("initialisation impossible pour {} × {} (code {})", "cannot initialise for {} × {} (code {})", w,
                      h, rc));
    // Set as soon as InitializeExt succeeds, so that a failure in the data format step below still
    // gets Uninitialize from the destructor.
    initialised_ = true;
    int format = videoFormatI420;
    if (int rc = enc_->SetOption(ENCODER_OPTION_DATAFORMAT, &format); rc != 0)
      return fail(trf("format I420 refusé (code {})", "the I420 input format was refused (code {})", rc));
    w_ = w;
    h_ = h;
    fps_ = fps;
    // I420 takes 1.5 bytes per pixel: a full-size Y plane, then U and V at a quarter each. 640 ×
    // 480 needs 460800 bytes.
    yuv_.resize(static_cast<std::size_t>(w) * h * 3 / 2);
    return {};
  }

  // One picture: the encoded NAL units with their start codes, possibly none.
  Result<void> encode(const std::uint8_t* rgb, std::vector<std::uint8_t>& out) {
    // The three planes lie back to back in yuv_, which is reused for each picture. `rgb` must hold
    // w × h × 3 bytes of the size given to open(); nothing here checks it.
    const std::size_t ysize = static_cast<std::size_t>(w_) * h_;
    std::uint8_t* y = yuv_.data();
    std::uint8_t* u = y + ysize;
    std::uint8_t* v = u + ysize / 4;
    rgb_to_i420(rgb, w_, h_, y, u, v);
    SSourcePicture pic;
    std::memset(&pic, 0, sizeof pic);
    pic.iColorFormat = videoFormatI420;
    pic.iPicWidth = w_;
    pic.iPicHeight = h_;
    pic.iStride[0] = w_;
    pic.iStride[1] = pic.iStride[2] = w_ / 2;
    pic.pData[0] = y;
    pic.pData[1] = u;
    pic.pData[2] = v;
    // Milliseconds computed from the picture count, so rounding does not add up: at 30 fps
    // pictures 0 to 3 get 0, 33, 66 and 100.
    pic.uiTimeStamp = static_cast<long long>(pictures_ * 1000 / fps_);
    ++pictures_;
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (int rc = enc_->EncodeFrame(&pic, &info); rc != 0)
      return fail(trf("échec de l'encodage d'une image (code {})", "a picture could not be encoded (code {})", rc));
    out.clear();
    // Not an error: `out` has just been emptied, and the caller sees that the picture produced no
    // data.
    if (info.eFrameType == videoFrameTypeSkip || info.eFrameType == videoFrameTypeInvalid) return {};
    for (int i = 0; i < info.iLayerNum && i < MAX_LAYER_NUM_OF_FRAME; ++i) {
      const SLayerBSInfo& layer = info.sLayerInfo[i];
      std::size_t n = 0;
      // A layer's NAL units are contiguous in pBsBuf, so the sum of their lengths is the number of
      // bytes to copy. The copy is needed because that memory belongs to the encoder.
      for (int k = 0; k < layer.iNalCount; ++k) n += static_cast<std::size_t>(std::max(0, layer.pNalLengthInByte[k]));
      out.insert(out.end(), layer.pBsBuf, layer.pBsBuf + n);
    }
    return {};
  }

  int width() const { return w_; }
  int height() const { return h_; }

 private:
  ISVCEncoder* enc_ = nullptr;
  bool initialised_ = false;
  int w_ = 0, h_ = 0;
  std::uint32_t fps_ = 30;
  std::uint64_t pictures_ = 0;
  std::vector<std::uint8_t> yuv_;
};

// ---- MP4 file -----------------------------------------------------------------------------

// libavformat and the codec libraries it brings are loaded with the first recording.
struct AvApi {
  decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
  decltype(&::av_malloc) av_malloc = nullptr;
  decltype(&::avio_alloc_context) avio_alloc_context = nullptr;
  decltype(&::av_free) av_free = nullptr;
  decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
  decltype(&::av_mallocz) av_mallocz = nullptr;
  decltype(&::av_dict_set) av_dict_set = nullptr;
  decltype(&::av_dict_set_int) av_dict_set_int = nullptr;
  decltype(&::avformat_write_header) avformat_write_header = nullptr;
  decltype(&::av_dict_free) av_dict_free = nullptr;
  decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
  decltype(&::av_rescale_q) av_rescale_q = nullptr;
  decltype(&::av_write_frame) av_write_frame = nullptr;
  decltype(&::av_packet_free) av_packet_free = nullptr;
  decltype(&::av_write_trailer) av_write_trailer = nullptr;
  decltype(&::avio_flush) avio_flush = nullptr;
  decltype(&::av_freep) av_freep = nullptr;
  decltype(&::avio_context_free) avio_context_free = nullptr;
  decltype(&::avformat_free_context) avformat_free_context = nullptr;
  decltype(&::av_strerror) av_strerror = nullptr;
};

// The static is initialised once, even with several threads calling, and the outcome is kept:
// after a failure, later calls return the same error without trying again.
const Result<AvApi>& load_av() {
  static const Result<AvApi> api = []() -> Result<AvApi> {
    AvApi a;
    // The major version comes from the headers compiled against, because the code accesses fields
    // of libavformat structures directly and their layout can change between major versions.
    const std::string soname = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
    if (auto r = load_shared_library(soname.c_str(), {
        symbol_slot("avformat_alloc_output_context2", a.avformat_alloc_output_context2),
        symbol_slot("av_malloc", a.av_malloc),
        symbol_slot("avio_alloc_context", a.avio_alloc_context),
        symbol_slot("av_free", a.av_free),
        symbol_slot("avformat_new_stream", a.avformat_new_stream),
        symbol_slot("av_mallocz", a.av_mallocz),
        symbol_slot("av_dict_set", a.av_dict_set),
        symbol_slot("av_dict_set_int", a.av_dict_set_int),
        symbol_slot("avformat_write_header", a.avformat_write_header),
        symbol_slot("av_dict_free", a.av_dict_free),
        symbol_slot("av_packet_alloc", a.av_packet_alloc),
        symbol_slot("av_rescale_q", a.av_rescale_q),
        symbol_slot("av_write_frame", a.av_write_frame),
        symbol_slot("av_packet_free", a.av_packet_free),
        symbol_slot("av_write_trailer", a.av_write_trailer),
        symbol_slot("avio_flush", a.avio_flush),
        symbol_slot("av_freep", a.av_freep),
        symbol_slot("avio_context_free", a.avio_context_free),
        symbol_slot("avformat_free_context", a.avformat_free_context),
        symbol_slot("av_strerror", a.av_strerror)});
        !r)
      return fail(r.error());
    return a;
  }();
  return api;
}

// Only once load_av() has succeeded.
const AvApi& av() { return *load_av(); }

// Goes through av(), so it may be used only after load_av() has succeeded; start() reports a
// loading failure by other means for that reason.
std::string av_error_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av().av_strerror(err, buf, sizeof buf);
  return buf;
}

constexpr int kIoBufferSize = 8192;

// The file is written under a temporary name beside the target and renamed over it once the
// movie box is written: an existing file of that name survives a failed recording.
class Mp4Writer {
 public:
  // Calls go in the order create(), start(), add_track(), write_sample() for each sample,
  // finish(). Objects stay at one address, since the I/O context keeps a pointer to this one; the
  // deleted copy operations also rule out moving.
  Mp4Writer() = default;
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;
  // The I/O context is released before the file beneath it is discarded. After finish() both
  // libavformat pointers and tmp_ are empty.
  ~Mp4Writer() {
    release();
    discard_temp_file(fd_, tmp_);
  }

  Result<void> create(const std::filesystem::path& path) {
    auto tmp = create_temp_beside(path, fd_);
    if (!tmp) return fail(trf("Création du fichier : {}", "Creating the file: {}", tmp.error()));
    tmp_ = *tmp;
    target_ = path;
    return {};
  }

  Result<void> start() {
    if (const auto& loaded = load_av(); !loaded) return fail(trf("MP4 : {}", "MP4: {}", loaded.error()));
    auto bad = [](int rc) { return fail(trf("MP4 : {}", "MP4: {}", av_error_text(rc))); };
    if (int rc = av().avformat_alloc_output_context2(&oc_, nullptr, "mp4", nullptr); rc < 0 || !oc_) return bad(rc);
    // Has to come from av_malloc: libavformat may reallocate or replace the buffer of an I/O
    // context with its own allocator.
    auto* buf = static_cast<std::uint8_t*>(av().av_malloc(kIoBufferSize));
    if (!buf) return bad(AVERROR(ENOMEM));
    // Write-only context: the 1 is the write flag and the read callback is null. Both callbacks
    // get `this` back as their opaque argument.
    pb_ = av().avio_alloc_context(buf, kIoBufferSize, 1, this, nullptr, &Mp4Writer::write_cb, &Mp4Writer::seek_cb);
    if (!pb_) {
      // The context was not created, so nothing else owns the buffer yet.
      av().av_free(buf);
      return bad(AVERROR(ENOMEM));
    }
    oc_->pb = pb_;
    // Tells libavformat that the I/O context belongs to the caller, which is why release() frees
    // it separately.
    oc_->flags |= AVFMT_FLAG_CUSTOM_IO;
    return {};
  }

  // The single video track, its configuration built from the first picture's parameter sets.
  Result<void> add_track(int w, int h, std::uint32_t fps, std::span<const std::uint8_t> sps,
                         std::span<const std::uint8_t> pps) {
    auto bad = [](const std::string& e) { return fail(trf("MP4 piste : {}", "MP4 track: {}", e)); };
    // Bytes 1 to 3 of the SPS are copied into the record below, hence at least 4 bytes; both
    // lengths are stored in 16 bits, hence the upper bound.
    if (sps.size() < 4 || sps.size() > 0xffff || pps.empty() || pps.size() > 0xffff)
      return bad(tr("jeux de paramètres H.264 invalides", "invalid H.264 parameter sets"));
    st_ = av().avformat_new_stream(oc_, nullptr);
    if (!st_) return bad(av_error_text(AVERROR(ENOMEM)));
    // AVC decoder configuration record: version, profile, compatibility, level, 4-byte
    // lengths, one SPS, one PPS.
    std::vector<std::uint8_t> avcc = {1, sps[1], sps[2], sps[3], 0xff, 0xe1};
    // Lengths are big-endian: an SPS of 300 bytes is written as 1, 44.
    avcc.push_back(static_cast<std::uint8_t>(sps.size() >> 8));
    avcc.push_back(static_cast<std::uint8_t>(sps.size()));
    avcc.insert(avcc.end(), sps.begin(), sps.end());
    avcc.push_back(1);
    avcc.push_back(static_cast<std::uint8_t>(pps.size() >> 8));
    avcc.push_back(static_cast<std::uint8_t>(pps.size()));
    avcc.insert(avcc.end(), pps.begin(), pps.end());
    AVCodecParameters* par = st_->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = w;
    par->height = h;
    par->format = AV_PIX_FMT_YUV420P;
    // Allocated by libavutil because the stream's parameters own it and free it with the format
    // context. The zeroed padding is required after extradata, as parsers may read beyond its end;
    // extradata_size does not count it.
    par->extradata = static_cast<std::uint8_t*>(av().av_mallocz(avcc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return bad(av_error_text(AVERROR(ENOMEM)));
    std::memcpy(par->extradata, avcc.data(), avcc.size());
    par->extradata_size = static_cast<int>(avcc.size());
    st_->time_base = AVRational{1, static_cast<int>(fps)};
    st_->avg_frame_rate = AVRational{static_cast<int>(fps), 1};
    av().av_dict_set(&st_->metadata, "language", "und", 0);
    // Taken before the header is written, since avformat_write_header may change the stream's time
    // base. write_sample() converts from this one.
    tb_ = st_->time_base;

    AVDictionary* opts = nullptr;
    av().av_dict_set_int(&opts, "movie_timescale", 1000, 0);
    av().av_dict_set_int(&opts, "video_track_timescale", fps, 0);
    const int rc = av().avformat_write_header(oc_, &opts);
    // The header call leaves the options it did not use in the dictionary, which stays ours to
    // free, on failure too.
    av().av_dict_free(&opts);
    if (rc < 0) return bad(av_error_text(rc));
    return {};
  }

  // `index` counts samples in units of 1/fps. The packet only borrows the bytes: it carries no
  // buffer reference, so freeing it leaves `sample` alone.
  Result<void> write_sample(std::vector<std::uint8_t>& sample, std::int64_t index, bool sync) {
    AVPacket* pkt = av().av_packet_alloc();
    if (!pkt) return fail(trf("MP4 échantillon : {}", "MP4 sample: {}", av_error_text(AVERROR(ENOMEM))));
    pkt->data = sample.data();
    pkt->size = static_cast<int>(sample.size());
    pkt->stream_index = st_->index;
    const AVRational in{1, tb_.den};
    // Decoding and presentation times are equal because the baseline profile has no B pictures to
    // reorder. If the stream had a base of 1/60 for 30 fps, index 3 would become 6 and the
    // duration 2.
    pkt->pts = pkt->dts = av().av_rescale_q(index, in, st_->time_base);
    pkt->duration = av().av_rescale_q(1, in, st_->time_base);
    if (sync) pkt->flags |= AV_PKT_FLAG_KEY;
    const int rc = av().av_write_frame(oc_, pkt);
    av().av_packet_free(&pkt);
    if (rc < 0) return fail(trf("MP4 échantillon : {}", "MP4 sample: {}", av_error_text(rc)));
    return {};
  }

  // The order matters: the trailer completes the movie, the flush pushes out bytes still buffered,
  // the error check catches failed writes, and only then does the file take the target's name.
  Result<void> finish() {
    auto bad = [](const std::string& e) { return fail(trf("MP4 finalisation : {}", "MP4 finalising: {}", e)); };
    if (int rc = av().av_write_trailer(oc_); rc < 0) return bad(av_error_text(rc));
    av().avio_flush(pb_);
    // Buffered writes return no status of their own; a failure in write_cb is kept in the context
    // and would go unnoticed without this test.
    if (pb_->error < 0) return bad(av_error_text(pb_->error));
    release();
    auto done = commit_temp_file(fd_, tmp_, target_);
    tmp_.clear();  // removed by commit_temp_file on failure
    if (!done) return bad(done.error());
    return {};
  }

 private:
  // Can be called repeatedly, as each pointer is null afterwards. A non-null pointer also implies
  // that the library is loaded, so av() is valid here.
  void release() {
    if (pb_) {
      // Freed through the context, not through the pointer allocated in start(), because
      // libavformat may have replaced the buffer meanwhile.
      av().av_freep(&pb_->buffer);
      av().avio_context_free(&pb_);
    }
    if (oc_) {
      oc_->pb = nullptr;
      av().avformat_free_context(oc_);
      oc_ = nullptr;
    }
  }

  // Writes the whole block or reports an error: write() may accept only part of it, so the loop
  // resumes at `done`, and a call interrupted by a signal is repeated.
  static int write_cb(void* opaque, std::uint8_t* buf, int size) {
    auto* self = static_cast<Mp4Writer*>(opaque);
    int done = 0;
    while (done < size) {
      ssize_t n = ::write(self->fd_.fd, buf + done, static_cast<std::size_t>(size - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return AVERROR(errno);
      }
      done += static_cast<int>(n);
    }
    return size;
  }

  // Seeking is needed because the MP4 muxer goes back to fill in sizes it did not know earlier.
  // AVSEEK_SIZE asks for the file size without moving, and AVSEEK_FORCE is masked off since lseek
  // does not know it.
  static std::int64_t seek_cb(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Mp4Writer*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      if (::fstat(self->fd_.fd, &st) != 0) return AVERROR(errno);
      return st.st_size;
    }
    const off_t r = ::lseek(self->fd_.fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : static_cast<std::int64_t>(r);
  }

  FdGuard fd_;
  std::filesystem::path tmp_, target_;
  AVFormatContext* oc_ = nullptr;
  AVIOContext* pb_ = nullptr;
  AVStream* st_ = nullptr;
  AVRational tb_{1, 30};
};

}  // namespace

// The units are views into `s` without their start codes, valid only as long as its bytes. For 0 0
// 0 1 7 9 0 0 1 8 they are {7, 9} and {8}. Bytes before the first start code are ignored and empty
// units are left out, so callers may read u[0].
std::vector<std::span<const std::uint8_t>> split_nal_units(std::span<const std::uint8_t> s) {
  std::vector<std::span<const std::uint8_t>> units;
  const std::size_t n = s.size();
  auto start_code_at = [&](std::size_t i) -> std::size_t {
    // The longer code is tried first; otherwise its leading zero would be attached to the end of
    // the preceding unit.
    if (i + 4 <= n && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1) return 4;
    if (i + 3 <= n && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) return 3;
    return 0;
  };
  std::optional<std::size_t> begin;
  std::size_t i = 0;
  while (i < n) {
    if (const std::size_t len = start_code_at(i)) {
      if (begin && i > *begin) units.push_back(s.subspan(*begin, i - *begin));
      i += len;
      begin = i;
    } else {
      ++i;
    }
  }
  if (begin && n > *begin) units.push_back(s.subspan(*begin, n - *begin));
  return units;
}

// Runs until the sender is gone and returns the number of samples written. On an early error the
// local writer's destructor discards the temporary file, and frames still queued are left to the
// receiver's owner.
Result<std::uint64_t> encode_recording_to_mp4(const std::filesystem::path& path, std::uint32_t fps,
                                              RecorderReceiver& rx) {
  // Both are created late: the encoder needs the size of the first usable frame, and the track
  // needs the parameter sets from the first encoded picture.
  std::optional<H264Encoder> encoder;
  std::optional<Mp4Writer> mp4;
  std::uint64_t samples = 0;
  std::vector<std::uint8_t> bits, sample;
  RecorderFrame f;
  for (;;) {
    if (!rx.recv(f)) {
      // No usable frame came, so no file has been created either.
      if (!mp4) return fail(tr("Aucune frame enregistrée.", "No frame recorded."));
      if (auto r = mp4->finish(); !r) return fail(r.error());
      return samples;
    }
    const std::uint32_t w = f.width, h = f.height;
    if (w < 16 || h < 16) continue;
    // A frame that does not hold what it announces is dropped rather than read past its end.
    if (w % 2 != 0 || h % 2 != 0 || w > 16384 || h > 16384 ||
        f.rgb.size() != static_cast<std::uint64_t>(w) * h * 3)
      continue;
    if (!encoder) {
      encoder.emplace();
      if (auto r = encoder->open(static_cast<int>(w), static_cast<int>(h), fps); !r)
        return fail(trf("OpenH264 : {}", "OpenH264: {}", r.error()));
    } else if (static_cast<int>(w) != encoder->width() || static_cast<int>(h) != encoder->height()) {
      // The track has a single size, fixed by the first usable frame; frames of another size are
      // dropped.
      continue;
    }
    // A picture the screen showed for several sample periods fills each of them.
    for (std::uint32_t rep = 0; rep < std::max<std::uint32_t>(f.samples, 1); ++rep) {
      // Encoded anew for each repetition, so the encoder's timestamps advance together with the
      // samples.
      if (auto r = encoder->encode(f.rgb.data(), bits); !r)
        return fail(trf("encodage : {}", "encoding: {}", r.error()));
      const auto units = split_nal_units(bits);
      if (!mp4) {
        // These point into `bits`, which the next encode() overwrites; add_track() copies them
        // into its configuration record before that.
        std::span<const std::uint8_t> sps, pps;
        for (const auto& u : units) {
          if ((u[0] & 0x1f) == 7 && sps.empty()) sps = u;
          if ((u[0] & 0x1f) == 8 && pps.empty()) pps = u;
        }
        if (sps.empty() || pps.empty())
          return fail(tr("H.264 : SPS/PPS absents de la première frame.",
                         "H.264: SPS/PPS missing from the first frame."));
        mp4.emplace();
        if (auto r = mp4->create(path); !r) return fail(r.error());
        if (auto r = mp4->start(); !r) return fail(r.error());
        if (auto r = mp4->add_track(encoder->width(), encoder->height(), fps, sps, pps); !r)
          return fail(r.error());
      }
      sample.clear();
      bool sync = false;
      for (const auto& u : units) {
        const int type = u[0] & 0x1f;
        // SPS and PPS are already in the track's configuration and are kept out of the samples.
        if (type == 7 || type == 8) continue;
        // Type 5 is a slice of an IDR picture: decoding can start there, so the sample is marked
        // as a key frame.
        if (type == 5) sync = true;
        const auto len = static_cast<std::uint32_t>(u.size());
        // MP4 replaces start codes with a big-endian length, 4 bytes wide as announced in the
        // configuration record: 300 bytes become 0 0 1 44.
        const std::uint8_t be[4] = {
            static_cast<std::uint8_t>(len >> 24), static_cast<std::uint8_t>(len >> 16),
            static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len)};
        sample.insert(sample.end(), be, be + 4);
        sample.insert(sample.end(), u.begin(), u.end());
      }
      // A picture without data does not take a sample number, so indices in the file stay
      // consecutive.
      if (sample.empty()) continue;
      if (auto r = mp4->write_sample(sample, static_cast<std::int64_t>(samples), sync); !r)
        return fail(r.error());
      ++samples;
    }
  }
}

// ---- the handle ---------------------------------------------------------------------------

struct RecorderOutcome {
  std::optional<Result<std::uint64_t>> result;  // none when the thread ended abnormally
};

RecorderHandle::RecorderHandle(RecorderHandle&& o) noexcept { *this = std::move(o); }

RecorderHandle& RecorderHandle::operator=(RecorderHandle&& o) noexcept {
  if (this != &o) {
    // A recording still running in the target is stopped first and its result dropped; this waits
    // for its thread. Overwriting a joinable std::thread would end the program.
    if (thread) (void)stop_recorder(*this);
    // The moved-from handle is left stopped, not holding an empty thread.
    sender = std::move(o.sender);
    o.sender.reset();
    started_at = o.started_at;
    last_frame_at = o.last_frame_at;
    thread = std::move(o.thread);
    o.thread.reset();
    frames_sent = o.frames_sent;
    frames_dropped = o.frames_dropped;
    fps = o.fps;
    thread_gone = o.thread_gone;
    outcome = std::move(o.outcome);
    next_slot = o.next_slot;
    requested_at = o.requested_at;
    held = std::move(o.held);
    o.held.reset();
    held_slot = o.held_slot;
  }
  return *this;
}

// Blocks until the queued frames are encoded and the file is finished. Call stop_recorder()
// beforehand to learn the result.
RecorderHandle::~RecorderHandle() {
  if (thread) (void)stop_recorder(*this);
}

Result<RecorderHandle> start_recorder(const std::filesystem::path& path, std::uint32_t fps) {
  if (fps < 1 || fps > 240)
    return fail(trf("Cadence vidéo invalide : {} images/s (1 à 240)", "Invalid video frame rate: {} fps (1 to 240)", fps));
  auto [tx, rx] = make_recorder_channel(fps);
  // Shared rather than kept inside the handle, because the handle may be moved while the thread
  // runs. The thread writes it and the handle reads it only after the join, so it needs no lock.
  auto outcome = std::make_shared<RecorderOutcome>();
  RecorderHandle h;
  h.fps = fps;
  h.outcome = outcome;
  try {
    h.thread.emplace([path, fps, outcome, rx = std::move(rx)]() mutable {
      try {
        outcome->result = encode_recording_to_mp4(path, fps, rx);
      } catch (...) {
        // Left empty: reported as an abnormal end by stop_recorder.
      }
      // The receiving end goes with the thread: later frames are refused, the queue freed.
      RecorderReceiver gone(std::move(rx));
    });
  } catch (const std::system_error& e) {
    return fail(trf("Impossible de démarrer le thread d'encodage : {}", "Cannot start the encoding thread: {}",
                    e.what()));
  }
  h.sender.emplace(std::move(tx));
  // Slot 0 begins here; slot numbers are computed from this instant.
  h.started_at = RecorderHandle::Clock::now();
  return h;
}

namespace {
// Sends the held picture so that it fills the slots before `until` (at least its own).
bool send_held_picture(RecorderHandle& h, std::uint64_t until,
                       RecorderHandle::Clock::time_point now) {
  // Nothing held means nothing lost, hence true.
  if (!h.held) return true;
  RecorderFrame f = std::move(*h.held);
  // Emptied before sending: a picture the queue refuses is dropped, not tried again.
  h.held.reset();
  // Held in slot 4 with `until` 7, the picture fills slots 4, 5 and 6, so n = 3. With `until` 2
  // the maximum gives 5 − 4 = 1, which also keeps the unsigned subtraction from wrapping.
  const std::uint64_t n = std::max<std::uint64_t>(until, h.held_slot + 1) - h.held_slot;
  f.samples = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
  return send_recorder_frame(h, std::move(f), now);
}
}  // namespace

Result<std::uint64_t> stop_recorder(RecorderHandle& h, RecorderHandle::Clock::time_point now) {
  // The last picture stays on screen until the stop: it fills the slots up to that instant,
  // rounded up, so that the video never ends before the time it covers.
  if (h.held && h.sender) {
    // At 30 fps, a stop after 2.01 s gives 60.3, rounded up to 61: a picture held in slot 58 fills
    // 58, 59 and 60.
    const double s = std::chrono::duration<double>(now - h.started_at).count() *
                     std::max<std::uint32_t>(h.fps, 1);
    send_held_picture(h, s > 0 ? static_cast<std::uint64_t>(std::ceil(s)) : 0, now);
  }
  h.held.reset();
  // Must precede the join: the thread leaves its loop only when the sender is gone, and joining
  // first would wait forever.
  h.sender.reset();
  if (!h.thread) return fail(tr("déjà arrêté", "already stopped"));
  if (h.thread->joinable()) h.thread->join();
  h.thread.reset();
  if (!h.outcome || !h.outcome->result) return fail("thread d'encodage");
  return std::move(*h.outcome->result);
}

// Does not block. frames_sent grows by the slots a picture fills, whereas frames_dropped grows by
// one per refused picture, whatever its length.
bool send_recorder_frame(RecorderHandle& h, RecorderFrame frame, RecorderHandle::Clock::time_point now) {
  if (!h.sender) return false;
  // Read before the frame is moved into the queue.
  const std::uint32_t samples = std::max<std::uint32_t>(frame.samples, 1);
  switch (h.sender->send(std::move(frame))) {
    case RecorderSend::Sent:
      h.frames_sent += samples;
      h.last_frame_at = now;
      return true;
    case RecorderSend::Full:
      ++h.frames_dropped;
      return false;
    case RecorderSend::Closed:
      // From here on recorder_frame_due() answers false, so callers that ask it stop requesting
      // pictures.
      h.thread_gone = true;
      return false;
  }
  return false;
}

// Slot k covers the time from k/fps up to, but not including, (k + 1)/fps after the start: at 30
// fps, 110 ms gives 3.3, so slot 3. Times before the start count as slot 0.
std::uint64_t recorder_slot(const RecorderHandle& h, RecorderHandle::Clock::time_point at) {
  if (at <= h.started_at) return 0;
  const double fps = std::max<std::uint32_t>(h.fps, 1);
  return static_cast<std::uint64_t>(
      std::floor(std::chrono::duration<double>(at - h.started_at).count() * fps));
}

bool recorder_frame_due(const RecorderHandle& h, RecorderHandle::Clock::time_point now) {
  if (!h.sender || h.thread_gone) return false;
  return recorder_slot(h, now) >= h.next_slot;
}

// Called when a picture is asked for, which may be well before it arrives; the request time is
// kept because it decides the picture's slot. Moving next_slot past the current slot limits
// requests to one per slot, and the maximum keeps it from going back.
void recorder_frame_requested(RecorderHandle& h, RecorderHandle::Clock::time_point now) {
  h.requested_at = now;
  h.next_slot = std::max(h.next_slot, recorder_slot(h, now) + 1);
}

// Keeps the new picture and sends the previous one, whose length is known only now. Held in slot 3
// with the new one requested in slot 6, the old picture gets 3 samples. The return value concerns
// that previous picture, not `frame`.
bool send_recorder_picture(RecorderHandle& h, RecorderFrame frame,
                           RecorderHandle::Clock::time_point now) {
  const std::uint64_t asked = recorder_slot(h, h.requested_at.value_or(now));
  h.requested_at.reset();
  bool ok = true;
  // The first picture goes to slot 0 whenever it was requested, so the video starts at the start
  // of the recording.
  std::uint64_t slot = 0;
  if (h.held) {
    // Two pictures requested within one slot get successive slots, so slot numbers strictly
    // increase.
    slot = std::max(asked, h.held_slot + 1);
    ok = send_held_picture(h, slot, now);
  }
  frame.samples = 1;
  h.held = std::move(frame);
  h.held_slot = slot;
  h.next_slot = std::max(h.next_slot, slot + 1);
  return ok;
}

// The rectangle is half-open, [x0, x1) by [y0, y1), and is clipped to the image; reversed or
// outside bounds give an empty size and no frame. Alpha is dropped.
std::optional<RecorderFrame> crop_rgba_to_frame(std::span<const std::uint8_t> rgba, int width, int height, int x0,
                                                int y0, int x1, int y1) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return std::nullopt;
  x0 = std::clamp(x0, 0, width);
  x1 = std::clamp(x1, 0, width);
  y0 = std::clamp(y0, 0, height);
  y1 = std::clamp(y1, 0, height);
  const int w = std::max(0, x1 - x0), h = std::max(0, y1 - y0);
  // Same minimum as the encoding loop, which would discard a smaller frame.
  if (w < 16 || h < 16) return std::nullopt;
  RecorderFrame f;
  // Rounded down to even, as the chroma blocks of 2 × 2 need: a crop 101 wide loses its last
  // column and becomes 100.
  f.width = static_cast<std::uint32_t>(w & ~1);
  f.height = static_cast<std::uint32_t>(h & ~1);
  f.rgb.resize(static_cast<std::size_t>(f.width) * f.height * 3);
  std::uint8_t* out = f.rgb.data();
  for (std::uint32_t row = 0; row < f.height; ++row) {
    // Steps by the full image width, not the crop's, and computes in size_t so that large images
    // do not overflow int.
    const std::uint8_t* in = rgba.data() + ((static_cast<std::size_t>(y0) + row) * width + x0) * 4;
    for (std::uint32_t col = 0; col < f.width; ++col, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
  return f;
}

// The dropped count appears only when it is not zero.
std::string recording_summary(std::uint64_t samples, std::uint64_t frames_dropped) {
  std::string s = trf("🎬 {} images enregistrées", "🎬 {} frames recorded", samples);
  if (frames_dropped > 0) s += trf(" ({} images perdues)", " ({} frames dropped)", frames_dropped);
  return s;
}

}  // namespace tv
