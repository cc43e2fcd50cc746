// Builds MAT v5 files in memory for tests: header, matrix elements with normal or small
// sub-element tags, and compressed elements written as MATLAB does (no padding).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/zlib.h"
#include "zip_fixture.h"

namespace tv::test {

// 128-byte header; `marker` is written at bytes 126 and 127 ("IM" = little-endian).
inline std::vector<std::uint8_t> mat_header(const char* marker = "IM") {
  std::vector<std::uint8_t> h(128, ' ');
  const char text[] = "MATLAB 5.0 MAT-file, test fixture";
  std::memcpy(h.data(), text, sizeof text - 1);
  for (int i = 116; i < 124; ++i) h[i] = 0;  // subsystem offset
  h[124] = 0x00;
  h[125] = 0x01;  // version
  h[126] = static_cast<std::uint8_t>(marker[0]);
  h[127] = static_cast<std::uint8_t>(marker[1]);
  return h;
}

// A tagged element; padded to 8 bytes unless `pad` is false.
inline std::vector<std::uint8_t> mat_element(std::uint32_t type, const std::vector<std::uint8_t>& data,
                                             bool pad = true) {
  std::vector<std::uint8_t> e;
  put_le32(e, type);
  put_le32(e, static_cast<std::uint32_t>(data.size()));
  put_bytes(e, data);
  if (pad)
    while (e.size() % 8) e.push_back(0);
  return e;
}

// Sub-element in the small form when it holds 1 to 4 bytes, as MATLAB writes short names.
inline std::vector<std::uint8_t> mat_sub(std::uint32_t type, const std::vector<std::uint8_t>& data) {
  if (data.empty() || data.size() > 4) return mat_element(type, data);
  std::vector<std::uint8_t> e;
  put_le32(e, static_cast<std::uint32_t>(data.size()) << 16 | type);
  put_bytes(e, data);
  while (e.size() % 8) e.push_back(0);
  return e;
}

template <class T>
std::vector<std::uint8_t> mat_le_bytes(const std::vector<T>& v) {
  std::vector<std::uint8_t> b(v.size() * sizeof(T));
  if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
  return b;
}

struct MatMatrix {
  std::string name;
  std::vector<std::int32_t> dims;
  std::vector<std::uint8_t> real;  // the real part's bytes
  std::uint32_t real_type = 9;     // miDOUBLE
  std::uint8_t cls = 6;            // mxDOUBLE_CLASS
};

// The data of one miMATRIX element (what follows its tag).
inline std::vector<std::uint8_t> mat_matrix_data(const MatMatrix& m) {
  std::vector<std::uint8_t> flags;
  put_le32(flags, m.cls);
  put_le32(flags, 0);
  std::vector<std::uint8_t> d = mat_sub(6, flags);
  put_bytes(d, mat_sub(5, mat_le_bytes(m.dims)));
  put_bytes(d, mat_sub(1, to_bytes(m.name)));
  put_bytes(d, mat_sub(m.real_type, m.real));
  return d;
}

inline std::vector<std::uint8_t> mat_matrix(const MatMatrix& m) { return mat_element(14, mat_matrix_data(m)); }

// A double matrix of `rows` × `cols` from its column-major elements.
inline std::vector<std::uint8_t> mat_doubles(const std::string& name, std::int32_t rows, std::int32_t cols,
                                             const std::vector<double>& col_major) {
  return mat_matrix({name, {rows, cols}, mat_le_bytes(col_major)});
}

// A compressed element holding `element` (a whole tagged element), unpadded.
inline std::vector<std::uint8_t> mat_compressed(const std::vector<std::uint8_t>& element) {
  return mat_element(15, zlib_deflate(element), false);
}

inline std::vector<std::uint8_t> mat_file(const std::vector<std::vector<std::uint8_t>>& elements) {
  std::vector<std::uint8_t> f = mat_header();
  for (const auto& e : elements) put_bytes(f, e);
  return f;
}

}  // namespace tv::test
