// Flags, event tracks with their callbacks, and the text tables of the presentation.
#include "generators/text.h"
#include "scenes/scenes.h"
#include "timeline/helpers.h"
#include "timeline/postprocess.h"

// Ties what the scenes show to the song. Each track holds a table of song positions with
// callbacks, and a scene's render passes its track to run_event_track. The callbacks draw nothing
// themselves: they set flags, edit Scene5ListA or start and stop a fade, and the render routines
// act on that state. The text pages are constant tables, chosen by song position in scenes 4 and 6
// and drawn entry by entry.
uint8_t TitleVisible = 0;
uint8_t TitleLineTarget[4] = {2, 2, 2, 2};
uint8_t FlashOn = 0;
uint8_t SwapHall = 0;
uint8_t OrbitMode = 0;
int32_t OrbitDepth = 0;

namespace {

// Row and step take one byte each below the order, so later positions are larger integers: at(1,
// 63) is 65536 + 16128 = 81664, or 0x13F00. MusicPosition, as the scenes compare it, has no step
// byte; the same place is 0x13F there.
constexpr int32_t at(int32_t order, int32_t row, int32_t step = 0) {
  return order * 65536 + row * 256 + step;
}
constexpr int32_t Order = 65536;

TrackEvent TitleEvents[] = {
    {at(0, 16), 0, stop_fade},     {at(1, 63), 0, title_step_1}, {at(2, 63), 0, title_step_2},
    {at(3, 63), 0, title_step_3},  {at(4, 63), 0, title_step_4}, {at(5, 48), 0, title_step_5},
    {TrackEndMarker, 0, nullptr}};

TrackEvent MetaEvents[] = {{at(13, 32), 0, fade_out_fast}, {TrackEndMarker, 0, nullptr}};

// The flash of row 0 in scene 4 has no off of its own: it lasts until row 5.
TrackEvent Flash4Events[] = {
    {at(0, 0), 0, flash_on},       {at(0, 4), 0, flash_on},      {at(0, 4, 4), 0, flash_off},
    {at(0, 10), 0, flash_on},      {at(0, 10, 4), 0, flash_off}, {at(0, 14), 0, flash_on},
    {at(0, 14, 4), 0, flash_off},  {at(0, 20), 0, flash_on},     {at(0, 20, 4), 0, flash_off},
    {at(0, 30), 0, flash_on},      {at(0, 30, 4), 0, flash_off}, {at(0, 34), 0, flash_on},
    {at(0, 34, 4), 0, flash_off},  {TrackEndMarker, 0, nullptr}};

// Every flash here has its own off, 4 steps later in the same row. The rows are written for order
// 0 because FlashTrack5 carries the start, 20 * Order.
TrackEvent Flash5Events[] = {
    {at(0, 0), 0, flash_on},       {at(0, 0, 4), 0, flash_off},  {at(0, 4), 0, flash_on},
    {at(0, 4, 4), 0, flash_off},   {at(0, 10), 0, flash_on},     {at(0, 10, 4), 0, flash_off},
    {at(0, 14), 0, flash_on},      {at(0, 14, 4), 0, flash_off}, {at(0, 20), 0, flash_on},
    {at(0, 20, 4), 0, flash_off},  {at(0, 30), 0, flash_on},     {at(0, 30, 4), 0, flash_off},
    {at(0, 34), 0, flash_on},      {at(0, 34, 4), 0, flash_off}, {TrackEndMarker, 0, nullptr}};

// Order 23 is also where scene5_render stops running the flash track (past 0x163F), so the fade
// begins once the flashes are over.
TrackEvent Fade5Events[] = {{at(23, 0), 0, fade_out_fast}, {TrackEndMarker, 0, nullptr}};

// Starting from 0, OrbitMode becomes 1, 0 and 1 in orders 25, 26 and 27. The fade starts halfway
// through order 27, the last of scene 6.
TrackEvent OrbitEvents[] = {
    {at(25, 0), 0, switch_orbit},  {at(26, 0), 0, switch_orbit}, {at(27, 0), 0, switch_orbit},
    {at(27, 32), 0, fade_out_fast}, {TrackEndMarker, 0, nullptr}};

TrackEvent FinaleEvents[] = {{at(29, 0), 0, fade_out_slow}, {TrackEndMarker, 0, nullptr}};

}  // namespace

EventTrack TitleTrack = {TitleEvents, TitleEvents, 0, 0};
EventTrack MetaTrack = {MetaEvents, MetaEvents, 0, 0};
EventTrack FlashTrack4 = {Flash4Events, Flash4Events, 18 * Order, 1};
EventTrack FlashTrack5 = {Flash5Events, Flash5Events, 20 * Order, 1};
EventTrack FadeTrack5 = {Fade5Events, Fade5Events, 0, 0};
EventTrack OrbitTrack = {OrbitEvents, OrbitEvents, 0, 0};
EventTrack FinaleTrack = {FinaleEvents, FinaleEvents, 0, 0};

