// Wavefront OBJ meshes with their MTL materials and textures, read with tinyobjloader.
#include "geo/mesh.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>

#include <tiny_obj_loader.h>

#include "base/file.h"
#include "base/lang.h"

namespace tv {

namespace fs = std::filesystem;

RgbaImage solid_texture(const std::array<float, 3>& kd) {
  RgbaImage t;
  t.width = t.height = 1;
  t.pixels.resize(4, 255);
  for (int c = 0; c < 3; ++c) {
    const float v = kd[c] > 0.0f ? std::min(kd[c], 1.0f) : 0.0f;  // NaN lands on 0
    t.pixels[c] = static_cast<std::uint8_t>(std::min(255.0f, 255.0f * v));
  }
  return t;
}

std::uint32_t mesh_range_material(int id, std::size_t material_count) {
  const std::size_t last = material_count == 0 ? 0 : material_count - 1;
  if (id < 0) return static_cast<std::uint32_t>(last);
  return static_cast<std::uint32_t>(std::min<std::size_t>(static_cast<std::size_t>(id), last));
}

namespace {

// A name from the file joined to the model's folder. Exports made on Windows write "tex\a.jpg";
// on this system that is one file name with a backslash in it, so when no such file exists the
// backslashes are read as folder separators.
fs::path resolve_beside(const fs::path& base, const std::string& name) {
  fs::path p = base / name;
  std::error_code ec;
  if (name.find('\\') == std::string::npos || fs::exists(p, ec)) return p;
  std::string unix_name = name;
  std::replace(unix_name.begin(), unix_name.end(), '\\', '/');
  return base / unix_name;
}

// Material libraries are read beside the OBJ file. The library's text is given to the
// tinyobjloader parser with "Kd 0.7 0.7 0.7" after every `newmtl` line: that parser keeps no
// trace of an absent Kd (it would give black, or 0.6 next to a texture), and an explicit Kd
// further down the material overrides the inserted one.
class MtlBesideObj : public tinyobj::MaterialReader {
 public:
  explicit MtlBesideObj(fs::path base) : base_(std::move(base)) {}

  bool operator()(const std::string& id, std::vector<tinyobj::material_t>* materials,
                  std::map<std::string, int>* names, std::string* warn, std::string* err) override {
    const fs::path p = resolve_beside(base_, id);
    // Only plain files: a library name must not make the reader wait on a device or a pipe.
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return false;
    auto text = read_text_file(p);
    if (!text) return false;
    std::istringstream in(with_default_kd(*text));
    tinyobj::LoadMtl(names, materials, &in, warn, err);
    return true;
  }

 private:
  // Lines end at "\n", "\r\n" or a lone "\r", as the parser reads them.
  static std::string with_default_kd(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 64);
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t e = text.find_first_of("\r\n", i);
      if (e == std::string_view::npos) e = text.size();
      const std::string_view line = text.substr(i, e - i);
      i = e;
      if (i < text.size()) i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      out.append(line);
      out.push_back('\n');
      const std::size_t a = line.find_first_not_of(" \t");
      const std::size_t b = line.find_last_not_of(" \t");
      if (a == std::string_view::npos) continue;
      const std::string_view t = line.substr(a, b - a + 1);
      if (t.size() > 6 && t.starts_with("newmtl") && (t[6] == ' ' || t[6] == '\t')) out.append("Kd 0.7 0.7 0.7\n");
    }
    return out;
  }

  fs::path base_;
};

// The reader's failure texts, by what tinyobjloader reported.
const char* parse_failure_text(const std::string& err) {
  if (err.find("`f'") != std::string::npos || err.find("`l'") != std::string::npos ||
      err.find("`p'") != std::string::npos)
    return "face parse error";
  return "generic failure";
}

Unexpected obj_failure(const char* text) { return fail(fmt::format("OBJ : {}", text)); }

struct TripleHash {
  std::size_t operator()(const std::array<int, 3>& k) const {
    std::uint64_t h = static_cast<std::uint32_t>(k[0]);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k[1]);
    h = h * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k[2]);
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};

