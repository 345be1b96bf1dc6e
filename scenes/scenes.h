// The demo script: the seven scenes, their object records, lists, flags, event tracks and
// text tables. Scene routines take no arguments and work on these globals.
#pragma once
#include <stdint.h>
#include "engine3d/math.h"
#include "engine3d/object.h"
#include "timeline/event_tracks.h"

// Object records, one per MeshScript; a scene's init (re)builds the ones it shows.
extern Object3D GobletObject, RibbonObject;
extern Object3D HallAObject, HallBObject, HallCObject;
extern Object3D FlatDiscObject, PlateHighObject;
extern Object3D SpriteCylinderObject, SpriteTubeObject, SpriteDiscObject;
extern Object3D SpriteColumnAObject, SpriteColumnBObject, SpriteColumnCObject;
extern Object3D RingBottomObject, RingTopObject;
extern Object3D Box1Object, Box2Object, Box3Object, Box4Object, Box5Object;
extern Object3D PointCarrierObject;

extern Object3D* Scene2List[6];
extern Object3D* Scene3List[4];
extern Object3D* Scene5ListA[6];   // entry 5 (index 4) is the flash's extra entry
extern Object3D* Scene5ListB[3];
extern Object3D** Scene5ListPtr;
extern Object3D* Scene6List[9];

// Flags the event callbacks switch.
extern uint8_t TitleVisible;
extern uint8_t TitleLineTarget[4];  // 0 overlay, 1 main screen, 2 or more not drawn
extern uint8_t FlashOn;
extern uint8_t SwapHall;
extern uint8_t OrbitMode;
extern int32_t OrbitDepth;

extern EventTrack TitleTrack, MetaTrack, FlashTrack4, FlashTrack5, FadeTrack5, OrbitTrack,
    FinaleTrack;

void stop_fade();
void title_step_1();
void title_step_2();
void title_step_3();
void title_step_4();
void title_step_5();
void flash_on();
void flash_off();
void fade_out_fast();
void fade_out_slow();
void switch_orbit();

// Text tables: entries of top-left position and upper-case text, ended by an x of 0xFFFF.
struct TextEntry {
  uint16_t x, y;
  const char* text;
};
const uint16_t TextTableEnd = 0xFFFF;
extern const TextEntry TitleLines[4];
extern const TextEntry IntroTextA[], IntroTextB[], IntroTextC[];
extern const TextEntry GreetTextA[], GreetTextB[], GreetTextC[];
extern const char TextKelvarund[];

void draw_text_table(const TextEntry* table, uint32_t* target);
// Each entry moves by -2 ... +1 pixel on both axes (two random numbers per entry, x first).
void draw_text_table_jittered(const TextEntry* table, uint32_t* target);

// The page each text scene shows at the current MusicPosition (null: none).
const TextEntry* intro_text_page();
const TextEntry* greeting_page();

// Scene 4's falling glow streaks.
struct FallingStreak {
  float startTime;
  int32_t divisor;
  int32_t startY;
  int32_t x;
  int32_t drift;
  int32_t offset;
};
enum : uint32_t { StreakCount = 20 };
extern FallingStreak Streaks[StreakCount];
void reset_streak(FallingStreak* streak);

void scene1_init();
void scene1_render();
void scene2_init();
void scene2_render();
void scene3_init();
void scene3_render();
void scene4_init();
void scene4_render();
void scene5_init();
void scene5_render();
void scene6_init();
void scene6_render();
void scene7_init();
void scene7_render();
void empty_render();

// Scene 1's view of the plane at the current clock: a slow turn about z, then one about y.
void wave_plane_view(Matrix4* view);

// The world of scenes 2, 5 and 6: a slow turn about y, a slight rocking about x.
void rocking_world(Matrix4* world);
// Transforms the list by the world matrix and draws it into the main screen, the face sprites
// sized by the particle records.
void draw_scene_list(const Matrix4* world, Object3D* const* list);

// Scene 5's objects and sprites, also built and drawn by scene 4 for its flashes.
void build_scene5_content();
void draw_scene5_objects();
