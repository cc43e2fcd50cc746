/*
 * Turns the text of the form into a change of the channel list and, where asked, carries that
 * change out. Building and applying are separate steps: the submission and deletion functions read
 * a const dataset and write only the editor, while the submit and delete variants hand the result
 * to `applied`, which edits the dataset and recomputes. `editing` ties the steps together: it
 * holds the name under which the edited channel is looked up, so a change has to be applied before
 * the form is submitted again.
 */
#include "compute/vchan_editor.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/lang.h"
#include "base/utf.h"
#include "compute/vchan.h"
#include "compute/vchan_parse.h"

namespace tv {

void copy_virtual_channel_for_edit(VirtualChannelEditor& editor, const Dataset& ds,
                                   std::size_t index) {
  if (index >= ds.channels.size() || !ds.channels[index].formula) return;
  const Channel& ch = ds.channels[index];
  editor.name = ch.name;
  editor.unit = ch.cal ? ch.cal->unit : std::string();
  editor.formula = *ch.formula;
  editor.editing = ch.name;
  editor.message.reset();
  editor.open = true;
}

void reset_virtual_channel_form(VirtualChannelEditor& editor) {
  editor.name.clear();
  editor.unit.clear();
  editor.formula.clear();
  editor.editing.reset();
  editor.message.reset();
}

VirtualChannelChange virtual_channel_submission(VirtualChannelEditor& editor, const Dataset& ds) {
  editor.message.reset();
  const std::string name(trim_unicode(editor.name));
  if (name.empty()) {
    editor.message = tr("Donnez un nom au canal.", "Give the channel a name.");
    return {};
  }
  // While adding, `editing` is absent and compares unequal to every name, so a taken name is
  // refused. While editing "A", the name "A" passes but the name of another channel does not.
  if (exact_channel_index(ds, name) && editor.editing != name) {
    editor.message = fmt::format("{} : {}", tr("Nom déjà utilisé", "Name already in use"), name);
    return {};
  }
  // Compiled here only to refuse a bad formula and to list its channels; the tree is dropped, and
  // the channel stores the text as typed.
  auto compiled = parse_formula(editor.formula, ds);
  if (!compiled) {
    editor.message = compiled.error();
    return {};
  }
  const std::string unit(trim_unicode(editor.unit));
  VirtualChannelChange change;
  change.changed = true;
  if (!editor.editing) {
    change.channels.added.push_back(make_virtual_channel(name, editor.formula, unit));
  } else {
    const Channel* old = find_exact_channel(ds, *editor.editing);
    if (!old) {
      editor.message = tr("Canal introuvable.", "Channel not found.");
      return {};
    }
    if (old->name != name) change.renamed = std::pair(old->name, name);
    // Accepted, with a word: its values stay as they are, all missing.
    const auto self = exact_channel_index(ds, *editor.editing);
    const auto& refs = compiled->channels;
    if (made_by_formula(*old) && std::find(refs.begin(), refs.end(), *self) != refs.end())
      editor.message =
          tr("La formule lit son propre canal, que sa formule a créé : il n'avait pas de valeurs "
             "avant elle, toutes ses valeurs sont donc absentes.",
             "The formula reads its own channel, which its formula made: it had no values before "
             "the formula, so all its values are missing.");
    // Starting from a copy keeps what the form does not show, such as the filter, the own time and
    // the values from before the formula.
    Channel ch = *old;
    ch.name = name;
    ch.formula = editor.formula;
    // An existing calibration keeps its scale and offset even when the unit is emptied.
    if (ch.cal)
      ch.cal->unit = unit;
    else if (!unit.empty())
      ch.cal = ChannelCal{.scale = 1.0, .offset = 0.0, .unit = unit};
    // Keyed by the old name, because the list still holds the channel under it; `ch` carries the
    // new one.
    change.channels.replaced.emplace_back(*editor.editing, std::move(ch));
  }
  editor.editing = name;
  return change;
}

VirtualChannelChange virtual_channel_deletion(VirtualChannelEditor& editor, const Dataset& ds,
                                              std::size_t index) {
  if (index >= ds.channels.size() || !ds.channels[index].formula) return {};
  if (editor.editing == ds.channels[index].name) reset_virtual_channel_form(editor);
  VirtualChannelChange change;
  change.changed = true;
  change.channels.removed.push_back(ds.channels[index].name);
  return change;
}

namespace {

VirtualChannelChange applied(VirtualChannelChange change, Dataset& ds) {
  if (change) {
    // The list changes first, since the recomputation fills the values of the channels it finds
    // there. `changed` and `renamed` survive for the caller.
    change_channels(ds, std::move(change.channels));
    change.channels = {};
    compute_virtual_channels(ds);
  }
  return change;
}

}  // namespace

VirtualChannelChange submit_virtual_channel(VirtualChannelEditor& editor, Dataset& ds) {
  return applied(virtual_channel_submission(editor, ds), ds);
}

VirtualChannelChange delete_virtual_channel(VirtualChannelEditor& editor, Dataset& ds,
                                            std::size_t index) {
  return applied(virtual_channel_deletion(editor, ds, index), ds);
}

}  // namespace tv
