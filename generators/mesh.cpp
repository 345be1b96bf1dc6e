// The MeshScript interpreter: sweeps a ring of M vertices along a profile of N + 1 points, or
// loads an explicit vertex and triangle list, then runs the editing steps.
#include "generators/mesh.h"

#include <math.h>
#include <string.h>

#include "base/float_store.h"
#include "engine3d/texture.h"
#include "generators/sprite_gen.h"
#include "timeline/helpers.h"

// Builder workspace, reused by every build.
static uint32_t MeshN, MeshM;
// Positions are whole units, and every loop over a profile includes index MeshN, hence the extra
// element. build_mesh does not reset these arrays, so a profile step has to run before the tube
// step that reads them.
static int16_t ProfileX[MeshProfileMax + 1], ProfileY[MeshProfileMax + 1], ProfileZ[MeshProfileMax + 1];
static float ProfileSX[MeshProfileMax + 1], ProfileSY[MeshProfileMax + 1];
// Ring scale factors for x, y and z in that order. Each build starts them at 1, so a script
// without Modulate sweeps plain rings.
static float ScaleProfile[3][MeshProfileMax + 1];
static Object3D* MeshObject;
static bool MeshBuilt;           // a sweep or explicit mesh exists for the editing steps
static const uint8_t* MeshCode;  // read cursor


