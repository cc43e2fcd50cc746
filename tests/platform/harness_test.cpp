// The headless harness itself, fonts and the symbol layer, input, dialogs, browser, repaint.
#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf.h"
#include "platform/browser.h"
#include "platform/clipboard.h"
#include "platform/file_dialog.h"
#include "platform/window_loop.h"
#include "support/gui_harness.h"

namespace tv {
namespace {

using test::GuiHarness;

TEST(Harness, ClickDragKeysTextAndScroll) {
  GuiHarness h;
  int clicks = 0;
  float value = 0.0f;
  char text[32] = "";
  int ctrl_s = 0, plain_s = 0;
  float scroll_y = 0;
  h.set_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("Panel");
    if (ImGui::Button("OK")) ++clicks;
    ImGui::SetNextItemWidth(200);
    ImGui::SliderFloat("Gain", &value, 0.0f, 100.0f);
    ImGui::InputText("Name", text, sizeof text);
    if (ImGui::IsKeyPressed(SDL_SCANCODE_S, false)) (ImGui::GetIO().KeyCtrl ? ctrl_s : plain_s)++;
    for (int i = 0; i < 40; ++i) ImGui::Text("row %d", i);
    scroll_y = ImGui::GetScrollY();
    ImGui::End();
  });
  h.run(2);

  h.click(h.center_of("Panel", "OK"));
  EXPECT_EQ(clicks, 1);
  h.click(ImVec2(5, 5));  // outside every widget
  EXPECT_EQ(clicks, 1);

  auto gain = h.rect_of("Panel", "Gain");
  ASSERT_TRUE(gain);
  h.drag(ImVec2(gain->Min.x + 2, gain->GetCenter().y), ImVec2(gain->Max.x + 50, gain->GetCenter().y));
  EXPECT_FLOAT_EQ(value, 100.0f);

  h.press_key(SDL_SCANCODE_S, {.ctrl = true});
  h.press_key(SDL_SCANCODE_S);
  EXPECT_EQ(ctrl_s, 1);
  EXPECT_EQ(plain_s, 1);

  h.click(h.center_of("Panel", "Name"));
  EXPECT_TRUE(frame_input().text_field_focused());
  h.type_text("Ab→1");
  h.press_key(SDL_SCANCODE_BACKSPACE);
  EXPECT_STREQ(text, "Ab→");

  h.scroll(ImVec2(200, 150), -3.0f);
  h.run();
  EXPECT_GT(scroll_y, 0.0f);
}

TEST(Harness, WidgetsUnderPushedIdsAndMissingOnes) {
  GuiHarness h;
  h.set_frame([&] {
    ImGui::Begin("Tools");
    ImGui::PushID("row");
    ImGui::Button("Del");
    ImGui::PopID();
    ImGui::End();
  });
  h.run(2);
  EXPECT_TRUE(h.rect_of("Tools", "row/Del"));
  EXPECT_FALSE(h.rect_of("Tools", "Del"));
  EXPECT_FALSE(h.rect_of("Nowhere", "Del"));
  EXPECT_TRUE(h.window_rect("Tools"));
}

TEST(Input, TakenKeysAreTakenOncePerFrame) {
  GuiHarness h;
  bool first = false, second = false;
  h.set_frame([&] {
    if (ImGui::IsKeyPressed(SDL_SCANCODE_L, false)) {
      first = frame_input().take_key(SDL_SCANCODE_L);
      second = frame_input().take_key(SDL_SCANCODE_L);
    }
  });
  h.press_key(SDL_SCANCODE_L);
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
  EXPECT_FALSE(frame_input().key_taken(SDL_SCANCODE_L));  // cleared after the frame
}

SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  return e;
}

TEST(Input, TapsAndPinch) {
  FrameInput in;
  in.handle_event(finger(SDL_FINGERDOWN, 1, 0.5f, 0.5f), 1000, 800);
  in.handle_event(finger(SDL_FINGERUP, 1, 0.502f, 0.5f), 1000, 800);
  ASSERT_EQ(in.taps().size(), 1u);
  EXPECT_NEAR(in.taps()[0].x, 502.0f, 1e-3);
  // A finger that travelled is no tap.
  in.handle_event(finger(SDL_FINGERDOWN, 2, 0.1f, 0.1f), 1000, 800);
  in.handle_event(finger(SDL_FINGERMOTION, 2, 0.3f, 0.1f), 1000, 800);
  in.handle_event(finger(SDL_FINGERUP, 2, 0.3f, 0.1f), 1000, 800);
  EXPECT_EQ(in.taps().size(), 1u);
  in.end_frame();
  EXPECT_TRUE(in.taps().empty());

  // Two fingers moving apart from 200 px to 300 px: factor 1.5 over the frame, no tap.
  in.handle_event(finger(SDL_FINGERDOWN, 3, 0.4f, 0.5f), 1000, 800);
  in.handle_event(finger(SDL_FINGERDOWN, 4, 0.6f, 0.5f), 1000, 800);
  in.handle_event(finger(SDL_FINGERMOTION, 4, 0.65f, 0.5f), 1000, 800);
  in.handle_event(finger(SDL_FINGERMOTION, 3, 0.35f, 0.5f), 1000, 800);
  EXPECT_NEAR(in.pinch_factor(), 1.5f, 1e-4);
  EXPECT_NEAR(in.pinch_centre().x, 500.0f, 1e-3);
  in.handle_event(finger(SDL_FINGERUP, 3, 0.35f, 0.5f), 1000, 800);
  in.handle_event(finger(SDL_FINGERUP, 4, 0.65f, 0.5f), 1000, 800);
  EXPECT_TRUE(in.taps().empty());
  EXPECT_EQ(in.fingers_down(), 0);
}

