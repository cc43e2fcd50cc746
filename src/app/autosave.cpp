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

namespace {
// Writes what is waiting until nothing is.
void drain(LayoutWriter::State& s) {
  std::unique_lock l(s.m);
  while (s.waiting) {
    auto [p, t] = std::move(*std::exchange(s.waiting, std::nullopt));
    l.unlock();
    (void)save_layout_text(p, t);  // errors stay silent, as on the frame
    l.lock();
  }
  s.draining = false;
  s.cv.notify_all();
}
}  // namespace

void LayoutWriter::post(std::filesystem::path path, std::string text) {
  {
    std::lock_guard l(s_->m);
    s_->waiting.emplace(std::move(path), std::move(text));
    if (s_->draining) return;  // the worker writing takes it next
    s_->draining = true;
  }
  // Written on a kept worker (none is made on the frame); without one, here. A task dropped
  // unrun writes where it is dropped.
  struct Drain {
    std::shared_ptr<State> s;
    explicit Drain(std::shared_ptr<State> s) : s(std::move(s)) {}
    Drain(Drain&&) noexcept = default;
    ~Drain() {
      if (s) drain(*s);
    }
    void operator()() { drain(*std::exchange(s, nullptr)); }
  };
  if (!run_on_worker(WorkerTask(Drain(s_)))) drain(*s_);
}

LayoutWriter::~LayoutWriter() {
  std::unique_lock l(s_->m);
  s_->cv.wait(l, [this] { return !s_->draining; });
}

}  // namespace tv
