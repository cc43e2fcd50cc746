// Textured meshes imported from Wavefront OBJ files (with their MTL library and textures),
// in the form the mesh renderer uploads as it is.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"
#include "geo/texture.h"

namespace tv {

// One vertex as the GPU reads it: 32 bytes, position at 0, normal at 12, texture coordinate
// at 24 (v = 0 is the top row of the texture: the file's v is flipped).
struct MeshVertex {
  std::array<float, 3> pos;
  std::array<float, 3> normal;
  std::array<float, 2> uv;
};
static_assert(sizeof(MeshVertex) == 32);

// The triangles of one OBJ object (or of one run of faces sharing a material): indices
// [first, first + count) of ObjMesh::indices, drawn with materials[material].
struct MeshRange {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t material = 0;
};

// Invariants: `indices` is not empty and holds whole triangles, every index is below
// vertices.size(); `materials` has at least one texture; every range's material is below
// materials.size(); ranges follow each other in file order.
struct ObjMesh {
  std::filesystem::path path;
  std::vector<MeshVertex> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<MeshRange> ranges;
  std::vector<RgbaImage> materials;   // one texture per material (1 × 1 of its colour when untextured)
  std::array<float, 3> centre{};      // middle of the bounding box of all positions
};

// Reads an OBJ file, its material libraries (beside it) and their diffuse textures. Faces are
// triangulated; each distinct (position, normal, texture coordinate) triple of an object
// becomes one vertex. Missing normals are computed from the faces. Texture problems fall back
// to the material's colour; only a file that cannot be read or parsed, or one without any
// triangle, fails, with a message in the current language.
Result<ObjMesh> load_obj_mesh(const std::filesystem::path& path);

// The material a range uses: `id` (negative when the faces name none: the last material)
// limited to the materials there are.
std::uint32_t mesh_range_material(int id, std::size_t material_count);

// A 1 × 1 texture of a diffuse colour: each channel min(255, truncate(255 × clamp(c, 0, 1))),
// alpha 255.
RgbaImage solid_texture(const std::array<float, 3>& kd);

}  // namespace tv
