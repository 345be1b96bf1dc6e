// Particle fountain and vertex animators.
#pragma once
#include <stdint.h>
#include "engine3d/object.h"

struct ParticleRecord {   // 24 bytes; size is also draw_face_sprite's size record
  float size, birth, speed, x0, y0, z0;
};
enum : uint32_t { ParticleCount = 3000, WaveSizeCount = 5808 };
extern ParticleRecord Particles[ParticleCount];

extern float ParticleLife;       // 309507 DemoClock units
extern float ParticleShrink;     // 0.000001
extern float ParticleSpeedUnit;  // 0.00005

struct WaveSizeRecord {   // 12 bytes; size is draw_vertex_sprites' size record
  float size, unused, phase;
};
extern WaveSizeRecord WaveSizes[WaveSizeCount];

extern float BulgeAmp, BulgeBase, BulgeFreq;   // 5.0, 1.0, 0.7

// Every vertex but the last carries one particle (at most ParticleCount of them).
void init_particles(Object3D* object);
void update_particles(Object3D* object);
void set_particle_sizes(float value);
void randomise_wave_phases(WaveSizeRecord* records, uint32_t count);
void animate_wave_sizes(WaveSizeRecord* records, uint32_t count);
void bulge_object(Object3D* object);
