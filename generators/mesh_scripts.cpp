// The built-in MeshScripts as byte code.
#include "generators/mesh.h"

// 32-bit pattern of a positive float (or 0), rounded to nearest-even, at compile time.
static constexpr uint32_t float_bits(double v) {
  // Zero needs its own exit, since doubling it in the loop below would never reach 1.
  if (v == 0.0) return 0;
  // Scales v into 1 ... 2 and counts the exponent in e; the fraction then becomes 23 mantissa
  // bits. For 0.1 that gives 1.6 with e = -4, m = 5033164 and rest 0.8, so m rounds up and the
  // result is 0x3DCCCCCD.
  int e = 0;
  while (v >= 2.0) v /= 2.0, ++e;
  while (v < 1.0) v *= 2.0, --e;
  double scaled = (v - 1.0) * 8388608.0;
  uint32_t m = (uint32_t)scaled;
  double rest = scaled - (double)m;
  if (rest > 0.5 || (rest == 0.5 && (m & 1))) ++m;
  // Rounding can carry out of the 23 bits; the value is then the next power of two, with a zero
  // fraction.
  if (m == 8388608u) m = 0, ++e;
  return (uint32_t)(e + 127) << 23 | m;
}

// Low 16 bits, low byte first. A negative argument goes in as two's complement: -140 becomes 0x74,
// 0xFF.
#define B2(v) (uint8_t)((v) & 0xFF), (uint8_t)(((v) >> 8) & 0xFF)
#define B4(v) B2((uint32_t)(v)), B2((uint32_t)(v) >> 16)
#define FL(v) B4(float_bits(v))

#define SWEEP(n, m) B4(n), B4(m)
#define EXPLICIT(index) B4(MeshExplicit), B4(index)
#define CLOSED_TUBE(rx, ry, rz) OpClosedTube, B2(rx), B2(ry), B2(rz)
#define CAPPED_TUBE(rx, ry, rz) OpCappedTube, B2(rx), B2(ry), B2(rz)
#define MODULATE(k, a, o, f) OpModulate, k, FL(a), FL(o), FL(f)
#define LINE_PROFILE(h) OpLineProfile, B2(h)
#define CIRCLE_PROFILE(a, b) OpCircleProfile, B2(a), B2(b)
#define MOVE(x, y, z) OpMove, B2(x), B2(y), B2(z)
#define ROTATE(x, y, z) OpRotate, B2(x), B2(y), B2(z)
#define FLIP_FACES OpFlipFaces
#define NORMALS OpNormals
#define MAP_FROM_NORMALS OpMapFromNormals
#define MAP_SPHERICAL(r) OpMapSpherical, FL(r)
// Every built-in script leaves `spare` all ones.
#define RENDER_SETUP(d, mode, tex) OpRenderSetup, FL(d), B4(0xFFFFFFFFu), B4(mode), B4(tex)
// Parameters can hold 0xFF too, such as the four bytes of `spare`, so the end is found by stepping
// record by record, not by searching for this byte.
#define END OpEnd

enum : uint32_t { ProfX = 0, ProfY = 1, ProfZ = 2, SpriteA = MeshSpriteRef + 0, SpriteB = MeshSpriteRef + 1 };

// The entry order must match MeshDataRibbon and MeshDataGoblet, which the EXPLICIT headers store
// as numbers.
const uint8_t* MeshDataBlocks[MeshDataSlots] = {RibbonData, GobletData, nullptr, nullptr};

// The sticks differ only in their MOVE offsets. As in every swept script here, the profile stands
// before the tube, and NORMALS before any mapping. One stick takes 57 bytes: 8 of header, 48 of
// steps and the end byte.
#define STICK(dx, dz)                                                                          \
  {SWEEP(3, 7),         LINE_PROFILE(340), CAPPED_TUBE(7, 7, 7), MOVE(dx, -140, dz),           \
   ROTATE(0, 0, 180),   FLIP_FACES,        RENDER_SETUP(200.0, 0, 4), NORMALS,                 \
   MAP_SPHERICAL(100.0), END}
const uint8_t MeshStick1[] = STICK(70, 0);
const uint8_t MeshStick2[] = STICK(-70, 0);
const uint8_t MeshStick3[] = STICK(0, 70);
const uint8_t MeshStick4[] = STICK(0, -70);

// The only tube here with unequal values: 8 in y against 94 in x and z.
const uint8_t MeshFlatDisc[] = {SWEEP(10, 10),   LINE_PROFILE(18),          CAPPED_TUBE(94, 8, 94),
                                ROTATE(0, 0, 180), MOVE(0, 60, 0),          RENDER_SETUP(200.0, 0, 4),
                                NORMALS,         MAP_FROM_NORMALS,          FLIP_FACES,
                                END};

// A bare list without braces or END, so that each hall can append its own steps. MODULATE has one
// record per axis, all ahead of the profile and tube.
#define HALL_SHAPE                                                                           \
  SWEEP(10, 10), MODULATE(ProfY, 0.1, 1.0, 2.0), MODULATE(ProfX, 0.2, 1.0, 1.0),             \
      MODULATE(ProfZ, 0.2, 1.0, 1.0), LINE_PROFILE(900), CAPPED_TUBE(927, 927, 927),         \
      MOVE(0, -400, 0)
// MeshHallA and MeshHallC differ only in the texture, slot 3 against slot 8.
const uint8_t MeshHallA[] = {HALL_SHAPE, ROTATE(0, 0, 180), RENDER_SETUP(200.0, 1, 3), NORMALS,
                             MAP_SPHERICAL(1200.0), END};
