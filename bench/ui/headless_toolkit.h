// A toolkit context with no window for the drawing benchmarks: the display size, one frame per
// 1/60 s, no settings file, large meshes allowed, the default font atlas built.
#pragma once

#include <imgui.h>

inline ImGuiContext* headless_toolkit(ImVec2 display) {
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  unsigned char* px;
  int tw, th;
  io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
  return ctx;
}
