// A rising, recycling particle fountain on the vertices of a sprite object; twinkling sizes
// for a point cloud; a swelling deformation along an object's height.
#include "generators/particles.h"
#include <math.h>
#include <string.h>
#include "base/float_store.h"
#include "engine3d/math.h"
#include "timeline/helpers.h"
#include "timeline/scene_sequencer.h"

ParticleRecord Particles[ParticleCount];
WaveSizeRecord WaveSizes[WaveSizeCount];

float ParticleLife = 309507.0f;
float ParticleShrink = 0.000001f;
float ParticleSpeedUnit = 0.00005f;

float BulgeAmp = 5.0f;
float BulgeBase = 1.0f;
float BulgeFreq = 0.7f;

namespace {

// The vertices that carry particles: all but the last, and no more than there are records.
uint32_t particle_span(const Object3D* object) {
  if (object->lastVertex <= object->firstVertex) return 0;
  uint32_t n = static_cast<uint32_t>(object->lastVertex - object->firstVertex);
  return n < ParticleCount ? n : ParticleCount;
}

void respawn(ParticleRecord& p, Vertex3D& v) {
  p.birth = DemoClock;
  p.speed = static_cast<float>(demo_random(7)) * ParticleSpeedUnit;
  float z = static_cast<float>(static_cast<int32_t>(demo_random(154)) - 77);
  v.modelPos.z = z;
  p.z0 = z;
  v.modelPos.y = -60.0f;
  p.y0 = -60.0f;
  float x = static_cast<float>(static_cast<int32_t>(demo_random(154)) - 77);
  v.modelPos.x = x;
  p.x0 = x;
}

}  // namespace

void init_particles(Object3D* object) {
  uint32_t n = particle_span(object);
  for (uint32_t i = 0; i < n; ++i) {
    respawn(Particles[i], object->firstVertex[i]);
    // Spread the starting ages over one life.
    Particles[i].birth = DemoClock - static_cast<float>(demo_random(309507));
  }
}

void update_particles(Object3D* object) {
  uint32_t n = particle_span(object);
  for (uint32_t i = 0; i < n; ++i) {
    ParticleRecord& p = Particles[i];
    Vertex3D& v = object->firstVertex[i];
    float age = f32(DemoClock - p.birth);
    if (age >= ParticleLife) {
      respawn(p, v);  // the size keeps last frame's value for this one frame
    } else {
      p.size = f32(ParticleLife - age) * ParticleShrink;
      v.modelPos.y = f32(age * p.speed) + p.y0;
    }
  }
}

void set_particle_sizes(float value) {
  for (uint32_t i = 0; i < ParticleCount; ++i) Particles[i].size = value;
}

void randomise_wave_phases(WaveSizeRecord* records, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t r1 = demo_random(65535);
    uint32_t r2 = demo_random(r1);  // skews the phases towards small values
    records[i].phase = f32(static_cast<float>(r2) / 65535.0f) * (float)(2.0 * Pi);
  }
}

void animate_wave_sizes(WaveSizeRecord* records, uint32_t count) {
  // The clock's float bit patterns are subtracted as integers: a time base that runs at a
  // rate set by the clock's exponent, which gives the twinkle its pace.
  uint32_t now, start;
  memcpy(&now, &DemoClock, 4);
  memcpy(&start, &SceneStart, 4);
  int32_t diff = static_cast<int32_t>(now - start);
  double t = static_cast<double>(diff) / 5000000.0;
  for (uint32_t i = 0; i < count; ++i)
    records[i].size = static_cast<float>(fabs(sin(t + records[i].phase) * 2.0));
}

void bulge_object(Object3D* object) {
  for (Vertex3D* v = object->firstVertex; v <= object->lastVertex; ++v) {
    float s = f32(f32(f32(cosf(f32(v->modelPos.y * DegToRad) * BulgeFreq)) * BulgeAmp) + BulgeBase);
    v->viewPos.x = v->modelPos.x * s;
    v->viewPos.y = v->modelPos.y;
    v->viewPos.z = v->modelPos.z * s;
    v->viewPos.w = v->modelPos.w;
  }
  object->deformed = 1;
}
