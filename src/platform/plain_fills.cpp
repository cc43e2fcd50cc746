/*
 * Cuts ImGui's draw commands into stretches of untextured and textured triangles, and draws the
 * large untextured ones with a cheaper GL program. prepare has to run on the draw data before the
 * toolkit renders it; it only rewrites command lists and makes no GL call. While the toolkit
 * renders, the inserted callback reaches use, which builds the program if needed and binds it, and
 * the reset command that follows the stretch gives the toolkit its state back. A failed build is
 * remembered, so later frames are left unsplit.
 */
#include "platform/plain_fills.h"

#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace tv {

namespace {

bool g_enabled = true;

struct Run {
  unsigned first = 0, count = 0;  // indices of the command
  bool plain = false;
};

// The comparison is exact: a corner even slightly off the white texel makes its triangle count as
// textured.
bool at_white(const ImDrawVert& v, ImVec2 white) { return v.uv.x == white.x && v.uv.y == white.y; }

// The area of a triangle, no more than that of its box within the clip rectangle.
float clipped_area(const ImVec2& a, const ImVec2& b, const ImVec2& c, const ImVec4& clip) {
  // Half the cross product of two edges; fabs makes the winding irrelevant.
  const float area = std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5f;
  const float x0 = std::max(std::min({a.x, b.x, c.x}), clip.x);
  const float x1 = std::min(std::max({a.x, b.x, c.x}), clip.z);
  const float y0 = std::max(std::min({a.y, b.y, c.y}), clip.y);
  const float y1 = std::min(std::max({a.y, b.y, c.y}), clip.w);
  if (!(x1 > x0) || !(y1 > y0)) return 0.0f;
  // An upper estimate, cheaper than real clipping: a triangle of area 5000 with legs of 100 along
  // the axes, clipped to the 50 by 50 square at its right angle, counts as 2500.
  return std::min(area, (x1 - x0) * (y1 - y0));
}

// The command's triangles as runs, plain or not; a plain run below `min_area` joins the runs
// beside it. Adjacent runs of one kind are one.
void command_runs(const ImDrawList& list, const ImDrawCmd& cmd, ImVec2 white, float min_area,
                  std::vector<Run>& out) {
  out.clear();
  const ImDrawIdx* idx = list.IdxBuffer.Data + cmd.IdxOffset;
  const ImDrawVert* vtx = list.VtxBuffer.Data + cmd.VtxOffset;
  const auto vtx_n = static_cast<unsigned>(list.VtxBuffer.Size) - cmd.VtxOffset;
  // Only whole triangles are classified; leftover indices are added to the last run at the end, so
  // the runs together still cover the whole command.
  const unsigned n = cmd.ElemCount - cmd.ElemCount % 3;
  float area = 0.0f;
  // Ends the open run at this index. A plain run that proves too small turns ordinary here and
  // melts into its neighbour: ten glyph triangles, a 20 by 20 plain quad and ten more glyph
  // triangles come out as one ordinary run of 66 indices when the minimum is 4096.
  auto close = [&](unsigned end) {
    if (out.empty()) return;
    Run& r = out.back();
    r.count = end - r.first;
    if (r.plain && area < min_area) r.plain = false;
    // Joined with the run before when the kinds now agree.
    if (out.size() >= 2 && out[out.size() - 2].plain == r.plain) {
      out[out.size() - 2].count += r.count;
      out.pop_back();
    }
  };
  for (unsigned t = 0; t < n; t += 3) {
    const unsigned i0 = idx[t], i1 = idx[t + 1], i2 = idx[t + 2];
    // A triangle with an index past the vertex buffer is classed as ordinary, so its vertices are
    // not read here.
    bool plain = i0 < vtx_n && i1 < vtx_n && i2 < vtx_n;
    if (plain)
      plain = at_white(vtx[i0], white) && at_white(vtx[i1], white) && at_white(vtx[i2], white);
    if (out.empty() || out.back().plain != plain) {
      close(t);
      out.push_back({t, 0, plain});
      area = 0.0f;
    }
    if (plain) area += clipped_area(vtx[i0].pos, vtx[i1].pos, vtx[i2].pos, cmd.ClipRect);
  }
  close(n);
  if (!out.empty() && n < cmd.ElemCount) out.back().count += cmd.ElemCount - n;
}

}  // namespace

