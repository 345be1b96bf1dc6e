// Small hand-built meshes and textures for the engine tests and pictures.
#pragma once
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <utility>
#include <vector>

#include "engine3d/object.h"
#include "engine3d/sprite.h"
#include "engine3d/texture.h"

// A mesh whose records live in vectors sized up front, so the references stay valid.
struct TestMesh {
  std::vector<Vertex3D> vertices;
  std::vector<Face3D> faces;
  Object3D object{};

  explicit TestMesh(size_t maxVertices = 4096, size_t maxFaces = 8192) {
    vertices.reserve(maxVertices);
    faces.reserve(maxFaces);
  }
  uint32_t vertex(float x, float y, float z, float u = 0, float v = 0) {
    Vertex3D vx{};
    vx.modelPos = {x, y, z, 1.0f};
    float len = sqrtf(x * x + y * y + z * z);
    vx.modelNormal = len > 0 ? Vector4{x / len, y / len, z / len, 1.0f} : Vector4{0, 0, -1, 1};
    vx.texU = (int32_t)lrintf(u * 65536.0f);
    vx.texV = (int32_t)lrintf(v * 65536.0f);
    vertices.push_back(vx);
    return (uint32_t)vertices.size() - 1;
  }
  // Corners in the order given (the kept faces run counter-clockwise on the screen).
  void face(uint32_t a, uint32_t b, uint32_t c, const void* texture, Rasteriser r) {
    Face3D f{};
    f.corner0 = &vertices[a];
    f.corner1 = &vertices[b];
    f.corner2 = &vertices[c];
    f.texture = texture;
    f.rasteriser = r;
    faces.push_back(f);
  }
  // As face, but turned so that its normal points away from the origin (convex meshes).
  void outward_face(uint32_t a, uint32_t b, uint32_t c, const void* texture, Rasteriser r) {
    const Vector4 &p0 = vertices[a].modelPos, &p1 = vertices[b].modelPos, &p2 = vertices[c].modelPos;
    float e1x = p2.x - p1.x, e1y = p2.y - p1.y, e1z = p2.z - p1.z;
    float e2x = p1.x - p0.x, e2y = p1.y - p0.y, e2z = p1.z - p0.z;
    float nx = e1y * e2z - e1z * e2y, ny = e1z * e2x - e1x * e2z, nz = e1x * e2y - e1y * e2x;
    float cx = p0.x + p1.x + p2.x, cy = p0.y + p1.y + p2.y, cz = p0.z + p1.z + p2.z;
    if (nx * cx + ny * cy + nz * cz < 0) std::swap(b, c);
    face(a, b, c, texture, r);
  }
  Object3D* finish(RenderMode mode, float projDistance = 200.0f) {
    object.firstVertex = &vertices.front();
    object.lastVertex = &vertices.back();
    object.firstFace = &faces.front();
    object.lastFace = &faces.back();
    object.projDistance = projDistance;
    object.renderMode = mode;
    return &object;
  }
};

// A cube of side 2s with four own vertices per side, texture 0 ... 255 across each side.
inline void build_cube(TestMesh& m, float s, const void* texture, Rasteriser r) {
  static const int axes[6][3] = {{0, 1, 2}, {0, 1, 2}, {1, 2, 0}, {1, 2, 0}, {2, 0, 1}, {2, 0, 1}};
  for (int side = 0; side < 6; ++side) {
    float sign = (side & 1) ? -1.0f : 1.0f;
    uint32_t first = (uint32_t)m.vertices.size();
    for (int k = 0; k < 4; ++k) {
      float a = (k & 1) ? s : -s, b = (k & 2) ? s : -s;
      float p[3];
      p[axes[side][0]] = a;
      p[axes[side][1]] = b;
      p[axes[side][2]] = sign * s;
      uint32_t v = m.vertex(p[0], p[1], p[2], (k & 1) ? 255.0f : 0.0f, (k & 2) ? 255.0f : 0.0f);
      Vector4 n = {0, 0, 0, 1};
      (&n.x)[axes[side][2]] = sign;
      m.vertices[v].modelNormal = n;
    }
    m.outward_face(first, first + 1, first + 3, texture, r);
    m.outward_face(first, first + 3, first + 2, texture, r);
  }
}

// A latitude-longitude sphere; normals point outward.
inline void build_sphere(TestMesh& m, float radius, int rings, int segments, const void* texture,
                         Rasteriser r) {
  uint32_t first = (uint32_t)m.vertices.size();
  for (int i = 0; i <= rings; ++i) {
    float theta = 3.14159265f * i / rings;
    for (int j = 0; j <= segments; ++j) {
      float phi = 2 * 3.14159265f * j / segments;
      m.vertex(radius * sinf(theta) * cosf(phi), radius * cosf(theta), radius * sinf(theta) * sinf(phi),
               512.0f * j / segments, 255.0f * i / rings);
    }
  }
  auto at = [&](int i, int j) { return first + (uint32_t)(i * (segments + 1) + j); };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < segments; ++j) {
      if (i > 0) m.outward_face(at(i, j), at(i + 1, j), at(i, j + 1), texture, r);
      if (i < rings - 1) m.outward_face(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), texture, r);
    }
}

// Checker of 32-texel squares in two colours, with a soft gradient so that mapping errors show.
inline void make_checker(Texture* t, uint32_t a = 0x00E0C040, uint32_t b = 0x002040A0) {
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      uint32_t c = (((x >> 5) ^ (y >> 5)) & 1) ? a : b;
      t->texel[y * 256 + x] = c + ((x >> 3) << 8) + (y >> 3);
    }
}

// Sprite images in a word array: width, height, pixels.
struct TestSprite {
  std::vector<uint32_t> words;
  TestSprite(uint32_t w, uint32_t h) : words(2 + (size_t)w * h, 0) { words[0] = w, words[1] = h; }
  SpriteImage* image() { return reinterpret_cast<SpriteImage*>(words.data()); }
  uint32_t& at(uint32_t x, uint32_t y) { return words[2 + (size_t)y * words[0] + x]; }
};

// A round glow: bright in the middle, under the threshold at the rim.
inline void make_glow(TestSprite& s, uint32_t rgb = 0x00FFFFFF) {
  uint32_t w = s.words[0], h = s.words[1];
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      float dx = (x + 0.5f - w / 2.0f) / (w / 2.0f), dy = (y + 0.5f - h / 2.0f) / (h / 2.0f);
      float k = 1.0f - sqrtf(dx * dx + dy * dy);
      if (k < 0) k = 0;
      uint32_t c = 0;
      for (int sh = 0; sh < 24; sh += 8) c |= (uint32_t)(((rgb >> sh) & 0xFF) * k) << sh;
      s.at(x, y) = c;
    }
}

// Screen with guard words before and after; guards must stay untouched.
struct GuardedScreen {
  enum : uint32_t { Guard = 4096, Pattern = 0xDEADBEEF };
  std::vector<uint32_t> words;
  GuardedScreen() : words(320 * 200 + 2 * Guard, Pattern) { clear(0); }
  uint32_t* pixels() { return words.data() + Guard; }
  uint32_t& at(int x, int y) { return pixels()[y * 320 + x]; }
  void clear(uint32_t v) {
    for (uint32_t i = 0; i < 320 * 200; ++i) pixels()[i] = v;
  }
  bool guards_intact() const {
    for (uint32_t i = 0; i < Guard; ++i)
      if (words[i] != Pattern || words[Guard + 320 * 200 + i] != Pattern) return false;
    return true;
  }
};
