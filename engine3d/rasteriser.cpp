// Face fillers: polygon set-up, clipping, edge walk and spans with a per-pixel depth test.
#include <math.h>

#include "base/simd.h"
#include "engine3d/fixed.h"
#include "engine3d/rasteriser.h"
#include "engine3d/texture.h"

uint32_t* FillTarget;

namespace {

enum : int32_t { ScreenRight = ScreenWidth * 65536, ScreenBottom = ScreenHeight * 65536 };  // 16.16
enum { AttrU, AttrV, AttrEU, AttrEV, AttrDepth, AttrCount };

struct ClipVertex {
  float x, y, z;           // view space (only needed up to the near-plane cut)
  int32_t sx, sy;          // screen, 16.16
  int32_t attr[AttrCount]; // u, v, eu, ev, depth, all 16.16
};

// A triangle cut by five planes has at most 8 corners while it stays convex; rounding and the
// fixed re-projection distance of the near cut can make it slightly concave, which the clipper
// handles too (at most 3/2 as many corners per plane), so the buffers leave room for that.
enum : int { PolyCapacity = 32 };
ClipVertex PolyA[PolyCapacity + 1];
ClipVertex PolyB[PolyCapacity + 1];

int32_t RowLeft[ScreenHeight];
int32_t RowRight[ScreenHeight];
int32_t RowAttr[ScreenHeight][AttrCount];
int32_t Gradient[AttrCount];

void load_corner(ClipVertex* c, const Vertex3D* v) {
  c->x = v->viewPos.x;
  c->y = v->viewPos.y;
  c->z = v->viewPos.z;
  c->sx = v->screenX;
  c->sy = v->screenY;
  c->attr[AttrU] = v->texU;
  c->attr[AttrV] = v->texV;
  c->attr[AttrEU] = v->envU;
  c->attr[AttrEV] = v->envV;
  c->attr[AttrDepth] = round_to_i32((double)v->viewPos.z * 65536.0);
}

ClipVertex* build_polygon(const Face3D* face) {
  load_corner(&PolyA[0], face->corner0);
  load_corner(&PolyA[1], face->corner1);
  load_corner(&PolyA[2], face->corner2);
  PolyA[3] = PolyA[0];
  return PolyA;
}

// Faces are cut where they come nearer than the near plane (view-space z); the corners of the
// cut are projected with a distance of their own, not the object's.
constexpr float NearPlane = -100.0f;
constexpr double NearCutDistance = 250.0;

bool corner_inside(const ClipVertex& c) {
  return c.z > NearPlane && c.sy >= 0 && c.sy <= ScreenBottom && c.sx >= 0 && c.sx <= ScreenRight;
}

enum Plane { Near, Top, Bottom, Right, Left };

bool inside(const ClipVertex& c, int plane) {
  switch (plane) {
    case Near: return c.z > NearPlane;
    case Top: return c.sy >= 0;
    case Bottom: return c.sy <= ScreenBottom;
    case Right: return c.sx <= ScreenRight;
    default: return c.sx >= 0;
  }
}

int32_t lerp_round(int32_t a, int32_t b, double t) {
  return round_to_i32(((double)b - (double)a) * t + (double)a);
}

void intersect(ClipVertex* out, const ClipVertex& a, const ClipVertex& b, int plane) {
  double t;
  if (plane == Near) {
    t = (NearPlane - (double)a.z) / ((double)b.z - (double)a.z);
    double x = ((double)b.x - a.x) * t + a.x;
    double y = ((double)b.y - a.y) * t + a.y;
    double z = ((double)b.z - a.z) * t + a.z;
    out->x = (float)x, out->y = (float)y, out->z = (float)z;
    double s = NearCutDistance / ((double)out->z + NearCutDistance);
    out->sx = round_to_i32(((double)out->x * s + ScreenCentreX) * 65536.0);
    out->sy = round_to_i32(((double)out->y * s + ScreenCentreY) * 65536.0);
  } else {
    bool vertical = plane == Right || plane == Left;
    int32_t limit = plane == Bottom ? ScreenBottom : plane == Right ? ScreenRight : 0;
    int32_t ac = vertical ? a.sx : a.sy, bc = vertical ? b.sx : b.sy;
    t = ((double)limit - ac) / ((double)bc - ac);
    if (vertical) {
      out->sx = limit;
      out->sy = lerp_round(a.sy, b.sy, t);
    } else {
      out->sy = limit;
      out->sx = lerp_round(a.sx, b.sx, t);
    }
    out->x = out->y = 0.0f;
    out->z = 0.0f;  // past the near plane already
  }
  for (int q = 0; q < AttrCount; ++q) out->attr[q] = lerp_round(a.attr[q], b.attr[q], t);
}

// Sutherland-Hodgman against the near plane and the four screen edges. Returns the corner
// count (0 when fewer than 3 remain) and points *poly at the result, closed by a copy of its
// first corner.
int clip_polygon(ClipVertex** poly) {
  ClipVertex* src = *poly;
  int n = 3;
  for (int plane = Near; plane <= Left; ++plane) {
    ClipVertex* dst = src == PolyA ? PolyB : PolyA;
    int m = 0;
    bool prevIn = inside(src[0], plane);
    if (prevIn) dst[m++] = src[0];
    for (int i = 1; i <= n; ++i) {
      bool curIn = inside(src[i], plane);
      if (curIn != prevIn && m < PolyCapacity) intersect(&dst[m++], src[i - 1], src[i], plane);
      if (curIn && i < n && m < PolyCapacity) dst[m++] = src[i];
      prevIn = curIn;
    }
    if (m < 3) return 0;
    dst[m] = dst[0];
    src = dst;
    n = m;
  }
  // The planes bound every corner; this only guards the rows and columns against rounding.
  for (int i = 0; i <= n; ++i) {
    if (src[i].sx < 0) src[i].sx = 0;
    if (src[i].sx > ScreenRight) src[i].sx = ScreenRight;
    if (src[i].sy < 0) src[i].sy = 0;
    if (src[i].sy > ScreenBottom) src[i].sy = ScreenBottom;
  }
  *poly = src;
  return n;
}

// Per-pixel gradients from three corners; zero when the polygon has no width on the middle
// corner's row (a degenerate triangle).
void span_gradients(const ClipVertex* poly) {
  const ClipVertex* a = &poly[0];
  const ClipVertex* b = &poly[1];
  const ClipVertex* c = &poly[2];
  if (a->sy == c->sy) {
    const ClipVertex* s = a;
    a = b;
    b = s;
  }
  double t = ((double)b->sy - a->sy) / ((double)c->sy - a->sy);
  double w = (double)b->sx - ((double)a->sx + t * ((double)c->sx - a->sx));
  if (!(w != 0.0 && isfinite(w))) {
    for (int q = 0; q < AttrCount; ++q) Gradient[q] = 0;
    return;
  }
  double k = 65536.0 / w;
  for (int q = 0; q < AttrCount; ++q) {
    double aq = a->attr[q], bq = b->attr[q], cq = c->attr[q];
    Gradient[q] = round_to_i32((bq - (aq + t * (cq - aq))) * k);
  }
}

int32_t clamp_column(int32_t x) { return x < 0 ? 0 : x > ScreenWidth ? ScreenWidth : x; }

inline int32_t ceil_row(int32_t y) { return (y + 0xFFFF) >> 16; }

// Fills the row tables from the polygon's edges: edges running down are left edges and carry
// the attributes, edges running up are right edges. The count is a template argument so that
// the loops over the attributes unroll.
template <int attrCount>
void walk_edges(const ClipVertex* poly, int n) {
  for (int i = 0; i < n; ++i) {
    const ClipVertex* p0 = &poly[i];
    const ClipVertex* p1 = &poly[i + 1];
    if (p0->sy == p1->sy) continue;
    bool left = p1->sy > p0->sy;
    const ClipVertex* top = left ? p0 : p1;
    const ClipVertex* bottom = left ? p1 : p0;
    int32_t yf = ceil_row(top->sy), ye = ceil_row(bottom->sy);
    if (ye == yf) continue;
    int32_t prestep = (int32_t)(((uint32_t)top->sy + 0xFFFFu) & 0xFFFF0000u) - top->sy;
    int32_t dy = bottom->sy - top->sy;
    int32_t xStep = edge_step(wrap_sub(bottom->sx, top->sx), dy);
    int32_t x = wrap_add(top->sx, low32(((int64_t)xStep * prestep) >> 16));
    if (!left) {
      for (int32_t y = yf; y < ye; ++y) {
        RowRight[y] = clamp_column(x >> 16);
        x = wrap_add(x, xStep);
      }
      continue;
    }
    int32_t step[AttrCount], q[AttrCount];
    for (int k = 0; k < attrCount; ++k) {
      int qk = attrCount == AttrCount ? k : (k == 2 ? AttrDepth : k);
      step[k] = edge_step(wrap_sub(bottom->attr[qk], top->attr[qk]), dy);
      q[k] = wrap_add(top->attr[qk], low32(((int64_t)step[k] * prestep) >> 16));
    }
    for (int32_t y = yf; y < ye; ++y) {
      RowLeft[y] = clamp_column(x >> 16);
      // Moves the attributes back from the edge to the start of the first pixel.
      int32_t f = -(int32_t)((uint32_t)x & 0xFFFFu);
      for (int k = 0; k < attrCount; ++k) {
        int qk = attrCount == AttrCount ? k : (k == 2 ? AttrDepth : k);
        RowAttr[y][qk] = wrap_add(q[k], low32(((int64_t)f * Gradient[qk]) >> 16));
        q[k] = wrap_add(q[k], step[k]);
      }
      x = wrap_add(x, xStep);
    }
  }
}

bool row_range(const ClipVertex* poly, int n, int32_t* first, int32_t* end) {
  int32_t ymin = poly[0].sy, ymax = poly[0].sy;
  for (int i = 1; i < n; ++i) {
    if (poly[i].sy < ymin) ymin = poly[i].sy;
    if (poly[i].sy > ymax) ymax = poly[i].sy;
  }
  *first = ceil_row(ymin);
  *end = ceil_row(ymax);
  return *first < *end;
}

#if NY_SSE2
// Four pixels of a span at once. The pixels of a span are distinct, so testing and writing
// four together gives what one after the other does.
struct Quad {
  __m128i u, v, z;
  __m128i du4, dv4, dz4;
  static __m128i lanes(uint32_t q, uint32_t dq) {
    return _mm_setr_epi32((int32_t)q, (int32_t)(q + dq), (int32_t)(q + 2 * dq), (int32_t)(q + 3 * dq));
  }
  Quad(uint32_t u0, uint32_t v0, uint32_t z0, uint32_t du, uint32_t dv, uint32_t dz)
      : u(lanes(u0, du)), v(lanes(v0, dv)), z(lanes(z0, dz)), du4(_mm_set1_epi32((int32_t)(4 * du))),
        dv4(_mm_set1_epi32((int32_t)(4 * dv))), dz4(_mm_set1_epi32((int32_t)(4 * dz))) {}
  void step() {
    u = _mm_add_epi32(u, du4);
    v = _mm_add_epi32(v, dv4);
    z = _mm_add_epi32(z, dz4);
  }
  // The lanes where this span is nearer, whose depths it also takes.
  __m128i depth_test(int32_t* zb) const {
    __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zb));
    __m128i nearer = _mm_cmplt_epi32(z, old);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(zb),
                     _mm_or_si128(_mm_and_si128(nearer, z), _mm_andnot_si128(nearer, old)));
    return nearer;
  }
};

