// The map-tile key dialog: the masked field, the credential storage, and a layout autosave
// that never carries the key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/app.h"
#include "app/autosave.h"
#include "base/file.h"
#include "settings/credentials.h"
#include "settings/files.h"
#include "ui/channel_panel_harness.h"
#include "ui/channel_panel_support.h"
#include "support/scoped_env.h"
#include "ui/map_key_dialog.h"

namespace tv {
namespace {

using namespace test;

// Plain ASCII and distinctive, so finding it in the drawn text or in a file means that the key
// itself was written there.
constexpr const char* kKey = "Zq7kS3cretTileKey";

struct KeyHost {
  PanelHarness h;
  English en;
  App app;
  MemoryCredentialStore store;
  std::string log;
  KeyHost() {
    // Installed before the first frame, so the dialog works on the in-memory store from the start.
    // Only a pointer is handed over, and the destructor withdraws it while the store still exists.
    set_credential_store(&store);
    app.key_open = true;
    h.set_frame([this] {
      log = logged_text([this] {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        show_map_key_dialog(app.key_open, app.maptiler_key);
      });
    });
    h.run(2);
  }
  ~KeyHost() { set_credential_store(nullptr); }
  ImGuiWindow* dialog() { return window_named_like("maptiler_key_dialog"); }
  ImVec2 field() { return centre(h, str_id(dialog()->ID, "##maptiler_key")); }
};

TEST(MapKeyDialog, FreshStartShowsTheHintInAnEmptyField) {
  KeyHost k;
  ASSERT_TRUE(k.dialog());
  EXPECT_TRUE(shows(k.log, "🔑  MapTiler key"));
  EXPECT_TRUE(shows(k.log, "paste the key here"));
  EXPECT_TRUE(shows(k.log, "→ Account → API keys"));
  EXPECT_FLOAT_EQ(k.dialog()->Size.x, 440.0f);
}

TEST(MapKeyDialog, PastedKeyIsMaskedStoredAndNeverInTheLayoutFile) {
  const std::filesystem::path home = std::filesystem::temp_directory_path() / "tv_map_key_test";
  std::filesystem::create_directories(home);
  test::ScopedEnv env{"HOME"};
  // HOME is redirected before the host is built, and the inner block destroys the host before the
  // folder is deleted.
  test::ScopedEnv::set("HOME", home.string());

  {
    KeyHost k;
    k.h.click(k.field());
    k.h.type_text(kKey);
    k.h.run();
    EXPECT_EQ(k.app.maptiler_key, kKey);
    // Typing alone updates both the App and the store; there is no confirming step.
    EXPECT_EQ(k.store.value, kKey);
    EXPECT_FALSE(shows(k.log, kKey));  // drawn masked

    // Closing the window keeps the key; the autosave writes it empty.
    k.h.click(centre(k.h, str_id(k.dialog()->ID, "#CLOSE")));
    k.h.run();
    EXPECT_FALSE(k.app.key_open);
    EXPECT_EQ(k.app.maptiler_key, kKey);
    k.app.dataset = Dataset{};
    ASSERT_TRUE(autosave_layout(k.app));
    auto text = read_text_file(layout_path());
    ASSERT_TRUE(text);
    // The field remains in the file with an empty value. The search that follows covers the whole
    // text, so the key cannot hide under another name either.
    EXPECT_NE(text->find("\"maptiler_key\":\"\""), std::string::npos);
    EXPECT_EQ(text->find(kKey), std::string::npos);
  }
  std::filesystem::remove_all(home);
}

TEST(MapKeyDialog, ErasingTheFieldClearsTheStoredKeyAndShowRevealsIt) {
  KeyHost k;
  // The store is filled as well as the App, otherwise finding it empty at the end would prove
  // nothing.
  k.store.value = kKey;
  k.app.maptiler_key = kKey;
  k.h.run();
  k.h.click(centre(k.h, str_id(k.dialog()->ID, ui_text("Show"))));
  k.h.run();
  EXPECT_TRUE(shows(k.log, kKey));
  k.h.click(k.field());
  // Runs one press more than the 17 characters of the key, 18 in all; the extra one falls on an
  // empty field and must do no harm.
  for (std::size_t i = 0; i <= std::string(kKey).size(); ++i) k.h.press_key(SDL_SCANCODE_BACKSPACE);
  EXPECT_EQ(k.app.maptiler_key, "");
  EXPECT_EQ(k.store.value, "");
  EXPECT_TRUE(shows(k.log, "paste the key here"));
}

}  // namespace
}  // namespace tv
