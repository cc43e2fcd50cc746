// The layout autosave: every frame while a recording is open, written only when the compact
// text differs from the last text tried.
#include "app/autosave.h"
#include "app/layout_apply.h"
#include "settings/files.h"
#include "base/thread.h"

namespace tv {

namespace {

// The layout's text when it differs from the last text tried, none otherwise.
std::optional<std::string> changed_layout_text(const App& app) {
  if (!app.dataset) return std::nullopt;
  std::string text;
  layout_to_json(build_layout_config(app), text);
  if (text.empty() || text == app.last_layout_text) return std::nullopt;
  return text;
}

}  // namespace

bool autosave_layout(App& app) {
  std::optional<std::string> text = changed_layout_text(app);
  if (!text) return false;
  (void)save_layout_text(layout_path(), *text);  // errors stay silent; the text is not retried
  app.last_layout_text = std::move(*text);
  return true;
}

bool autosave_layout_in_background(App& app) {
  std::optional<std::string> text = changed_layout_text(app);
  if (!text) return false;
  if (!app.layout_writer) app.layout_writer = std::make_shared<LayoutWriter>();
  app.layout_writer->post(layout_path(), *text);
  app.last_layout_text = std::move(*text);
  return true;
}

void LayoutWriter::post(std::filesystem::path path, std::string text) {
  {
    std::lock_guard l(m_);
    waiting_.emplace(std::move(path), std::move(text));
    if (!thread_) thread_ = try_start_thread([this] { run(); });
    if (thread_) {
      cv_.notify_one();
      return;
    }
  }
  // No thread to be had: written here.
  auto [p, t] = std::move(*std::exchange(waiting_, std::nullopt));
  (void)save_layout_text(p, t);
}

void LayoutWriter::run() {
  std::unique_lock l(m_);
  for (;;) {
    cv_.wait(l, [this] { return stop_ || waiting_; });
    if (!waiting_) return;  // stopped with nothing left
    auto [p, t] = std::move(*std::exchange(waiting_, std::nullopt));
    l.unlock();
    (void)save_layout_text(p, t);  // errors stay silent, as on the frame
    l.lock();
  }
}

LayoutWriter::~LayoutWriter() {
  {
    std::lock_guard l(m_);
    stop_ = true;
  }
  cv_.notify_one();
  if (thread_ && thread_->joinable()) thread_->join();
}

}  // namespace tv