// Row from the integer part of `row`, column from that of `column`: ((row >> 8) & 0xFF00) |
// ((column >> 16) & 0xFF), always inside a texture.
inline __m128i texel_index(__m128i row, __m128i column) {
  return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(row, 8), _mm_set1_epi32(0xFF00)),
                      _mm_and_si128(_mm_srli_epi32(column, 16), _mm_set1_epi32(0xFF)));
}

inline __m128i gather(const uint32_t* tex, __m128i at) {
  return _mm_setr_epi32((int32_t)tex[_mm_extract_epi16(at, 0)], (int32_t)tex[_mm_extract_epi16(at, 2)],
                        (int32_t)tex[_mm_extract_epi16(at, 4)], (int32_t)tex[_mm_extract_epi16(at, 6)]);
}

// A quad the face covers whole is stored without reading the pixels it replaces, so that a
// cold screen line costs no wait.
inline void put_where(uint32_t* px, __m128i where, __m128i value) {
  if (_mm_movemask_epi8(where) == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(px), value);
    return;
  }
  __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(px), _mm_or_si128(_mm_and_si128(where, value), _mm_andnot_si128(where, old)));
}
#endif

void spans_textured(const ClipVertex* poly, int n, const uint32_t* tex, uint32_t* target) {
  int32_t y0, y1;
  if (!row_range(poly, n, &y0, &y1)) return;
  uint32_t du = (uint32_t)Gradient[AttrU], dv = (uint32_t)Gradient[AttrV];
  uint32_t dz = (uint32_t)Gradient[AttrDepth];
  for (int32_t y = y0; y < y1; ++y) {
    int32_t left = RowLeft[y], count = RowRight[y] - left;
    if (count <= 0) continue;
    uint32_t u = (uint32_t)RowAttr[y][AttrU], v = (uint32_t)RowAttr[y][AttrV];
    uint32_t z = (uint32_t)RowAttr[y][AttrDepth];
    int32_t* zb = ZBuffer + y * ScreenWidth + left;
    uint32_t* px = target + y * ScreenWidth + left;
    int32_t i = 0;
#if NY_SSE2
    if (count >= 4) {
      Quad q(u, v, z, du, dv, dz);
      for (; i + 4 <= count; i += 4, q.step()) {
        __m128i nearer = q.depth_test(zb + i);
        if (_mm_movemask_epi8(nearer)) {
          __m128i at = texel_index(q.u, q.v);
          put_where(px + i, nearer, gather(tex, at));
        }
      }
      u += (uint32_t)i * du, v += (uint32_t)i * dv, z += (uint32_t)i * dz;
    }
#endif
    for (; i < count; ++i) {
      if ((int32_t)z < zb[i]) {
        zb[i] = (int32_t)z;
        px[i] = tex[((u >> 8) & 0xFF00u) | ((v >> 16) & 0xFFu)];
      }
      u += du, v += dv, z += dz;
    }
  }
}