TEST(Input, PointerFromTheWindowsMouseEvents) {
  FrameInput in;
  ImGuiIO io;  // only its pointer fields are used
  auto apply = [&](ImVec2 backend, bool held) {
    io.MousePos = backend;
    io.MouseDown[0] = held;
    in.apply_pointer(io);
    return io.MousePos;
  };
  auto motion = [](int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
  };
  auto window_event = [](Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
  };
  // No mouse event yet: the backend's pointer stands.
  EXPECT_EQ(apply(ImVec2(5, 6), false).x, 5.0f);
  in.handle_event(motion(300, 200), 1000, 800);
  EXPECT_EQ(apply(ImVec2(10, 10), true).x, 300.0f);  // a held button: the backend's is stale
  // A touch screen's synthesised mouse moves nothing.
  in.handle_event(motion(900, 700, SDL_TOUCH_MOUSEID), 1000, 800);
  EXPECT_EQ(apply(ImVec2(10, 10), false).x, 300.0f);
  // Out of the window: kept only while a button is held (a drag goes on outside).
  in.handle_event(motion(1100, 200), 1000, 800);
  in.handle_event(window_event(SDL_WINDOWEVENT_LEAVE), 1000, 800);
  EXPECT_EQ(apply(ImVec2(10, 10), true).x, 1100.0f);
  EXPECT_EQ(apply(ImVec2(-FLT_MAX, -FLT_MAX), false).x, -FLT_MAX);
  in.handle_event(window_event(SDL_WINDOWEVENT_ENTER), 1000, 800);
  EXPECT_EQ(apply(ImVec2(10, 10), false).x, 1100.0f);
}

TEST(Input, TouchZoomRange) {
  for (auto [in, out] : {std::pair{0.5f, 1.0f}, {1.7f, 1.7f}, {3.0f, 2.5f}, {std::nanf(""), 1.0f}})
    EXPECT_FLOAT_EQ(clamp_touch_zoom(in), out) << in;
}

TEST(Fonts, TextStylesAndSizeLookup) {
  GuiHarness h;
  ASSERT_TRUE(h.fonts_ok());
  EXPECT_FLOAT_EQ(text_font(TextStyle::Heading)->FontSize, 16.0f);
  EXPECT_FLOAT_EQ(text_font(TextStyle::Body)->FontSize, 13.0f);
  EXPECT_FLOAT_EQ(text_font(TextStyle::Small)->FontSize, 11.0f);
  EXPECT_FLOAT_EQ(text_font(TextStyle::Monospace)->FontSize, 12.5f);
  EXPECT_EQ(ImGui::GetIO().FontDefault, text_font(TextStyle::Body));
  EXPECT_FLOAT_EQ(ui_font(10.5f)->FontSize, 10.5f);
  EXPECT_FLOAT_EQ(ui_font(15.0f)->FontSize, 16.0f);   // the next size up
  EXPECT_FLOAT_EQ(ui_font(500.0f)->FontSize, 32.0f);  // the largest
}