void stop_fade() { FadeMode = FadeOff; }

void title_step_1() {
  TitleLineTarget[0] = 0;
  TitleVisible = 1;
}
// Hands the overlay on: the line that was in it settles on the main screen and the next one takes
// its place, so the targets go from 0,2,2,2 to 1,0,2,2. The steps must run in order to keep a
// single line in the overlay.
void title_step_2() {
  TitleLineTarget[0] = 1;
  TitleLineTarget[1] = 0;
}
void title_step_3() {
  TitleLineTarget[1] = 1;
  TitleLineTarget[2] = 0;
}
void title_step_4() {
  TitleLineTarget[2] = 1;
  TitleLineTarget[3] = 0;
}
void title_step_5() { TitleLineTarget[3] = 1; }

// Index 5 of Scene5ListA stays the end marker, so the list is still closed while index 4 holds the
// extra column. Scene 4 draws through Scene5ListB and reacts only to FlashOn.
void flash_on() {
  Scene5ListA[4] = &SpriteColumnCObject;
  FlashOn = 1;
  SwapHall = 1;
}
void flash_off() {
  Scene5ListA[4] = OBJECT_LIST_END;
  FlashOn = 0;
  SwapHall = 0;
}

void fade_out_fast() { start_fade(FadeOut, 2450.0f); }
void fade_out_slow() { start_fade(FadeOut, 4200.0f); }

// The depth is read only in mode 0, so order 24 swings around depth 0 and order 26, after two
// switches, around 195.
void switch_orbit() {
  OrbitDepth = 195;
  OrbitMode = static_cast<uint8_t>(1 - OrbitMode);
}

// The first three title lines share their stored strings with the names page of scene 4.
const char TextKelvarund[] = "KELVARUND";
namespace {
const char TextVespolt[] = "VESPOLT";
const char TextTaberlix[] = "TABERLIX";
}  // namespace

// Has no end entry, so it must not go to draw_text_table; the index matches TitleLineTarget.
const TextEntry TitleLines[4] = {
    {90, 7, TextKelvarund}, {90, 57, TextVespolt}, {90, 107, TextTaberlix}, {70, 157, "AT NEW YEAR"}};

const TextEntry IntroTextA[] = {{120, 5, "ZORMA"},     {80, 42, "TWOZERO"}, {120, 79, "ZEROTWO"},
                                {80, 116, "NEW YEAR"}, {120, 153, "INTRO"}, {TextTableEnd, 0, nullptr}};
const TextEntry IntroTextB[] = {{70, 116, "QUONDAVEL"}, {40, 153, TextKelvarund}, {100, 5, TextVespolt},
                                {50, 42, TextTaberlix}, {TextTableEnd, 0, nullptr}};
const TextEntry IntroTextC[] = {{50, 42, "HAPPY"}, {90, 79, "NEW"}, {140, 116, "YEAR"},
                                {TextTableEnd, 0, nullptr}};
const TextEntry GreetTextA[] = {{10, 5, "PELIMOK"},   {10, 42, "VIRKO"},    {10, 79, "MIRABO TENSK"},
                                {10, 116, "DRAVOLI"}, {10, 153, "KESTRAN"}, {TextTableEnd, 0, nullptr}};
const TextEntry GreetTextB[] = {{100, 5, "J OSK"},        {100, 42, "GALVORENTIKA"},
                                {100, 79, "BLENT"},       {100, 116, "OV TRASKUL"},
                                {100, 153, "FORNABEL VUSK"}, {TextTableEnd, 0, nullptr}};
const TextEntry GreetTextC[] = {{10, 5, "WOBRANTE"},          {10, 42, "SKERVIN"},
                                {10, 79, "ALL SCENERS"},      {10, 116, "AROUND THE WORLD"},
                                {10, 153, "AND YOU"},         {TextTableEnd, 0, nullptr}};

void draw_text_table(const TextEntry* table, uint32_t* target) {
  for (const TextEntry* e = table; e->x != TextTableEnd; ++e)
    draw_text(target, e->x, e->y, &FontA, e->text);
}

void draw_text_table_jittered(const TextEntry* table, uint32_t* target) {
  for (const TextEntry* e = table; e->x != TextTableEnd; ++e) {
    // Separate statements fix the order of the two draws, which function arguments would not. An x
    // of 120 lands on 118 to 121.
    int32_t x = e->x + static_cast<int32_t>(demo_random(4)) - 2;
    int32_t y = e->y + static_cast<int32_t>(demo_random(4)) - 2;
    draw_text(target, x, y, &FontA, e->text);
  }
}