// Appends one run of triangles (one object, or the faces of an object that share a material):
// its distinct (v, vn, vt) triples as vertices, then its indices.
void append_run(ObjMesh& mesh, const tinyobj::attrib_t& attrib, const std::vector<tinyobj::index_t>& idx,
                std::size_t from, std::size_t to) {
  const std::size_t base = mesh.vertices.size();
  std::unordered_map<std::array<int, 3>, std::uint32_t, TripleHash> seen;
  seen.reserve(to - from);
  std::vector<std::array<int, 3>> triples;
  bool all_normals = true, all_uv = true;
  for (std::size_t k = from; k < to; ++k) {
    const std::array<int, 3> key{idx[k].vertex_index, idx[k].normal_index, idx[k].texcoord_index};
    auto [it, added] = seen.try_emplace(key, static_cast<std::uint32_t>(triples.size()));
    if (added) {
      triples.push_back(key);
      all_normals &= key[1] >= 0;
      all_uv &= key[2] >= 0;
    }
    mesh.indices.push_back(static_cast<std::uint32_t>(base + it->second));
  }
  for (const auto& t : triples) {
    MeshVertex v{};
    const float* p = &attrib.vertices[3 * static_cast<std::size_t>(t[0])];
    v.pos = {p[0], p[1], p[2]};
    if (all_normals) {
      const float* n = &attrib.normals[3 * static_cast<std::size_t>(t[1])];
      v.normal = {n[0], n[1], n[2]};
    }
    if (all_uv) {
      const float* uv = &attrib.texcoords[2 * static_cast<std::size_t>(t[2])];
      v.uv = {uv[0], 1.0f - uv[1]};
    }
    mesh.vertices.push_back(v);
  }
  if (all_normals) return;
  // Face normals, unnormalised so that larger triangles weigh more, summed at their corners.
  for (std::size_t k = mesh.indices.size() - (to - from); k + 2 < mesh.indices.size(); k += 3) {
    MeshVertex* c[3] = {&mesh.vertices[mesh.indices[k]], &mesh.vertices[mesh.indices[k + 1]],
                        &mesh.vertices[mesh.indices[k + 2]]};
    const float e1[3] = {c[1]->pos[0] - c[0]->pos[0], c[1]->pos[1] - c[0]->pos[1], c[1]->pos[2] - c[0]->pos[2]};
    const float e2[3] = {c[2]->pos[0] - c[0]->pos[0], c[2]->pos[1] - c[0]->pos[1], c[2]->pos[2] - c[0]->pos[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    for (MeshVertex* v : c)
      for (int a = 0; a < 3; ++a) v->normal[a] += n[a];
  }
  for (std::size_t i = base; i < mesh.vertices.size(); ++i) {
    auto& n = mesh.vertices[i].normal;
    const float len = std::max(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1e-9f);
    for (float& c : n) c /= len;
  }
}

}  // namespace

Result<ObjMesh> load_obj_mesh(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return obj_failure("read error");
  if (!fs::is_regular_file(path, ec)) return obj_failure("open file failed");
  std::ifstream in(path, std::ios::binary);
  if (!in) return obj_failure("open file failed");
  const fs::path base = path.has_parent_path() ? path.parent_path() : fs::path(".");

  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> mtl;
  std::string warn, err;
  MtlBesideObj mtl_reader(base);
  const bool ok = tinyobj::LoadObj(&attrib, &shapes, &mtl, &warn, &err, &in, &mtl_reader,
                                   /*triangulate=*/true, /*default_vcols_fallback=*/false);
  if (in.bad()) return obj_failure("read error");
  if (!ok) return obj_failure(parse_failure_text(err));

  // The parser only warns about indices past the lists; they are refused here, before use.
  const auto nv = attrib.vertices.size() / 3, nn = attrib.normals.size() / 3, nt = attrib.texcoords.size() / 2;
  for (const auto& s : shapes)
    for (const auto& i : s.mesh.indices) {
      if (i.vertex_index < 0 || static_cast<std::size_t>(i.vertex_index) >= nv)
        return obj_failure("face vertex index out of bounds");
      if (i.normal_index < -1 || (i.normal_index >= 0 && static_cast<std::size_t>(i.normal_index) >= nn))
        return obj_failure("face normal index out of bounds");
      if (i.texcoord_index < -1 || (i.texcoord_index >= 0 && static_cast<std::size_t>(i.texcoord_index) >= nt))
        return obj_failure("face texcoord index out of bounds");
    }

  ObjMesh mesh;
  mesh.path = path;
  for (const auto& m : mtl) {
    std::optional<RgbaImage> tex;
    if (!m.diffuse_texname.empty()) tex = load_texture_file(resolve_beside(base, m.diffuse_texname));
    mesh.materials.push_back(tex ? std::move(*tex) : solid_texture({m.diffuse[0], m.diffuse[1], m.diffuse[2]}));
  }
  if (mesh.materials.empty()) mesh.materials.push_back(solid_texture({170.0f / 255.0f, 170.0f / 255.0f, 170.0f / 255.0f}));

  for (const auto& s : shapes) {
    const auto& idx = s.mesh.indices;
    const auto& fv = s.mesh.num_face_vertices;
    // Whole triangles only (the parser triangulates; anything else is skipped), in runs of
    // one material.
    std::size_t at = 0;
    std::vector<tinyobj::index_t> tri;
    tri.reserve(idx.size());
    std::vector<int> tri_mat;
    for (std::size_t f = 0; f < fv.size() && at + fv[f] <= idx.size(); at += fv[f], ++f) {
      if (fv[f] != 3) continue;
      tri.insert(tri.end(), idx.begin() + static_cast<std::ptrdiff_t>(at), idx.begin() + static_cast<std::ptrdiff_t>(at + 3));
      tri_mat.push_back(f < s.mesh.material_ids.size() ? s.mesh.material_ids[f] : -1);
    }
    for (std::size_t f = 0; f < tri_mat.size();) {
      std::size_t g = f;
      while (g < tri_mat.size() && tri_mat[g] == tri_mat[f]) ++g;
      if (mesh.indices.size() + 3 * (g - f) > std::numeric_limits<std::uint32_t>::max() ||
          mesh.vertices.size() + 3 * (g - f) > std::numeric_limits<std::uint32_t>::max())
        return obj_failure("generic failure");
      const auto first = static_cast<std::uint32_t>(mesh.indices.size());
      append_run(mesh, attrib, tri, 3 * f, 3 * g);
      mesh.ranges.push_back({first, static_cast<std::uint32_t>(mesh.indices.size() - first),
                             mesh_range_material(tri_mat[f], mesh.materials.size())});
      f = g;
    }
  }
  if (mesh.indices.empty()) return fail(tr("OBJ : aucun triangle.", "OBJ: no triangle."));

  std::array<float, 3> lo, hi;
  lo.fill(std::numeric_limits<float>::infinity());
  hi.fill(-std::numeric_limits<float>::infinity());
  for (const auto& v : mesh.vertices)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], v.pos[a]);
      hi[a] = std::max(hi[a], v.pos[a]);
    }
  for (int a = 0; a < 3; ++a) mesh.centre[a] = (lo[a] + hi[a]) / 2.0f;
  return mesh;
}

}  // namespace tv