void spans_env_blend(const ClipVertex* poly, int n, const uint32_t* tex, const uint32_t* env,
                     uint32_t* target) {
  int32_t y0, y1;
  if (!row_range(poly, n, &y0, &y1)) return;
  uint32_t du = (uint32_t)Gradient[AttrU], dv = (uint32_t)Gradient[AttrV];
  uint32_t deu = (uint32_t)Gradient[AttrEU], dev = (uint32_t)Gradient[AttrEV];
  uint32_t dz = (uint32_t)Gradient[AttrDepth];
  for (int32_t y = y0; y < y1; ++y) {
    int32_t left = RowLeft[y], count = RowRight[y] - left;
    if (count <= 0) continue;
    uint32_t u = (uint32_t)RowAttr[y][AttrU], v = (uint32_t)RowAttr[y][AttrV];
    uint32_t eu = (uint32_t)RowAttr[y][AttrEU], ev = (uint32_t)RowAttr[y][AttrEV];
    uint32_t z = (uint32_t)RowAttr[y][AttrDepth];
    int32_t* zb = ZBuffer + y * ScreenWidth + left;
    uint32_t* px = target + y * ScreenWidth + left;
    int32_t i = 0;
#if NY_SSE2
    if (count >= 4) {
      Quad q(u, v, z, du, dv, dz);
      const __m128i deu4 = _mm_set1_epi32((int32_t)(4 * deu)), dev4 = _mm_set1_epi32((int32_t)(4 * dev));
      __m128i qeu = Quad::lanes(eu, deu), qev = Quad::lanes(ev, dev);
      const __m128i even = _mm_set1_epi32((int32_t)0xFEFEFEFEu);
      for (; i + 4 <= count; i += 4, q.step(), qeu = _mm_add_epi32(qeu, deu4), qev = _mm_add_epi32(qev, dev4)) {
        __m128i nearer = q.depth_test(zb + i);
        if (_mm_movemask_epi8(nearer)) {
          __m128i f = gather(tex, texel_index(q.v, q.u));
          __m128i e = gather(env, texel_index(qeu, qev));
          __m128i mean = _mm_srli_epi32(_mm_add_epi32(_mm_and_si128(f, even), _mm_and_si128(e, even)), 1);
          put_where(px + i, nearer, mean);
        }
      }
      u += (uint32_t)i * du, v += (uint32_t)i * dv, z += (uint32_t)i * dz;
      eu += (uint32_t)i * deu, ev += (uint32_t)i * dev;
    }
#endif
    for (; i < count; ++i) {
      if ((int32_t)z < zb[i]) {
        zb[i] = (int32_t)z;
        // The face texture is addressed with u and v swapped against fill_textured.
        uint32_t f = tex[((v >> 8) & 0xFF00u) | ((u >> 16) & 0xFFu)];
        uint32_t e = env[((eu >> 8) & 0xFF00u) | ((ev >> 16) & 0xFFu)];
        px[i] = ((f & 0xFEFEFEFEu) + (e & 0xFEFEFEFEu)) >> 1;
      }
      u += du, v += dv, eu += deu, ev += dev, z += dz;
    }
  }
}

}  // namespace