// The turn comes last here, so normals and mapping are made on the unturned shape; the other two
// halls turn before NORMALS.
const uint8_t MeshHallB[] = {HALL_SHAPE, RENDER_SETUP(200.0, 1, 5), NORMALS, MAP_SPHERICAL(1200.0),
                             ROTATE(90, 0, 0), END};
const uint8_t MeshHallC[] = {HALL_SHAPE, ROTATE(0, 0, 180), RENDER_SETUP(200.0, 1, 8), NORMALS,
                             MAP_SPHERICAL(1200.0), END};

const uint8_t MeshSpriteCylinder[] = {SWEEP(30, 30),      LINE_PROFILE(100),
                                      CAPPED_TUBE(27, 27, 27), MOVE(0, -35, 0),
                                      RENDER_SETUP(200.0, 3, SpriteA), NORMALS,
                                      MAP_FROM_NORMALS,   END};
// Same sweep, profile and tube as MeshSpriteCylinder, but unmoved and without texture, normals or
// mapping.
const uint8_t MeshPointCarrier[] = {SWEEP(30, 30), LINE_PROFILE(100), CAPPED_TUBE(27, 27, 27),
                                    RENDER_SETUP(30.0, 3, MeshNoTexture), END};

#define PLATE(dy)                                                                              \
  {SWEEP(3, 15), LINE_PROFILE(10), CAPPED_TUBE(180, 180, 180), MOVE(0, dy, 0), FLIP_FACES,     \
   RENDER_SETUP(170.0, 1, 4), NORMALS, MAP_FROM_NORMALS, END}
const uint8_t MeshPlateLow[] = PLATE(-94);
const uint8_t MeshPlateHigh[] = PLATE(63);

const uint8_t MeshSpriteDisc[] = {SWEEP(2, 8), LINE_PROFILE(1), CAPPED_TUBE(150, 150, 150),
                                  RENDER_SETUP(200.0, 3, SpriteA), END};

#define RING(dy)                                                                               \
  {SWEEP(4, 4),     CIRCLE_PROFILE(180, 180), CLOSED_TUBE(57, 57, 57), ROTATE(90, 0, 0),       \
   MOVE(0, dy, 0),  FLIP_FACES,               RENDER_SETUP(200.0, 1, 4), NORMALS,              \
   MAP_SPHERICAL(600.0), END}
const uint8_t MeshRingTop[] = RING(270);
const uint8_t MeshRingBottom[] = RING(-270);

// The MOVE of -200 is half the profile's 400 in all three columns; only this one modulates x and
// z.
const uint8_t MeshSpriteColumnA[] = {SWEEP(35, 4),
                                     MODULATE(ProfX, 1.0, 1.0, 1.0),
                                     MODULATE(ProfZ, 1.0, 1.0, 1.0),
                                     LINE_PROFILE(400),
                                     CAPPED_TUBE(107, 107, 107),
                                     MOVE(0, -200, 0),
                                     RENDER_SETUP(300.0, 3, SpriteA),
                                     END};
const uint8_t MeshSpriteColumnB[] = {SWEEP(35, 4),      LINE_PROFILE(400),
                                     CAPPED_TUBE(157, 157, 157), MOVE(0, -200, 0),
                                     RENDER_SETUP(300.0, 3, SpriteA), END};
const uint8_t MeshSpriteColumnC[] = {SWEEP(40, 3),  LINE_PROFILE(400), CAPPED_TUBE(1, 1, 1),
                                     MOVE(0, -200, 0), RENDER_SETUP(300.0, 3, SpriteB), END};
const uint8_t MeshSpriteTube[] = {SWEEP(20, 7),     LINE_PROFILE(800),     CAPPED_TUBE(800, 800, 800),
                                  MOVE(0, -400, 0), ROTATE(90, 0, 0),      RENDER_SETUP(10.0, 3, SpriteA),
                                  NORMALS,          MAP_SPHERICAL(1200.0), END};

// MOVE stands after the mapping, so everything before it is byte for byte the same in all five
// boxes.
#define BOX(dx, dz)                                                                            \
  {SWEEP(2, 4),              LINE_PROFILE(50), CAPPED_TUBE(50, 50, 50), FLIP_FACES,            \
   RENDER_SETUP(200.0, 0, 0), NORMALS,         MAP_SPHERICAL(100.0),   MOVE(dx, -70, dz),     \
   END}
const uint8_t MeshBox1[] = BOX(0, 0);
const uint8_t MeshBox2[] = BOX(0, 70);
const uint8_t MeshBox3[] = BOX(70, 0);
const uint8_t MeshBox4[] = BOX(0, -70);
const uint8_t MeshBox5[] = BOX(-70, 0);

const uint8_t MeshRibbon[] = {EXPLICIT(MeshDataRibbon), RENDER_SETUP(200.0, 1, 0), NORMALS,
                             MAP_SPHERICAL(200.0), FLIP_FACES, END};
// Turned and moved before NORMALS and the mapping, so both work on the placed goblet.
const uint8_t MeshGoblet[] = {EXPLICIT(MeshDataGoblet), RENDER_SETUP(200.0, 1, 2), ROTATE(90, 0, 0),
                             MOVE(0, 24, 0),      NORMALS,                  MAP_SPHERICAL(200.0),
                             FLIP_FACES,          END};