static uint32_t read_u8() { return *MeshCode++; }
static uint32_t read_u16() {
  uint32_t v = MeshCode[0] | (uint32_t)MeshCode[1] << 8;
  MeshCode += 2;
  return v;
}
// Sign-extends the 16 bits, so the bytes FF FF give -1; ring radii, offsets and angles may
// therefore be negative.
static int32_t read_word() { return (int16_t)read_u16(); }
// The low half is read in its own statement because the operands of | have no fixed evaluation
// order, and both reads move the cursor.
static uint32_t read_u32() {
  uint32_t v = read_u16();
  return v | read_u16() << 16;
}
static float read_float() {
  uint32_t bits = read_u32();
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

static void* zeroed_block(uint32_t bytes) {
  // The fixed blocks of the platform are not cleared; fields no step writes start at zero.
  void* block = allocate_block(bytes);
  memset(block, 0, bytes);
  return block;
}

// Sets both face bounds but leaves lastVertex to the caller, since callers ask for more vertices
// than they fill. lastFace is inclusive, so faces must be at least 1.
static void obtain_arrays(uint32_t vertices, uint32_t faces) {
  MeshObject->firstVertex = static_cast<Vertex3D*>(zeroed_block(vertices * sizeof(Vertex3D)));
  MeshObject->firstFace = static_cast<Face3D*>(zeroed_block(faces * sizeof(Face3D)));
  MeshObject->lastFace = MeshObject->firstFace + faces - 1;
  MeshBuilt = true;
}

static void set_position(Vertex3D* v, float x, float y, float z) {
  v->modelPos.x = x;
  v->modelPos.y = y;
  v->modelPos.z = z;
  v->modelPos.w = 1.0f;
}

static void set_face(Face3D* f, Vertex3D* a, Vertex3D* b, Vertex3D* c) {
  f->corner0 = a;
  f->corner1 = b;
  f->corner2 = c;
}

// Angles of the profile steps: a running 32-bit float sum in degrees.
static double radians(float degrees) { return (double)degrees * (double)DegToRad; }

// Ring vertices for profile points first ... first + count - 1, M per ring.
static void sweep_rings(Vertex3D* out, uint32_t first, uint32_t count, int32_t rx, int32_t ry,
                        int32_t rz) {
  // x and y share the cosine and z takes the sine, so a ring spans the z axis and the direction
  // (rx * SX, ry * SY). After LineProfile (SX = 1, SY = 0) rings lie flat in x and z and the tube
  // runs along y. With M = 4 the corners fall at 0, 90, 180 and 270 degrees.
  for (uint32_t i = first; i < first + count; ++i) {
    float step = f32(360.0f / (float)MeshM);
    float theta = 0.0f;
    for (uint32_t j = 0; j < MeshM; ++j, ++out) {
      double c = cos(radians(theta)), s = sin(radians(theta));
      set_position(out, (float)(ProfileX[i] + rx * c * ProfileSX[i] * ScaleProfile[0][i]),
                   (float)(ProfileY[i] + ry * c * ProfileSY[i] * ScaleProfile[1][i]),
                   (float)(ProfileZ[i] + rz * s * ScaleProfile[2][i]));
      theta = f32(theta + step);
    }
  }
}

// The two triangles between ring i (vertex row a) and ring i' (row b), position j.
static Face3D* quad_pair(Face3D* f, Vertex3D* a, Vertex3D* b, uint32_t j) {
  // The last vertex of a ring joins back to the first: with M = 4, j = 3 gives k = 0.
  uint32_t k = (j + 1) % MeshM;
  set_face(f++, a + j, b + j, b + k);
  set_face(f++, a + j, b + k, a + k);
  return f;
}

static void step_closed_tube(int32_t rx, int32_t ry, int32_t rz) {
  uint32_t n = MeshN, m = MeshM;
  obtain_arrays((n + 2) * m, 2 * n * m);
  Vertex3D* v = MeshObject->firstVertex;
  sweep_rings(v, 0, n + 1, rx, ry, rz);
  // Ring N stays inside the inclusive vertex range, so Move and Rotate carry it along; with no
  // face, its normal stays zero.
  MeshObject->lastVertex = v + (n + 1) * m - 1;
  // Strips 0-1, ..., (N-2)-(N-1), then (N-1)-0; ring N is built but joins no face.
  Face3D* f = MeshObject->firstFace;
  for (uint32_t i = 0; i < n; ++i) {
    // After CircleProfile, ring N lands on ring 0 again (N steps of 360 / N degrees), so the last
    // strip goes to ring 0 and closes the loop without a seam.
    uint32_t next = i + 1 < n ? i + 1 : 0;
    for (uint32_t j = 0; j < m; ++j) f = quad_pair(f, v + i * m, v + next * m, j);
  }
}

static void step_capped_tube(int32_t rx, int32_t ry, int32_t rz) {
  uint32_t n = MeshN, m = MeshM;
  // The two fans take m faces each and the n - 1 strips 2 * m each, 2 * n * m together. The n * m
  // + 2 vertices fit because m is at least 1.
  obtain_arrays((n + 2) * m, 2 * n * m);
  Vertex3D* start = MeshObject->firstVertex;
  Vertex3D* rings = start + 1;
  Vertex3D* end = rings + n * m;
  set_position(start, ProfileX[0], ProfileY[0], ProfileZ[0]);
  sweep_rings(rings, 0, n, rx, ry, rz);
  // Only the end centre is scaled by the profiles.
  set_position(end, ProfileX[n - 1] * ScaleProfile[0][n - 1], ProfileY[n - 1] * ScaleProfile[1][n - 1],
               ProfileZ[n - 1] * ScaleProfile[2][n - 1]);
  MeshObject->lastVertex = end;
  Face3D* f = MeshObject->firstFace;
  for (uint32_t i = 0; i < n; ++i) {
    Vertex3D* ring = rings + i * m;
    for (uint32_t j = 0; j < m; ++j) {
      uint32_t k = (j + 1) % m;
      if (i == 0) set_face(f++, start, ring + j, ring + k);
      if (i + 1 < n) f = quad_pair(f, ring, ring + m, j);
      // Both fans keep the winding of quad_pair, as if one of its two rows had shrunk to the
      // centre point. Changing the corner order here would turn the cap against the sides.
      if (i + 1 == n) set_face(f++, ring + j, end, ring + k);
    }
  }
}

// Writes one sine curve over the profile, with frequency counting whole waves along N steps.
// Amplitude 0.5, offset 1, frequency 1 and N = 4 give 1, 1.5, 1, 0.5, 1. It replaces earlier
// factors for that axis, and has to precede the tube step to have an effect.
static void step_modulate(uint32_t k, float amplitude, float offset, float frequency) {
  float* profile = ScaleProfile[k < 3 ? k : 2];
  float step = f32(f32(360.0f * frequency) / (float)MeshN);
  float angle = 0.0f;
  for (uint32_t i = 0; i <= MeshN; ++i) {
    profile[i] = (float)(amplitude * sin(radians(angle)) + offset);
    angle = f32(angle + step);
  }
}

// Spaces N + 1 points evenly from 0 to h: h = 100 and N = 4 give y = 0, 25, 50, 75, 100. The
// running sum stays in float and each point is rounded separately, so rounding errors do not add
// up along the line.
static void step_line_profile(int32_t h) {
  float step = f32((float)h / (float)MeshN);
  float s = 0.0f;
  for (uint32_t i = 0; i <= MeshN; ++i) {
    ProfileX[i] = 0;
    ProfileY[i] = (int16_t)lrintf(s);
    ProfileZ[i] = 0;
    ProfileSX[i] = 1.0f;
    ProfileSY[i] = 0.0f;
    s = f32(s + step);
  }
}

// CircleProfile is the helix with no rise and one turn.
static void step_helix_profile(int32_t rise, int32_t turns, int32_t a, int32_t b) {
  // The sine and cosine serve twice: scaled by a and b they place the point, and unscaled they
  // turn the ring so that it points away from the axis. Two turns over N = 40 advance 18 degrees
  // per point.
  float step = f32(f32(360.0f * (float)turns) / (float)MeshN);
  float riseStep = f32((float)rise / (float)MeshN);
  float phi = 0.0f;
  for (uint32_t i = 0; i <= MeshN; ++i) {
    ProfileSX[i] = (float)cos(radians(phi));
    ProfileSY[i] = (float)sin(radians(phi));
    ProfileX[i] = (int16_t)lrint(a * (double)ProfileSX[i]);
    ProfileY[i] = (int16_t)lrint(b * (double)ProfileSY[i]);
    ProfileZ[i] = (int16_t)lrint((double)i * riseStep);
    phi = f32(phi + step);
  }
}

static void step_move(int32_t dx, int32_t dy, int32_t dz) {
  for (Vertex3D* v = MeshObject->firstVertex; v <= MeshObject->lastVertex; ++v) {
    v->modelPos.x += (float)dx;
    v->modelPos.y += (float)dy;
    v->modelPos.z += (float)dz;
  }
}

// Angles are whole degrees. The matrices are folded into ry in a fixed order, and changing it
// alters the pose once two angles are non-zero. Stored normals are not turned, so Normals belongs
// after this step.
static void step_rotate(int32_t ax, int32_t ay, int32_t az) {
  Matrix4 rx, ry, rz;
  mat_rotate_x(&rx, (float)ax * DegToRad);
  mat_rotate_y(&ry, (float)ay * DegToRad);
  mat_rotate_z(&rz, (float)az * DegToRad);
  mat_multiply(&rx, &rx, &rz);
  mat_multiply(&ry, &ry, &rx);
  for (Vertex3D* v = MeshObject->firstVertex; v <= MeshObject->lastVertex; ++v)
    mat_transform(&v->modelPos, &ry, &v->modelPos);
}

// Swapping two corners reverses the winding. Normals already stored are left as they are, so a
// script that needs them to match runs Normals afterwards.
static void step_flip_faces() {
  for (Face3D* f = MeshObject->firstFace; f <= MeshObject->lastFace; ++f) {
    Vertex3D* t = f->corner0;
    f->corner0 = f->corner1;
    f->corner1 = t;
  }
}

static void add_normal(Vertex3D* v, const Vector4* n) {
  v->modelNormal.x += n->x;
  v->modelNormal.y += n->y;
  v->modelNormal.z += n->z;
  v->modelNormal.w += n->w;
  v->faceCount++;
}

// Gives each vertex the plain average of the normals of its faces. The result is not rescaled to
// unit length: averaging (1, 0, 0) and (0, 1, 0) gives (0.5, 0.5, 0), about 0.71 long.
static void step_normals() {
  for (Vertex3D* v = MeshObject->firstVertex; v <= MeshObject->lastVertex; ++v) {
    // Clearing the sums and counts first lets a script run Normals again after further edits
    // without adding to the old values.
    v->modelNormal = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
    v->faceCount = 0;
  }
  for (Face3D* f = MeshObject->firstFace; f <= MeshObject->lastFace; ++f) {
    face_normal(f);
    add_normal(f->corner0, &f->normal);
    add_normal(f->corner1, &f->normal);
    add_normal(f->corner2, &f->normal);
  }
  for (Vertex3D* v = MeshObject->firstVertex; v <= MeshObject->lastVertex; ++v) {
    if (v->faceCount == 0) continue;  // a vertex in no face keeps the zero normal
    float count = (float)v->faceCount;
    v->modelNormal.x /= count;
    v->modelNormal.y /= count;
    v->modelNormal.z /= count;
    v->modelNormal.w /= count;
  }
}

// An angle of 0 ... pi as a 16.16 texel coordinate of 0 ... 255.
static int32_t angle_to_texel(double angle) { return (int32_t)lrint(angle / Pi * 255.0 * 65536.0); }

// Needs normals from an earlier Normals step. Dropping the sign of the angle folds the full circle
// onto 0 ... pi, so normals that differ in the sign of z share a texel. The normal (0, 0, 1) gives
// pi / 2 on both axes, texel 127.5, stored as 8355840.
static void step_map_from_normals() {
  for (Vertex3D* v = MeshObject->firstVertex; v <= MeshObject->lastVertex; ++v) {
    const Vector4& n = v->modelNormal;
    v->texU = angle_to_texel(fabs(atan2((double)n.z, (double)n.x)));
    v->texV = angle_to_texel(fabs(atan2((double)n.z, (double)n.y)));
  }
}

// Arc cosine of a ratio that degenerate geometry may push outside -1 ... 1 (or make 0 / 0).
static float clamped_arc_cosine(float x) {
  if (x > 1.0f) x = 1.0f;
  if (x < -1.0f) x = -1.0f;
  // Comparisons with NaN are false, so it passes both limits above and is caught here; 0 then maps
  // to the middle of the texture.
  if (x != x) x = 0.0f;
  return arc_cosine(x);
}

static void step_map_spherical(float radius) {
  for (Vertex3D* v = MeshObject->firstVertex; v <= MeshObject->lastVertex; ++v) {
    // theta is the angle from the z axis, and ring the radius of the sphere's circle at that
    // height. With radius 50 and z = 25, theta is 60 degrees, texV is texel 85 and ring is about
    // 43.3. y plays no part, so points mirrored in y share a texel.
    float theta = clamped_arc_cosine(f32(v->modelPos.z / radius));
    v->texV = angle_to_texel(theta);
    float ring = f32(radius * (float)sin((double)theta));
    v->texU = angle_to_texel(clamped_arc_cosine(f32(v->modelPos.x / ring)));
  }
}

static const void* mesh_texture(uint32_t ref) {
  if (ref < TextureBankSlots) return &TextureBank[ref];
  // The subtraction is unsigned: a reference below MeshSpriteRef wraps to a huge number and fails
  // the test, so one comparison checks both ends of the range.
  if (ref - MeshSpriteRef < SpriteSlotCount) return sprite_slot(ref - MeshSpriteRef);
  return nullptr;
}

static void step_render_setup(float distance, uint32_t spare, uint32_t mode, uint32_t texture) {
  Object3D* o = MeshObject;
  mode &= 3;
  o->projDistance = distance;
  o->spare = spare;
  o->renderMode = static_cast<RenderMode>(mode);
  const void* image = mesh_texture(texture);
  // The rasteriser and texture are copied into the faces that exist now, so this step has to
  // follow the one that makes the mesh.
  for (Face3D* f = o->firstFace; f <= o->lastFace; ++f) {
    f->rasteriser = ModeRasteriser[mode];
    f->texture = image;
  }
  o->deformed = 0;
  o->position = Vector4{0.0f, 0.0f, 0.0f, 0.0f};
  o->angleX = o->angleY = o->angleZ = 0.0f;
}

static void load_explicit(uint32_t index) {
  const uint8_t* data = index < MeshDataSlots ? MeshDataBlocks[index] : nullptr;
  // Leaving here keeps MeshBuilt false, so later editing steps skip their work but still consume
  // their parameters.
  if (!data) return;
  MeshCode = data;
  uint32_t nv = read_u16(), nf = read_u16();
  // Face corners are one byte: at most 256 vertices are addressable. Every object keeps at
  // least one vertex and one face.
  uint32_t keptVertices = nv < 1 ? 1 : nv > 256 ? 256 : nv;
  uint32_t keptFaces = nf < 1 ? 1 : nf;
  obtain_arrays(keptVertices + 2, keptFaces);
  Vertex3D* v = MeshObject->firstVertex;
  for (uint32_t i = 0; i < keptVertices; ++i) {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (i < nv) {
      x = read_float();
      y = read_float();
      z = read_float();
    }
    set_position(v + i, x, y, z);
  }
  // Faces follow all nv stored vertices, including those beyond the kept 256. With nv = 300 the
  // loop stops after 3072 bytes of vertices, while the faces begin at offset 3604.
  MeshCode = data + 4 + nv * 12;
  MeshObject->lastVertex = v + keptVertices - 1;
  Face3D* f = MeshObject->firstFace;
  for (uint32_t i = 0; i < keptFaces; ++i) {
    uint32_t c[3] = {0, 0, 0};
    for (uint32_t& k : c) {
      if (i < nf) k = read_u8();
      // A corner number past the end is pulled back to the last kept vertex, so the face pointers
      // stay inside the array.
      if (k >= keptVertices) k = keptVertices - 1;
    }
    set_face(f + i, v + c[0], v + c[1], v + c[2]);
  }
}

void build_mesh(const uint8_t* script, Object3D* object) {
  MeshObject = object;
  MeshBuilt = false;
  MeshCode = script;
  uint32_t first = read_u32(), second = read_u32();
  const uint8_t* steps = MeshCode;
  // An explicit mesh has no profile, but N = M = 1 keeps the divisions and loops of any profile or
  // tube step in the script valid.
  if (first == MeshExplicit) {
    MeshN = 1;
    MeshM = 1;
    load_explicit(second);
  } else {
    // The workspace holds 52 profile points; a ring needs at least one vertex.
    MeshN = first < 1 ? 1 : first > MeshProfileMax ? MeshProfileMax : first;
    MeshM = second < 1 ? 1 : second > 4096 ? 4096 : second;
  }
  for (uint32_t k = 0; k < 3; ++k)
    for (uint32_t i = 0; i <= MeshN; ++i) ScaleProfile[k][i] = 1.0f;
  // load_explicit moves the shared cursor into the mesh data, so it is put back to the first step
  // record here.
  MeshCode = steps;
  for (;;) {
    uint32_t op = read_u8();
    switch (op) {
      case OpClosedTube:
      case OpCappedTube: {
        // Parameters go into named locals because declarators are evaluated left to right, whereas
        // function arguments have no fixed order and could swap the reads.
        int32_t rx = read_word(), ry = read_word(), rz = read_word();
        if (op == OpClosedTube) step_closed_tube(rx, ry, rz);
        else step_capped_tube(rx, ry, rz);
        // continue goes straight to the next opcode; the break in default leads on to the editing
        // steps below.
        continue;
      }
      case OpModulate: {
        uint32_t k = read_u8();
        float a = read_float(), o = read_float(), f = read_float();
        step_modulate(k, a, o, f);
        continue;
      }
      case OpLineProfile: step_line_profile(read_word()); continue;
      case OpCircleProfile: {
        int32_t a = read_word(), b = read_word();
        step_helix_profile(0, 1, a, b);
        continue;
      }
      case OpHelixProfile: {
        int32_t rise = read_word(), turns = read_word(), a = read_word(), b = read_word();
        step_helix_profile(rise, turns, a, b);
        continue;
      }
      default: break;
    }
    if (op > OpRenderSetup) return;  // the end marker (or a byte that is no step)
    // The remaining steps edit an existing mesh; without one they only consume parameters.
    switch (op) {
      case OpMove:
      case OpRotate: {
        int32_t x = read_word(), y = read_word(), z = read_word();
        // The test comes after the reads, so the cursor already stands on the next opcode whether
        // or not a mesh exists.
        if (!MeshBuilt) break;
        if (op == OpMove) step_move(x, y, z);
        else step_rotate(x, y, z);
        break;
      }
      case OpMapSpherical: {
        float r = read_float();
        if (MeshBuilt) step_map_spherical(r);
        break;
      }
      case OpRenderSetup: {
        float d = read_float();
        uint32_t spare = read_u32(), mode = read_u32(), tex = read_u32();
        if (MeshBuilt) step_render_setup(d, spare, mode, tex);
        break;
      }
      // Opcodes 8 to 10 arrive here; they carry no parameters, so there is nothing to consume when
      // no mesh exists.
      default:
        if (!MeshBuilt) break;
        if (op == OpFlipFaces) step_flip_faces();
        else if (op == OpNormals) step_normals();
        else step_map_from_normals();
        break;
    }
  }
}