// Every symbol the labels use, below U+FFFF from the fonts, above it from the glyph layer.
TEST(Fonts, EverySymbolOfTheLabelsHasAGlyph) {
  GuiHarness h;
  const char* bmp =
      "ƒʳˣΔΣβθπστφχᵉ–—“”•…ℹ←↑→↺⇄−√≈≠≤⏳⏸⏺■▶▸◆●★⚖⚙⚠⛰✂✏✓✔✕✖✨✳❓➕⟳⤵⬇＋°µ²³±×⌖";
  // The big display sizes carry Latin and the common symbols only.
  const char* big = "°±−×·…—–“”•←↑→↓⇄↺●■◆▶▸✓✔✕✖⚙⚠0123456789.,:;-+ AZaz éèàç";
  for (ImFont* f : {text_font(TextStyle::Body), text_font(TextStyle::Small), text_font(TextStyle::Heading),
                    text_font(TextStyle::Monospace), ui_font(24.0f), ui_font(12.0f, true)}) {
    const char* p = f->FontSize >= 20.0f ? big : bmp;
    while (*p) {
      unsigned c = 0;
      p += ImTextCharFromUtf8(&c, p, nullptr);
      EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
          << std::hex << "U+" << c << " at " << f->FontSize;
    }
    int coloured = 0;
    for (char32_t s : layered_symbols()) {
      const ImFontGlyph* g = f->FindGlyphNoFallback(layered_code_point(s));
      ASSERT_NE(g, nullptr) << std::hex << "U+" << static_cast<unsigned>(s);
      EXPECT_TRUE(g->Visible);
      EXPECT_GE(g->AdvanceX, f->FontSize * 0.8f);
      coloured += g->Colored;
    }
    EXPECT_GE(coloured, static_cast<int>(layered_symbols().size()) - 2);  // 🗔 comes from Symbola
  }
}

TEST(Fonts, TextMappingOfSymbolsAboveFFFF) {
  EXPECT_EQ(ui_text("Plain text — ✓"), "Plain text — ✓");
  const std::string map = ui_text("🗺 Map");
  std::string want;
  append_utf8(want, layered_code_point(U'🗺'));
  EXPECT_EQ(map, want + " Map");
  EXPECT_EQ(ui_text("⚠️ warn"), "⚠ warn");  // variation selector dropped
  // Unknown or truncated 4-byte sequences pass unchanged.
  EXPECT_EQ(ui_text("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(ui_text("a\xF0\x9F"), "a\xF0\x9F");
  // A mapped label draws its glyph, not the fallback '?'.
  GuiHarness h;
  ImFont* f = text_font(TextStyle::Body);
  const ImVec2 with = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, map.c_str());
  const ImVec2 without = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0, " Map");
  EXPECT_GE(with.x - without.x, f->FontSize * 0.8f);
}

TEST(Clipboard, RoundTripInTheToolkit) {
  GuiHarness h;
  set_clipboard_text("t\tmax\n1.0\t2.0");
  EXPECT_EQ(clipboard_text(), "t\tmax\n1.0\t2.0");
}

