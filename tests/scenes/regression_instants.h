// The instants of the whole-scene regression: frames of the presentation at 10 frames a
// second, two in every scene. Shared by the regression test and the Windows output check.
#pragma once

namespace regression {

const int Fps = 10;

struct Instant {
  const char* name;
  int frame;  // at Fps
};
// Seconds into the song (80 ms a row, 5.12 s an order) picked inside each scene.
const Instant Instants[] = {
    {"scene1_plane", 80},      {"scene1_titles", 220},   {"scene2_hall", 350},
    {"scene2_late", 490},      {"scene3_blob", 550},     {"scene3_settled", 660},
    {"scene4_page_a", 740},    {"scene4_flash", 930},    {"scene5_rings", 1050},
    {"scene5_late", 1140},     {"scene6_boxes", 1260},   {"scene6_greetings", 1360},
    {"scene7_logo", 1460},     {"scene7_fade", 1500},
};

}  // namespace regression