int split_plain_runs(ImDrawData* dd, ImTextureID atlas, ImVec2 white, float min_area,
                     ImDrawCallback plain, void* plain_data) {
  if (!dd || !plain) return 0;
  int made = 0;
  std::vector<Run> runs;
  ImVector<ImDrawCmd> out;
  for (int l = 0; l < dd->CmdListsCount; ++l) {
    ImDrawList* list = dd->CmdLists[l];
    // resize(0) keeps the allocation, and after the swap below this vector holds the previous
    // list's old buffer, which is reused.
    out.resize(0);
    bool in_plain = false, changed = false;
    // Appends a command that draws nothing and only carries a callback; clip rectangle, texture
    // and offsets are copied from a neighbouring command.
    auto emit_switch = [&](const ImDrawCmd& like, bool to_plain) {
      ImDrawCmd c = like;
      c.ElemCount = 0;
      c.UserCallback = to_plain ? plain : ImDrawCallback_ResetRenderState;
      c.UserCallbackData = to_plain ? plain_data : nullptr;
      out.push_back(c);
      in_plain = to_plain;
    };
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      const bool candidate = !cmd.UserCallback && cmd.TextureId == atlas && cmd.ElemCount >= 3 &&
                             cmd.ClipRect.z > cmd.ClipRect.x && cmd.ClipRect.w > cmd.ClipRect.y;
      if (candidate) command_runs(*list, cmd, white, min_area, runs);
      // The runs are read only for a candidate; for other commands they are left over from an
      // earlier one.
      if (!candidate || (runs.size() == 1 && !runs[0].plain)) {
        // The toolkit's state must be back before a textured command or a foreign callback runs.
        if (in_plain) emit_switch(cmd, false);
        out.push_back(cmd);
        continue;
      }
      for (const Run& r : runs) {
        // The state carries over from one command to the next, so plain runs that meet at a
        // command boundary share one switch.
        if (r.plain != in_plain) emit_switch(cmd, r.plain);
        if (r.plain) ++made;
        ImDrawCmd c = cmd;
        // Only the index offset moves; the vertex offset stays, because the indices remain
        // relative to it. A command at index 300 with a run starting at 66 draws from 366.
        c.IdxOffset = cmd.IdxOffset + r.first;
        c.ElemCount = r.count;
        out.push_back(c);
      }
      changed = true;
    }
    if (!changed) continue;
    // Each list has to end in the toolkit's state, since the next one starts out assuming it.
    // Passing out.back() is fine although the vector grows, as the command is copied before the
    // push.
    if (in_plain) emit_switch(out.back(), false);
    list->CmdBuffer.swap(out);
  }
  return made;
}

void PlainFillProgram::prepare(ImDrawData* dd) {
  // TV_PLAIN_FILLS=0 leaves every run to the toolkit's program (to compare a fault's screen
  // both ways).
  static const bool off = [] {
    const char* v = std::getenv("TV_PLAIN_FILLS");
    return v && std::strcmp(v, "0") == 0;
  }();
  if (off || !g_enabled || failed_ || !dd) return;
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.Fonts) return;
  split_plain_runs(dd, io.Fonts->TexID, io.Fonts->TexUvWhitePixel, kPlainRunMinArea,
                   &PlainFillProgram::use, this);
}

// Called with the toolkit's program current. On a false return some members may already be set, so
// the caller follows it with release.
bool PlainFillProgram::make(std::uint32_t toolkit_program) {
  const auto tk = static_cast<GLuint>(toolkit_program);
  const GLint pos = glGetAttribLocation(tk, "Position");
  const GLint col = glGetAttribLocation(tk, "Color");
  toolkit_proj_ = glGetUniformLocation(tk, "ProjMtx");
  if (pos < 0 || col < 0 || toolkit_proj_ < 0) return false;
  // The toolkit's vertex layout, at the places its own program has them.
  gpu::ProgramDesc desc;
  desc.label = "plain fills";
  // The attribute locations are fixed to the toolkit's because its vertex array stays bound when
  // the program changes. Doubled braces are fmt escapes; the fragment source is not formatted and
  // has single ones.
  desc.vertex = fmt::format(
      "#version 330 core\n"
      "uniform mat4 ProjMtx;\n"
      "layout(location = {}) in vec2 Position;\n"
      "layout(location = {}) in vec4 Color;\n"
      "out vec4 Frag_Color;\n"
      "void main() {{ Frag_Color = Color; gl_Position = ProjMtx * vec4(Position.xy, 0, 1); }}\n",
      pos, col);
  desc.fragment =
      "#version 330 core\n"
      "in vec4 Frag_Color;\n"
      "out vec4 Out_Color;\n"
      "void main() { Out_Color = Frag_Color; }\n";
  auto p = gpu::Program::create(desc);
  if (!p) return false;
  proj_ = glGetUniformLocation(p->id(), "ProjMtx");
  if (proj_ < 0) return false;
  program_ = std::move(*p);
  toolkit_ = toolkit_program;
  return true;
}

// Each call is followed by a reset before the next one, so the current program here is expected to
// be the toolkit's, not ours.
void PlainFillProgram::use(const ImDrawList*, const ImDrawCmd* cmd) {
  auto* self = static_cast<PlainFillProgram*>(cmd->UserCallbackData);
  GLint current = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &current);
  if (current == 0) return;
  // The toolkit's program made again (a new renderer): the places are taken from it again.
  if (self->program_ && self->toolkit_ != static_cast<std::uint32_t>(current)) self->release();
  if (!self->program_ && !self->failed_ && !self->make(static_cast<std::uint32_t>(current))) {
    self->release();
    self->failed_ = true;  // the toolkit's program keeps drawing these runs
  }
  if (!self->program_) return;
  float proj[16];
  // The projection is read again at each switch, as it follows the display's size and position.
  glGetUniformfv(static_cast<GLuint>(current), self->toolkit_proj_, proj);
  // glUniformMatrix4fv writes to the program in use, so binding comes first.
  glUseProgram(self->program_->id());
  glUniformMatrix4fv(self->proj_, 1, GL_FALSE, proj);
}

// The failure flag is left alone: after a plain release the next use builds the program again,
// after a failure it does not.
void PlainFillProgram::release() {
  program_.reset();
  proj_ = toolkit_proj_ = -1;
  toolkit_ = 0;
}

void set_plain_fills_enabled(bool on) { g_enabled = on; }

}  // namespace tv