TEST(FileDialogs, PatternsAndReplaceableDialogs) {
  EXPECT_EQ(case_insensitive_pattern("csv"), "*.[cC][sS][vV]");
  EXPECT_EQ(case_insensitive_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(case_insensitive_pattern("a*"), "*.[aA][*]");

  auto scripted = std::make_unique<ScriptedFileDialogs>();
  ScriptedFileDialogs* s = scripted.get();
  s->answers = {std::filesystem::path("/tmp/run.csv"), std::nullopt};
  set_file_dialogs(std::move(scripted));
  FileDialogRequest req{"Open", {{"Data (CSV)", {"csv"}}}, {}, {}};
  EXPECT_EQ(file_dialogs().open_file(req), std::filesystem::path("/tmp/run.csv"));
  EXPECT_EQ(file_dialogs().save_file(req), std::nullopt);
  EXPECT_EQ(s->open_requests.size(), 1u);
  EXPECT_EQ(s->save_requests[0].filters[0].name, "Data (CSV)");
  set_file_dialogs(nullptr);
}

TEST(Browser, ArgumentGoesLiterallyWithoutShell) {
  const auto dir = std::filesystem::temp_directory_path() / ("tv_browser_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto odd = dir / "a b;$(touch pwned)&.html";
  ASSERT_TRUE(open_in_browser(odd, "touch"));
  for (int i = 0; i < 200 && !std::filesystem::exists(odd); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(odd));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
  const auto missing = open_in_browser(odd, "tv-no-such-program");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("tv-no-such-program"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(RepaintSchedule, EarliestDeadlineThenIdle) {
  using namespace std::chrono_literals;
  RepaintSchedule s;
  const auto t0 = RepaintSchedule::Clock::now();
  EXPECT_EQ(s.wait_ms(t0), 0);  // the first frames are drawn at once
  for (int i = 0; i < RepaintSchedule::kSettleFrames; ++i) s.frame_drawn(t0);
  EXPECT_EQ(s.wait_ms(t0), std::nullopt);  // idle: wait for events without limit
  s.request_after(150, t0);
  s.request_after(20, t0);
  s.request_after(300, t0);
  EXPECT_EQ(s.wait_ms(t0), 20);
  EXPECT_EQ(s.wait_ms(t0 + 15ms), 5);
  EXPECT_EQ(s.wait_ms(t0 + 25ms), 0);
  s.frame_drawn(t0 + 25ms);
  EXPECT_EQ(s.wait_ms(t0 + 25ms), std::nullopt);  // one deadline, one frame
  // A request made while a frame is drawn is kept for the next one.
  s.request_after(0, t0 + 40ms);
  s.frame_drawn(t0 + 35ms);
  EXPECT_EQ(s.wait_ms(t0 + 41ms), 0);
  s.frame_drawn(t0 + 45ms);
  EXPECT_EQ(s.wait_ms(t0 + 46ms), std::nullopt);
  // A frame drawn for a deadline that has passed keeps a request made while it is drawn.
  s.request_after(10, t0 + 50ms);
  s.request_after(0, t0 + 75ms);
  s.frame_drawn(t0 + 70ms);
  EXPECT_EQ(s.wait_ms(t0 + 76ms), 0);
  s.input_arrived();
  EXPECT_EQ(s.wait_ms(t0 + 30ms), 0);
}

// Workers' results: a frame shortly after the first, one for all that arrive meanwhile, and
// the next such frame no sooner than the gap after the last.
TEST(RepaintSchedule, ResultsArrivingTogetherShareOneFrameAndLandingsKeepAGap) {
  using namespace std::chrono_literals;
  using S = RepaintSchedule;
  RepaintSchedule s;
  const auto t0 = S::Clock::now();
  for (int i = 0; i < S::kSettleFrames; ++i) s.frame_drawn(t0);
  ASSERT_EQ(s.wait_ms(t0), std::nullopt);
  s.result_arrived(t0);
  s.result_arrived(t0 + 5ms);
  s.result_arrived(t0 + 20ms);
  EXPECT_EQ(s.wait_ms(t0), S::kLandingGatherMs);  // the first one sets the frame
  EXPECT_EQ(s.wait_ms(t0 + 20ms), S::kLandingGatherMs - 20);
  const auto f1 = t0 + std::chrono::milliseconds(S::kLandingGatherMs);
  EXPECT_EQ(s.wait_ms(f1), 0);
  s.frame_drawn(f1);
  EXPECT_EQ(s.wait_ms(f1), std::nullopt);  // all three taken by it
  // The next result soon after: its frame waits for the gap after the last landing.
  s.result_arrived(f1 + 10ms);
  EXPECT_EQ(s.wait_ms(f1 + 10ms), S::kLandingGapMs - 10);
  // A frame drawn meanwhile for input takes it: nothing more is due.
  s.input_arrived();
  for (int i = 0; i < S::kSettleFrames; ++i) s.frame_drawn(f1 + 40ms);
  EXPECT_EQ(s.wait_ms(f1 + 41ms), std::nullopt);
  // A result arriving while a frame is drawn is left for a frame after it.
  s.result_arrived(f1 + 300ms);
  s.frame_drawn(f1 + 290ms);
  EXPECT_EQ(s.wait_ms(f1 + 301ms), S::kLandingGatherMs - 1);

  // Results that keep coming (one every 50 ms for 2 s, a layout's pictures one after another):
  // each landing waits a longer gap than the last, up to the longest, so that 40 results take
  // 7 redraws rather than one every kLandingGapMs.
  RepaintSchedule r;
  const auto z = S::Clock::now();
  for (int i = 0; i < S::kSettleFrames; ++i) r.frame_drawn(z);
  std::vector<long> landings;  // ms after z
  for (long ms = 0; ms < 2000; ++ms) {
    const auto t = z + std::chrono::milliseconds(ms);
    if (ms % 50 == 0 && ms < 1950) r.result_arrived(t);
    if (r.wait_ms(t) == 0) {
      r.frame_drawn(t);
      landings.push_back(ms);
    }
  }
  const long g = S::kLandingGatherMs, g1 = S::kLandingGapMs, g2 = 2 * g1, gm = S::kLandingGapMaxMs;
  ASSERT_EQ(gm, 4 * g1);
  EXPECT_EQ(landings, (std::vector<long>{g, g + g1, g + g1 + g2, g + g1 + g2 + gm, g + g1 + g2 + 2 * gm,
                                         g + g1 + g2 + 3 * gm, g + g1 + g2 + 4 * gm}));
  EXPECT_EQ(r.wait_ms(z + 2000ms), std::nullopt);  // the last ones were taken
  // After a quiet spell a result lands soon again, and the gap starts again from the shortest.
  const auto q = z + std::chrono::milliseconds(landings.back() + gm + 100);
  r.result_arrived(q);
  EXPECT_EQ(r.wait_ms(q), g);
  r.frame_drawn(q + std::chrono::milliseconds(g));
  r.result_arrived(q + std::chrono::milliseconds(g + 10));
  EXPECT_EQ(r.wait_ms(q + std::chrono::milliseconds(g + 10)), g1 - 10);
}

}  // namespace
}  // namespace tv
