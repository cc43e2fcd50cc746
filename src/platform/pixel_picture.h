// Heavy geometry drawn as its picture at the pixel grid of its area. The full geometry is
// painted with the ordinary draw-list calls into a list of no frame, on a worker, composited
// there into one image (compute/pixel_raster.h), and the frame draws the image: one texture
// when the painter has a renderer, else its runs of equal pixels as rectangles. The picture is
// remade on a worker whenever its key (view, area, data, styles) changes; until the new one
// lands the window shows the previous picture, moved to where it now belongs when the caller
// can say, or a "preparing" hint.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

#include "platform/plot_items.h"

namespace tv {

// The list a worker paints the full geometry into, composited into the picture piece by piece.
class OffscreenList {
 public:
  virtual ~OffscreenList() = default;
  virtual ImDrawList& list() = 0;
  // Composites what the list holds and empties it when it has grown large. False once the
  // picture is no longer wanted (the painter may stop).
  virtual bool flush_if_large() = 0;
};
using PicturePaint = std::function<void(OffscreenList&)>;

// From a picture's key to where the picture made for it lies now (min x, min y, max x, max y in
// points), when the view only moved or scaled; none when it cannot be placed.
using PicturePlace =
    std::function<std::optional<std::array<float, 4>>(std::span<const double> key)>;

// Geometry of at least this many points is drawn as a picture.
inline constexpr std::size_t kPicturePoints = 40'000;

// Whether geometry of `count` points is drawn as a picture: from `from` points on, unless the
// pictures are turned off (tests that draw the full geometry to compare it with the picture).
bool use_picture(std::size_t count, std::size_t from = kPicturePoints);
void set_pictures_enabled(bool on);
// Pictures started whose result has not landed yet, over every window of the process.
std::size_t pictures_in_progress();

// The place of a plot's previous picture under the transform `now`, for keys that begin with
// the bounds they were made for (x min, x max, y min, y max) and end with the rectangle.
PicturePlace plot_picture_place(const PlotTransform& now);

// The full geometry of a plot item painted as the plot would (platform/plot_widget.h), in
// pieces composited one after the other so that the worker's list stays small. `points` must
// outlive the painting (the callers hand shared copies to the worker).
struct PlotLineStyle;
struct PlotMarkerStyle;
void paint_line_picture(OffscreenList& off, std::span<const PlotXY> points, const PlotTransform& t,
                        const PlotLineStyle& style);
void paint_points_picture(OffscreenList& off, std::span<const PlotXY> points,
                          const PlotTransform& t, const PlotMarkerStyle& style);

// Waits until no worker paints a picture, however long that takes. Workers paint with the
// toolkit's draw lists, whose allocations count into the current toolkit context: a loop or a
// test harness waits before it destroys its context, which a worker still running would write to.
void wait_for_picture_workers();
// Threads inside wait_for_picture_workers() now (a test's view of a teardown held by a worker).
std::size_t picture_worker_waiters();

class PixelPicture {
 public:
  PixelPicture();
  ~PixelPicture();
  PixelPicture(PixelPicture&&) noexcept;
  PixelPicture& operator=(PixelPicture&&) noexcept;

  // Draws the picture of `key` over `rect` into `dl`, starting `paint` on a worker when the
  // picture shown was made for another key. Returns true when the picture drawn is the one of
  // `key`.
  bool draw(ImDrawList* dl, const ScreenRect& rect, std::vector<double> key, PicturePaint paint,
            const PicturePlace& place = {});

  // True while a worker makes a picture.
  bool pending() const;
  // Waits until the worker has finished (tests and benchmarks); false when none runs.
  bool wait(double seconds);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace tv