int32_t edge_step(int32_t dq, int32_t dy) {
  if (dy <= 0) return 0;
  if (dy < 0x10000) return low32(((int64_t)dq * (0x40000000 / dy)) >> 14);
  return low32(((int64_t)dq * 65536) / dy);
}

void fill_textured(Face3D* face) {
  if (!FillTarget || !face->texture) return;
  ClipVertex* poly = build_polygon(face);
  int n = 3;
  if (!corner_inside(poly[0]) || !corner_inside(poly[1]) || !corner_inside(poly[2])) {
    n = clip_polygon(&poly);
    if (n < 3) return;
  }
  span_gradients(poly);
  walk_edges<3>(poly, n);
  spans_textured(poly, n, static_cast<const Texture*>(face->texture)->texel, FillTarget);
}

void fill_env_blend(Face3D* face) {
  if (!FillTarget || !face->texture) return;
  ClipVertex* poly = build_polygon(face);
  // The gradients come from the face's own projected corners, before any clipping.
  span_gradients(poly);
  int n = 3;
  if (!corner_inside(poly[0]) || !corner_inside(poly[1]) || !corner_inside(poly[2])) {
    n = clip_polygon(&poly);
    if (n < 3) return;
  }
  walk_edges<AttrCount>(poly, n);
  spans_env_blend(poly, n, static_cast<const Texture*>(face->texture)->texel,
                  TextureBank[EnvironmentTextureSlot].texel, FillTarget);
}
