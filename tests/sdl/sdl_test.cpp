// The SDL program under a private X server: the test card in every pixel format, the window
// option, Esc, activation, the sound arriving through SDL's disk driver, and the shipped
// program ending by itself, with sound and, at the same speed, without.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/capture/process.h"
#include "tests/sdl/fine_card.h"
#include "tools/common/png_read.h"

namespace {

const std::string CardProgram = TESTCARD_PROGRAM;
const std::string ShippedProgram = SHIPPED_PROGRAM;
const std::string CaptureTool = CAPTURE_TOOL;
const int ScreenW = 1024, ScreenH = 768;

void pause_ms(int ms) { usleep((useconds_t)ms * 1000); }

// A private Xvfb for one test; it picks a free display number itself. It ends with the test
// however the test ends, by TERM, so that it removes its lock and socket.
class XServer {
 public:
  bool start(const std::string& log) {
    log_ = log;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork_child(SIGTERM);
    if (pid_ == 0) {
      close(fds[0]);
      // It reports every display number it finds taken; only the one it gets matters.
      int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (log >= 0) dup2(log, 2);
      std::string fd = std::to_string(fds[1]);
      std::string screen = std::to_string(ScreenW) + "x" + std::to_string(ScreenH) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", "-br", (char*)nullptr);
      _exit(127);
    }
    close(fds[1]);
    // The number and its newline may come in separate writes, and Xvfb gives up if the pipe
    // is closed in between: read the whole line and keep the pipe open while it runs.
    feed_ = fds[0];
    std::string line;
    char c;
    while (read(feed_, &c, 1) == 1 && c != '\n') line += c;
    if (line.empty()) return false;
    display_ = ":" + line;
    return true;
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      forget_child(pid_);
    }
    if (feed_ >= 0) close(feed_);
  }
  const std::string& display() const { return display_; }
  std::string env() const { return "DISPLAY=" + display_; }

 private:
  pid_t pid_ = -1;
  int feed_ = -1;
  std::string display_;
  std::string log_;
};

struct Shot {
  std::vector<uint8_t> rgb;
  uint32_t w = 0, h = 0;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[3 * ((size_t)y * w + x)];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  }
};

bool screenshot(const XServer& x, const std::string& path, Shot& shot) {
  std::string cmd = "import -display " + x.display() + " -window root '" + path + "' 2>>'" + path + ".log'";
  return std::system(cmd.c_str()) == 0 && read_png_rgb(path, shot.rgb, shot.w, shot.h);
}

void xdotool(const XServer& x, const std::string& args) {
  std::string cmd = "DISPLAY=" + x.display() + " xdotool " + args + " >/dev/null 2>&1";
  std::system(cmd.c_str());
}

std::string xdotool_output(const XServer& x, const std::string& args) {
  std::string out = command_output("DISPLAY=" + x.display() + " xdotool " + args + " 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Where a pixel of the 320 x 200 picture lands on the screen: full screen it is enlarged by
// the largest whole multiple that fits and centred; --window shows it at twice its size in a
// centred 640 x 400 window.
struct Placement {
  double scale, left, top;
};
Placement full_screen() {
  double s = std::min(ScreenW / 320, ScreenH / 200);
  return {s, (ScreenW - 320 * s) / 2, (ScreenH - 200 * s) / 2};
}
Placement windowed() { return {2.0, (ScreenW - 640) / 2.0, (ScreenH - 400) / 2.0}; }

uint32_t picture_pixel(const Shot& s, const Placement& p, int x, int y) {
  return s.at((int)(p.left + (x + 0.5) * p.scale), (int)(p.top + (y + 0.5) * p.scale));
}

bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs((int)((a >> shift) & 255) - (int)((b >> shift) & 255)) > tolerance) return false;
  return true;
}

// Waits until the card's red quadrant is on the screen.
bool wait_for_card(const XServer& x, const Placement& p, const std::string& path, Shot& shot) {
  for (int i = 0; i < 200; ++i) {
    if (screenshot(x, path, shot) && near(picture_pixel(shot, p, 80, 50), 0xFF0000, 8)) return true;
    pause_ms(100);
  }
  return false;
}

class SdlProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "import", "xdotool"})
      if (!have_program(tool)) GTEST_SKIP() << tool << " is not installed";
    dir_ = std::string(WORK_DIR) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : dir_)
      if (c == '/' && &c > &dir_[std::strlen(WORK_DIR)]) c = '_';
    std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str());
    ASSERT_TRUE(x_.start(dir_ + "/xvfb.log")) << "Xvfb did not start";
  }
  void TearDown() override {
    if (program_.pid > 0) wait_child(program_, 0);
  }
  void start(const std::string& program, const std::vector<std::string>& args, const std::string& audio) {
    std::vector<std::string> env = {x_.env(), "SDL_AUDIODRIVER=" + audio, "SDL_DISKAUDIOFILE=" + dir_ + "/sound.raw"};
    program_ = start_child(program, args, env, dir_ + "/stderr.txt");
  }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  XServer x_;
  Child program_;
  std::string dir_;
};

struct ModeCase {
  const char* name;
  const char* bits;
  int tolerance;  // 16-bit modes keep 5 or 6 bits of a channel
};

class SdlModes : public SdlProgram, public ::testing::WithParamInterface<ModeCase> {};

// Whatever mode the display grants, the card shows in its colours, full screen, it moves,
// and Esc ends the program with exit code 0.
TEST_P(SdlModes, ShowTheTestCardAndEndOnEsc) {
  const ModeCase& c = GetParam();
  start(CardProgram, {"--bits", c.bits}, "dummy");
  Placement p = full_screen();
  Shot a, b;
  ASSERT_TRUE(wait_for_card(x_, p, path("card.png"), a)) << read_file(path("stderr.txt"));
  EXPECT_TRUE(near(picture_pixel(a, p, 240, 50), 0x00FF00, c.tolerance));
  EXPECT_TRUE(near(picture_pixel(a, p, 80, 150), 0x0000FF, c.tolerance));
  EXPECT_TRUE(near(picture_pixel(a, p, 240, 150), 0xFFFFFF, c.tolerance));
  EXPECT_EQ(picture_pixel(a, p, 80, 150) & 0xFF0000, 0u) << "red and blue are swapped";
  // The letterbox bands stay black.
  if (p.top >= 1) {
    EXPECT_EQ(a.at(ScreenW / 2, 0), 0u);
  }
  pause_ms(300);
  ASSERT_TRUE(screenshot(x_, path("later.png"), b));
  EXPECT_NE(a.rgb, b.rgb) << "the marker did not move: no frames run";
  xdotool(x_, "key Escape");
  EXPECT_EQ(wait_child(program_, 10000), 0) << read_file(path("stderr.txt"));
}

