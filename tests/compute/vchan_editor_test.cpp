#include <gtest/gtest.h>

#include "support/dataset_fixture.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/lang.h"
#include "compute/function_reference.h"
#include "compute/vchan.h"
#include "compute/vchan_editor.h"
#include "compute/vchan_parse.h"

namespace tv {
namespace {

Dataset recording() {
  Dataset ds;
  ds.time = {0.0, 1.0, 2.0};
  ds.channels.push_back(test::make_channel("speed", {10.0, 20.0, 30.0}));
  return ds;
}

// The form filled and submitted; returns the message (empty on success).
std::string submit(VirtualChannelEditor& ed, Dataset& ds, const std::string& name,
                   const std::string& formula, const std::string& unit = "") {
  ed.name = name;
  ed.formula = formula;
  ed.unit = unit;
  const VirtualChannelChange change = submit_virtual_channel(ed, ds);
  EXPECT_EQ(change.changed, !ed.message.has_value());
  return ed.message.value_or("");
}

TEST(VirtualChannelEditor, RefusalsGiveTheirMessageInBothLanguages) {
  const unsigned char saved = UI_LANG.load();
  struct Case {
    const char* name;
    const char* formula;
    bool edit_missing;
    const char* fr;
    const char* en;
  };
  const Case cases[] = {
      {"  ", "speed", false, "Donnez un nom au canal.", "Give the channel a name."},
      {"speed", "1", false, "Nom déjà utilisé : speed", "Name already in use : speed"},
      {"kmh", "1", true, "Canal introuvable.", "Channel not found."},
  };
  for (const Case& c : cases) {
    for (unsigned char lang : {0, 1}) {
      UI_LANG = lang;
      Dataset ds = recording();
      VirtualChannelEditor ed;
      if (c.edit_missing) ed.editing = "gone";
      EXPECT_EQ(submit(ed, ds, c.name, c.formula), lang ? c.en : c.fr) << c.name;
      EXPECT_EQ(ds.channels.size(), 1u);
    }
  }
  // The formula's own message, untouched.
  UI_LANG = 1;
  Dataset ds = recording();
  VirtualChannelEditor ed;
  const std::string msg = submit(ed, ds, "x", "nosuch * 2");
  EXPECT_FALSE(msg.empty());
  const auto compiled = parse_formula("nosuch * 2", ds);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(msg, compiled.error());
  EXPECT_EQ(ds.channels.size(), 1u);
  UI_LANG = saved;
}

TEST(VirtualChannelEditor, AddStoresTrimmedNameAndUnitAsCalibrationThenEdits) {
  Dataset ds = recording();
  VirtualChannelEditor ed;
  EXPECT_EQ(submit(ed, ds, "  kmh ", "speed * 3.6", " km/h "), "");
  ASSERT_EQ(ds.channels.size(), 2u);
  const Channel& ch = ds.channels[1];
  EXPECT_EQ(ch.name, "kmh");
  EXPECT_EQ(ch.formula, "speed * 3.6");
  ASSERT_TRUE(ch.cal);
  EXPECT_EQ(*ch.cal, (ChannelCal{1.0, 0.0, "km/h"}));
  EXPECT_DOUBLE_EQ(ch.values[2], 108.0);
  EXPECT_EQ(ed.editing, "kmh");  // the form stays on the new channel

  // Update under its own unchanged name succeeds; an emptied unit keeps an empty calibration.
  EXPECT_EQ(submit(ed, ds, "kmh", "speed * 2", ""), "");
  ASSERT_TRUE(ds.channels[1].cal);
  EXPECT_EQ(ds.channels[1].cal->unit, "");
  EXPECT_DOUBLE_EQ(ds.channels[1].values[2], 60.0);

  // A second channel of the same name is refused.
  VirtualChannelEditor other;
  EXPECT_NE(submit(other, ds, "kmh", "1"), "");

  // A unitless channel gets no calibration; an update naming the channel compiles, and reads
  // what the channel held before its first formula: nothing, for a channel a formula created.
  VirtualChannelEditor ed2;
  EXPECT_EQ(submit(ed2, ds, "twice", "speed * 2"), "");
  EXPECT_FALSE(ds.channels[2].cal);
  // Accepted, with a word in red that says why it is all missing.
  ed2.formula = "twice + 1";
  EXPECT_TRUE(submit_virtual_channel(ed2, ds).changed);
  EXPECT_TRUE(ed2.message);
  EXPECT_TRUE(std::isnan(ds.channels[2].values[0]));
}

TEST(VirtualChannelEditor, RenameIsReportedAndDeleteResetsTheEditedForm) {
  Dataset ds = recording();
  VirtualChannelEditor ed;
  ASSERT_EQ(submit(ed, ds, "a", "speed + 1"), "");
  ASSERT_EQ(submit(ed, ds, "b", "speed + 2"), "");  // renames "a" to "b"
  ASSERT_EQ(ds.channels.size(), 2u);
  EXPECT_EQ(ds.channels[1].name, "b");

  ed = {};
  ed.name = "c";
  ed.formula = "speed + 3";
  const VirtualChannelChange add = submit_virtual_channel(ed, ds);
  EXPECT_TRUE(add.changed);
  EXPECT_FALSE(add.renamed);

  copy_virtual_channel_for_edit(ed, ds, 1);
  EXPECT_EQ(ed.editing, "b");
  EXPECT_EQ(ed.formula, "speed + 2");
  ed.name = "d";
  const VirtualChannelChange ren = submit_virtual_channel(ed, ds);
  ASSERT_TRUE(ren.renamed);
  EXPECT_EQ(ren.renamed->first, "b");
  EXPECT_EQ(ren.renamed->second, "d");

  // Deleting another row leaves the form; deleting the edited one empties it.
  EXPECT_FALSE(delete_virtual_channel(ed, ds, 0).changed);  // a recorded channel
  EXPECT_TRUE(delete_virtual_channel(ed, ds, 2).changed);   // "c"
  EXPECT_EQ(ed.editing, "d");
  EXPECT_TRUE(delete_virtual_channel(ed, ds, 1).changed);  // "d"
  EXPECT_FALSE(ed.editing);
  EXPECT_EQ(ed.name, "");
  EXPECT_EQ(ds.channels.size(), 1u);
}

std::vector<std::string> shown(const std::string& search) {
  std::vector<std::string> out;
  const std::string q = reference_query(search);
  for (const ReferenceSection& s : function_reference_sections())
    for (const ReferenceEntry& e : s.entries)
      if (reference_entry_matches(e, q)) out.push_back(std::string(s.title_en) + ": " + e.syntax);
  return out;
}

TEST(FunctionReference, SearchesSyntaxAndBothDescriptions) {
  const unsigned char saved = UI_LANG.load();
  UI_LANG = 1;
  EXPECT_EQ(function_reference_sections().size(), 9u);
  std::size_t all = 0;
  for (const ReferenceSection& s : function_reference_sections()) all += s.entries.size();
  EXPECT_EQ(all, 34u);
  EXPECT_EQ(shown("").size(), all);
  EXPECT_EQ(shown("   ").size(), all);
  EXPECT_EQ(shown("DERIV"), (std::vector<std::string>{
                                "Signal: deriv(x)", "Useful recipes: deriv(gps_speed_kmh / 3.6)"}));
  EXPECT_EQ(shown("puissance"),
            (std::vector<std::string>{"Operators: ^", "Math functions: pow(a, b)"}));
  EXPECT_TRUE(shown("fused_roll_rad").empty());
  // Full lower-casing: a capital accented letter finds the lower-case one.
  EXPECT_FALSE(shown("ÉLEVÉ").empty());
  UI_LANG = saved;
}

}  // namespace
}  // namespace tv
