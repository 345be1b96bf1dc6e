// Particle fountain and vertex animators.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine3d/object.h"
#include "engine3d/sprite.h"

struct ParticleRecord {
  float size, birth, speed, x0, y0, z0;
};
// The face sprites of the particle objects take their sizes from these records.
static_assert(sizeof(ParticleRecord) == FaceSpriteRecordBytes && offsetof(ParticleRecord, size) == 0,
              "draw_face_sprite steps through the particle records");
enum : uint32_t { ParticleCount = 3000, WaveSizeCount = 5808 };
extern ParticleRecord Particles[ParticleCount];

extern float ParticleLife;       // 309507 DemoClock units
extern float ParticleShrink;     // 0.000001
extern float ParticleSpeedUnit;  // 0.00005

struct WaveSizeRecord {
  float size, unused, phase;
};
// The logo's point glows take their sizes from these records.
static_assert(sizeof(WaveSizeRecord) == VertexSpriteRecordBytes && offsetof(WaveSizeRecord, size) == 0,
              "draw_vertex_sprites steps through the wave-size records");
extern WaveSizeRecord WaveSizes[WaveSizeCount];

extern float BulgeAmp, BulgeBase, BulgeFreq;   // 5.0, 1.0, 0.7

// Every vertex but the last carries one particle (at most ParticleCount of them).
void init_particles(Object3D* object);
void update_particles(Object3D* object);
void set_particle_sizes(float value);
void randomise_wave_phases(WaveSizeRecord* records, uint32_t count);
void animate_wave_sizes(WaveSizeRecord* records, uint32_t count);
void bulge_object(Object3D* object);