INSTANTIATE_TEST_SUITE_P(Formats, SdlModes,
                         ::testing::Values(ModeCase{"argb8888", "32", 0}, ModeCase{"bgr24", "24", 0},
                                           ModeCase{"rgb565", "16", 8}, ModeCase{"rgb555", "15", 8}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

// --window: a 640 x 400 window in the middle of the desktop; the rest of the screen is not ours.
TEST_F(SdlProgram, WindowOptionShowsA640By400Window) {
  start(CardProgram, {"--window"}, "dummy");
  Placement p = windowed();
  Shot s;
  ASSERT_TRUE(wait_for_card(x_, p, path("window.png"), s)) << read_file(path("stderr.txt"));
  EXPECT_TRUE(near(picture_pixel(s, p, 0, 0), 0xFF0000, 0));
  EXPECT_TRUE(near(picture_pixel(s, p, 319, 199), 0xFFFFFF, 0));
  // Xvfb's root is black (-br): the picture does not reach past the window.
  EXPECT_EQ(s.at((int)p.left - 2, (int)p.top + 10), 0u);
  EXPECT_EQ(s.at((int)p.left + 10, (int)p.top - 2), 0u);
  xdotool(x_, "key Escape");
  EXPECT_EQ(wait_child(program_, 10000), 0);
}

// --aspect 4:3: the picture as on a 4:3 monitor of its time, 20 % taller than with square pixels
// (16:10, the default): full screen it is 960 x 720 on the 1024 x 768 screen (three times as
// wide), in a window 640 x 480. Still sharp: where two quadrants meet no more than two screen
// pixels are of neither colour.
struct AspectCase {
  const char* name;
  std::vector<std::string> args;
  int left, top, width, height;  // where the picture lies on the 1024 x 768 screen
};

class SdlAspect : public SdlProgram, public ::testing::WithParamInterface<AspectCase> {};

TEST_P(SdlAspect, PictureHasItsShapeAndIsSharp) {
  const AspectCase& c = GetParam();
  start(CardProgram, c.args, "dummy");
  Placement p = {c.width / 320.0, (double)c.left, (double)c.top};
  Shot s;
  ASSERT_TRUE(wait_for_card(x_, p, path("card.png"), s)) << read_file(path("stderr.txt"));
  // The red quadrant's extent along its middle column and row.
  auto red = [&](int x, int y) { return near(s.at(x, y), 0xFF0000, 16); };
  int cx = c.left + c.width / 4, cy = c.top + c.height / 4;
  int top = cy, bottom = cy, left = cx, right = cx;
  while (top > 0 && red(cx, top - 1)) --top;
  while (bottom + 1 < ScreenH && red(cx, bottom + 1)) ++bottom;
  while (left > 0 && red(left - 1, cy)) --left;
  while (right + 1 < ScreenW && red(right + 1, cy)) ++right;
  EXPECT_NEAR(right - left + 1, c.width / 2, 2);
  EXPECT_NEAR(bottom - top + 1, c.height / 2, 2) << "not 20 % taller than square pixels";
  EXPECT_NEAR((double)(bottom - top + 1) / (right - left + 1), (double)c.height / c.width, 0.01);
  // Down across the red and blue edge, and across the red and green one.
  int between = 0;
  for (int y = bottom + 1; y < ScreenH && !near(s.at(cx, y), 0x0000FF, 16); ++y) ++between;
  EXPECT_LE(between, 2) << "the rows are smeared";
  between = 0;
  for (int x = right + 1; x < ScreenW && !near(s.at(x, cy), 0x00FF00, 16); ++x) ++between;
  EXPECT_LE(between, 2) << "the columns are smeared";
  if (c.top > 0) {
    EXPECT_EQ(s.at(ScreenW / 2, c.top - 2), 0u);
  }
  xdotool(x_, "key Escape");
  EXPECT_EQ(wait_child(program_, 10000), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SdlAspect,
                         ::testing::Values(AspectCase{"full_screen", {"--aspect", "4:3"}, 32, 24, 960, 720},
                                           AspectCase{"window", {"--window", "--aspect", "4:3"}, 192, 144, 640, 480},
                                           AspectCase{"square", {"--aspect", "16:10"}, 32, 84, 960, 600}),
                         [](const ::testing::TestParamInfo<AspectCase>& i) { return std::string(i.param.name); });

// --reduce-flashes: the card's white quadrant turning black and white 15 times a second shows
// as it is until the second's changes are used, then its brightenings come dimmed, a grey that
// the card without the option never shows.
TEST_F(SdlProgram, ReduceFlashesDimsTheFlashingCard) {
  for (bool reduce : {false, true}) {
    SCOPED_TRACE(reduce ? "with --reduce-flashes" : "without");
    std::vector<std::string> args = {"--flashing"};
    if (reduce) args.push_back("--reduce-flashes");
    start(CardProgram, args, "dummy");
    Placement p = full_screen();
    Shot s;
    ASSERT_TRUE(wait_for_card(x_, p, path("card.png"), s)) << read_file(path("stderr.txt"));
    int dimmed = 0, shots = 0;
    for (; shots < 30 && (!reduce || dimmed == 0); ++shots) {
      ASSERT_TRUE(screenshot(x_, path("flashing.png"), s));
      uint32_t v = picture_pixel(s, p, 240, 150);
      // The quadrant's middle is white, black or, where the limiter dims it, the same grey in
      // each channel.
      if (!near(v, 0xFFFFFF, 8) && !near(v, 0, 8)) {
        EXPECT_TRUE(near(v, (v & 255) * 0x010101u, 2)) << std::hex << v;
        ++dimmed;
      }
      pause_ms(37);
    }
    if (reduce)
      EXPECT_GT(dimmed, 0) << "no dimmed flash in " << shots << " screenshots";
    else
      EXPECT_EQ(dimmed, 0) << "the card's own flashes are only black and white";
    xdotool(x_, "key Escape");
    EXPECT_EQ(wait_child(program_, 10000), 0) << read_file(path("stderr.txt"));
  }
}

// The fine card (every pixel unlike those beside it) compared pixel by pixel with a whole
// enlargement: with square pixels each picture pixel is a k x k block of its own colour; with
// 4:3 it is k columns wide and the rows are stretched over 240k screen rows by area (a screen
// row that straddles two picture rows mixes them in proportion, within 1 a channel). Around the
// picture the program's part of the screen is black. Through the window's framebuffer (what
// the program takes where the renderer would draw in software, as under Xvfb) and through
// SDL's GL renderer, full screen and in a window; each window has the presentation's name.
struct SharpCase {
  const char* name;
  std::vector<std::string> args;
  const char* renderDriver;  // SDL_RENDER_DRIVER; empty: the program's own choice
  int left, top, scale;
  bool fourThree;
  int areaLeft, areaTop, areaWidth, areaHeight;  // the program's part of the screen
};

void PrintTo(const SharpCase& c, std::ostream* os) { *os << c.name; }

class SdlSharp : public SdlProgram, public ::testing::WithParamInterface<SharpCase> {};

// A picture column's colour in screen row r of `rows` stretched from the 200 picture rows.
uint32_t stretched_pixel(int x, int r, int rows) {
  double span = 200.0 / rows, from = r * span, to = from + span;
  double sum[3] = {0, 0, 0};
  for (int y = (int)from; y < 200 && y < to; ++y) {
    double part = std::min(to, y + 1.0) - std::max(from, (double)y);
    uint32_t c = fine_card_pixel((uint32_t)x, (uint32_t)y);
    for (int k = 0; k < 3; ++k) sum[k] += part * (double)((c >> (8 * k)) & 255);
  }
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) out |= (uint32_t)std::lround(sum[k] / span) << (8 * k);
  return out;
}

// Screen pixels of the program's area that differ from what they should be, and the first one.
int wrong_pixels(const Shot& s, const SharpCase& c, std::string& first) {
  int width = 320 * c.scale, height = (c.fourThree ? 240 : 200) * c.scale, wrong = 0;
  for (int y = c.areaTop; y < c.areaTop + c.areaHeight; ++y)
    for (int x = c.areaLeft; x < c.areaLeft + c.areaWidth; ++x) {
      bool inside = x >= c.left && x < c.left + width && y >= c.top && y < c.top + height;
      uint32_t want = 0;
      if (inside && c.fourThree)
        want = stretched_pixel((x - c.left) / c.scale, y - c.top, height);
      else if (inside)
        want = fine_card_pixel((uint32_t)((x - c.left) / c.scale), (uint32_t)((y - c.top) / c.scale));
      uint32_t got = s.at(x, y);
      if (c.fourThree && inside ? near(got, want, 1) : got == want) continue;
      if (!wrong++) {
        char text[96];
        std::snprintf(text, sizeof text, "(%d, %d): %06X, not %06X", x, y, got, want);
        first = text;
      }
    }
  return wrong;
}

TEST_P(SdlSharp, EveryPicturePixelIsAWholeBlock) {
  const SharpCase& c = GetParam();
  std::vector<std::string> env = {x_.env(), "SDL_AUDIODRIVER=dummy", std::string("SDL_RENDER_DRIVER=") + c.renderDriver};
  program_ = start_child(CardProgram, c.args, env, path("stderr.txt"));
  Shot s;
  std::string first;
  int wrong = -1;
  // The first pictures may come before the window has its place.
  for (int i = 0; i < 100 && wrong != 0; ++i) {
    if (i) pause_ms(100);
    if (screenshot(x_, path("screen.png"), s)) wrong = wrong_pixels(s, c, first);
  }
  EXPECT_EQ(wrong, 0) << "of " << c.areaWidth * c.areaHeight << " pixels; first " << first
                      << "; screenshot " << path("screen.png") << "\n" << read_file(path("stderr.txt"));
  EXPECT_FALSE(xdotool_output(x_, "search --onlyvisible --name '^newyear - a new-year demo$'").empty())
      << "no window has the presentation's name";
  xdotool(x_, "key Escape");
  EXPECT_EQ(wait_child(program_, 10000), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SdlSharp,
    ::testing::Values(
        SharpCase{"framebuffer", {"--fine"}, "", 32, 84, 3, false, 0, 0, ScreenW, ScreenH},
        SharpCase{"framebuffer_4_3", {"--fine", "--aspect", "4:3"}, "", 32, 24, 3, true, 0, 0, ScreenW, ScreenH},
        SharpCase{"framebuffer_window", {"--fine", "--window"}, "", 192, 184, 2, false, 192, 184, 640, 400},
        SharpCase{"framebuffer_window_4_3", {"--fine", "--window", "--aspect", "4:3"}, "", 192, 144, 2, true, 192, 144,
                  640, 480},
        SharpCase{"renderer", {"--fine"}, "opengl", 32, 84, 3, false, 0, 0, ScreenW, ScreenH},
        SharpCase{"renderer_4_3", {"--fine", "--aspect", "4:3"}, "opengl", 32, 24, 3, true, 0, 0, ScreenW, ScreenH},
        SharpCase{"renderer_window", {"--fine", "--window"}, "opengl", 192, 184, 2, false, 192, 184, 640, 400},
        SharpCase{"renderer_window_4_3", {"--fine", "--window", "--aspect", "4:3"}, "opengl", 192, 144, 2, true, 192,
                  144, 640, 480}),
    [](const ::testing::TestParamInfo<SharpCase>& i) { return std::string(i.param.name); });

// Ended from outside, the program quits as Esc would: exit code 0, and no X error or leak
// report on standard error. HUP as INT and TERM; the window killed with the program's X
// connection (xdotool windowkill, as a window manager's forced close does it) or destroyed by
// another client (xdotool windowclose).
struct OutsideEnd {
  const char* name;
  int signal;           // sent to the program, or
  const char* xdotool;  // done to its window
};

void PrintTo(const OutsideEnd& c, std::ostream* os) { *os << c.name; }

class SdlEndedFromOutside : public SdlProgram, public ::testing::WithParamInterface<OutsideEnd> {};

TEST_P(SdlEndedFromOutside, QuitsWithExitCodeZero) {
  const OutsideEnd& c = GetParam();
  start(CardProgram, {}, "disk");
  Shot s;
  ASSERT_TRUE(wait_for_card(x_, full_screen(), path("card.png"), s)) << read_file(path("stderr.txt"));
  if (c.signal) {
    kill(program_.pid, c.signal);
  } else {
    std::string window = xdotool_output(x_, "search --onlyvisible --name '^newyear - a new-year demo$'");
    ASSERT_FALSE(window.empty());
    xdotool(x_, std::string(c.xdotool) + " " + window);
  }
  EXPECT_EQ(wait_child(program_, 10000), 0) << read_file(path("stderr.txt"));
  std::string err = read_file(path("stderr.txt"));
  for (const char* bad : {"X Error", "XIO", "LeakSanitizer"}) EXPECT_EQ(err.find(bad), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Ways, SdlEndedFromOutside,
                         ::testing::Values(OutsideEnd{"sigint", SIGINT, nullptr}, OutsideEnd{"sigterm", SIGTERM, nullptr},
                                           OutsideEnd{"sighup", SIGHUP, nullptr},
                                           OutsideEnd{"window_killed", 0, "windowkill"},
                                           OutsideEnd{"window_destroyed", 0, "windowclose"}),
                         [](const ::testing::TestParamInfo<OutsideEnd>& i) { return std::string(i.param.name); });

// The error box (here: a display that cannot be set up at all) stays until OK is pressed; a
// TERM meanwhile ends the program, with exit code 1 for the failed display, and the box with it.
TEST_F(SdlProgram, ErrorBoxEndsWithTheProgram) {
  if (!have_program("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
  start(CardProgram, {"--refuse-display"}, "dummy");
  // The box's name is UTF-8, which this xdotool's search does not read.
  auto box_shown = [&] {
    std::string cmd = "xwininfo -display " + x_.display() + " -root -tree 2>/dev/null | grep -q '\"DirectDraw Fail!\"'";
    return std::system(cmd.c_str()) == 0;
  };
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i, pause_ms(100)) shown = box_shown();
  ASSERT_TRUE(shown) << "no error box; " << read_file(path("stderr.txt"));
  kill(program_.pid, SIGTERM);
  EXPECT_EQ(wait_child(program_, 10000), 1) << read_file(path("stderr.txt"));
  for (int i = 0; i < 50 && shown; ++i, pause_ms(100)) shown = box_shown();
  EXPECT_FALSE(shown) << "the error box outlived the program";
}

// The card gives way at a song position about 5 s in, and the program ends by itself with exit
// code 0: with the focus, and without it, though no frame runs then (a desktop without a window
// manager may never give the focus back).
TEST_F(SdlProgram, EndsByItselfEvenWhileInactive) {
  for (bool inactive : {false, true}) {
    SCOPED_TRACE(inactive ? "inactive" : "active");
    start(CardProgram, {"--end", "0x100"}, "dummy");
    Shot s;
    ASSERT_TRUE(wait_for_card(x_, full_screen(), path("card.png"), s)) << read_file(path("stderr.txt"));
    if (inactive) {
      std::string root = xdotool_output(x_, "search --maxdepth 0 --name ''");
      xdotool(x_, "windowfocus " + (root.empty() ? std::string("0x0") : root));
    }
    EXPECT_EQ(wait_child(program_, 30000), 0) << "it did not end within 30 s; " << read_file(path("stderr.txt"));
  }
}

// Other keys do nothing; Esc closes.
TEST_F(SdlProgram, OnlyEscEnds) {
  start(CardProgram, {}, "dummy");
  Shot s;
  ASSERT_TRUE(wait_for_card(x_, full_screen(), path("card.png"), s));
  xdotool(x_, "key space Return q F4");
  EXPECT_EQ(wait_child(program_, 1000), -1) << "a key other than Esc ended the program";
}

// Losing the focus stops the frames while the sound goes on; the focus back starts them again.
TEST_F(SdlProgram, InactiveWhileAnotherWindowHasTheFocus) {
  start(CardProgram, {}, "disk");
  Placement p = full_screen();
  Shot a, b;
  ASSERT_TRUE(wait_for_card(x_, p, path("card.png"), a)) << read_file(path("stderr.txt"));
  std::string window = xdotool_output(x_, "getwindowfocus");
  ASSERT_FALSE(window.empty());
  std::string root = xdotool_output(x_, "search --maxdepth 0 --name ''");
  xdotool(x_, "windowfocus " + (root.empty() ? std::string("0x0") : root));
  pause_ms(300);
  struct stat before, after;
  ASSERT_TRUE(screenshot(x_, path("inactive1.png"), a));
  ASSERT_EQ(stat(path("sound.raw").c_str(), &before), 0);
  pause_ms(500);
  ASSERT_TRUE(screenshot(x_, path("inactive2.png"), b));
  ASSERT_EQ(stat(path("sound.raw").c_str(), &after), 0);
  EXPECT_EQ(a.rgb, b.rgb) << "frames ran while the program was inactive";
  EXPECT_GT(after.st_size, before.st_size) << "the sound stopped while the program was inactive";

  xdotool(x_, "windowfocus " + window);
  pause_ms(300);
  ASSERT_TRUE(screenshot(x_, path("active1.png"), a));
  pause_ms(300);
  ASSERT_TRUE(screenshot(x_, path("active2.png"), b));
  EXPECT_NE(a.rgb, b.rgb) << "frames did not start again with the focus back";
  xdotool(x_, "key Escape");
  EXPECT_EQ(wait_child(program_, 10000), 0);
}

// The sound reaches the device: the disk driver's file holds the ring's zeros, then the song.
TEST_F(SdlProgram, SoundArrives) {
  start(CardProgram, {}, "disk");
  Shot s;
  ASSERT_TRUE(wait_for_card(x_, full_screen(), path("card.png"), s)) << read_file(path("stderr.txt"));
  pause_ms(2500);
  xdotool(x_, "key Escape");
  ASSERT_EQ(wait_child(program_, 10000), 0);
  std::string raw = read_file(path("sound.raw"));
  ASSERT_GT(raw.size(), 176400u) << "less than a second of sound was written";
  std::vector<int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  size_t first = 0;
  while (first < samples.size() && samples[first] == 0) ++first;
  EXPECT_GE(first, 16384u * 2) << "sound came before the ring had played its zeros once";
  ASSERT_LT(first, samples.size()) << "the whole file is silent";
  double sum = 0;
  for (size_t i = first; i < samples.size(); ++i) sum += (double)samples[i] * samples[i];
  EXPECT_GT(std::sqrt(sum / (double)(samples.size() - first)), 100.0);
}

// The shipped program, untouched: it ends by itself with exit code 0 when its scene table ends.
TEST_F(SdlProgram, ShippedProgramEndsByItself) {
  start(ShippedProgram, {}, "dummy");
  EXPECT_EQ(wait_child(program_, 850000), 0) << read_file(path("stderr.txt"));
}

// Without any audio device (a driver SDL does not know) the presentation still runs at its
// true speed: from its first picture (already lit, so the first lit screenshot marks the
// song's start) to its own end it takes the presentation's length within 1 %, the length
// being what the frame-exact capture tool shows.
TEST_F(SdlProgram, SilentPresentationKeepsItsSpeed) {
  std::string frames = path("capture/");
  RunResult cap = run(CaptureTool, {"--quiet", "--fps", "10", "--out", frames}, {}, 600000);
  ASSERT_EQ(cap.code, 0) << cap.err;
  uint32_t count = 0;
  while (access((frames + "frame_" + std::string(6 - std::to_string(count).size(), '0') +
                 std::to_string(count) + ".png").c_str(), F_OK) == 0)
    ++count;
  ASSERT_GT(count, 100u);
  std::system(("rm -rf '" + frames + "'").c_str());
  // The last frame meets the end of the scene table; the program ends right after it.
  double lengthS = (count - 1) / 10.0;

  auto now = [] {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
  };
  start(ShippedProgram, {}, "no-such-driver");
  double t0 = 0, deadline = now() + 60;
  Shot shot;
  while (t0 == 0 && now() < deadline) {
    double before = now();
    if (!screenshot(x_, path("start.png"), shot)) continue;
    uint64_t sum = 0;
    for (uint8_t v : shot.rgb) sum += v;
    if (sum * 1000 >= (uint64_t)shot.rgb.size() * 255 * 10) t0 = (before + now()) / 2;
  }
  ASSERT_NE(t0, 0) << "no lit picture within a minute";
  ASSERT_EQ(wait_child(program_, (int)(lengthS * 1500) + 30000), 0) << read_file(path("stderr.txt"));
  double runS = now() - t0;
  std::printf("silent run from the first picture %.2f s, the presentation %.1f s (capture tool)\n",
              runS, lengthS);
  EXPECT_NEAR(runS, lengthS, lengthS * 0.01);
}

// Without any display the program cannot open its window: the error goes to standard error
// instead of a box nobody can close, as one line, and the process ends with exit code 1.
TEST(SdlNoDisplay, ReportsTheDisplayErrorOnStandardError) {
  RunResult r = run(CardProgram, {}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy"}, 20000);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err.rfind("newyear: the display failed (DirectDraw Fail! Error #", 0), 0u) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Without a display SDL would pick a video driver that shows nothing and run the presentation
// unseen to its end: refused at once with exit 1 and a message naming DISPLAY, whether DISPLAY
// is unset or names a display that is not there. A driver asked for by name still runs.
TEST(SdlNoDisplay, RefusesADriverThatShowsNothingUnlessAskedFor) {
  const struct {
    const char* name;
    std::string program, display, says;
  } cases[] = {
      {"unset", ShippedProgram, "DISPLAY=", "DISPLAY is not set"},
      {"unreachable", ShippedProgram, "DISPLAY=:4093", "DISPLAY=:4093 cannot be reached"},
      {"card", CardProgram, "DISPLAY=", "DISPLAY is not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Twenty seconds is only the time-out: the refusal comes before any frame.
    RunResult r = run(c.program, {}, {c.display, "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=dummy"}, 20000);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("newyear-capture"), std::string::npos) << r.err;
  }
  // Asked for by name, the dummy driver runs the card (which runs until Esc).
  Child card = start_child(CardProgram, {}, {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  EXPECT_EQ(wait_child(card, 3000), -1) << "the card ended instead of running";
}

TEST(SdlArguments, HelpAndBadArguments) {
  RunResult help = run(ShippedProgram, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(run(ShippedProgram, {"--reduce-flashes", "--help"}).code, 0);
  RunResult bad = run(ShippedProgram, {"--fullscreen"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("unknown argument '--fullscreen'"), std::string::npos) << bad.err;
  for (const char* shape : {"5:4", ""}) {
    RunResult aspect = run(ShippedProgram, {"--aspect", shape});
    EXPECT_EQ(aspect.code, 2) << shape;
    EXPECT_NE(aspect.err.find("--aspect takes 16:10 or 4:3"), std::string::npos) << aspect.err;
  }
  EXPECT_EQ(run(ShippedProgram, {"--aspect"}).code, 2);
  // The test build's own option is not in the shipped program.
  EXPECT_EQ(run(ShippedProgram, {"--bits", "16"}).code, 2);
  EXPECT_EQ(run(CardProgram, {"--bits", "8"}).code, 2);
}

}  // namespace
