// Sample synthesizer: additive waves, swept sines and filtered noise under simple envelopes,
// summed, shaped and quantized to 8 bits. Looping samples are built so that the loop is exactly
// periodic: waves complete whole cycles within the loop, noise inside a loop is itself a loop,
// and every envelope has settled to its sustain level by the loop start.
#include "songc.h"

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

const double Pi = 3.14159265358979323846;

struct Layer {
  std::string kind;  // partials, sweep, noise
  std::string shape = "sine";
  double cycles = 0, hz = 0;        // partials: cycles per loop, or a frequency at C-4 rate
  double from = 0, to = 0, time = 1;  // sweep: start and end frequency, glide time constant
  double amp = 1, tilt = 0, cutoff = 0, upto = 3800;
  double phase = 0;                 // partials: where in its cycle the wave starts, 0 ... 1
  double lowpass = 0, highpass = 0;
  double attack = 0, decay = 0, sustain = 0, delay = 0;
  bool has_sustain = false;
  uint32_t seed = 1;
};

struct Post {
  std::string op;
  double value = 0;
};

struct Description {
  SynthSample s;
  std::vector<Layer> layers;
  std::vector<Post> posts;
  int line = 0;
};

uint32_t next_random(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

double white(uint32_t& state) { return (next_random(state) >> 8) / 8388608.0 - 1.0; }

// Second-order Butterworth sections, run either once or circularly (for loop noise).
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return y;
  }
};

Biquad make_filter(bool high, double hz) {
  Biquad f;
  double w = 2 * Pi * hz / C4Rate;
  double c = std::cos(w), s = std::sin(w), q = std::sqrt(0.5);
  double alpha = s / (2 * q), a0 = 1 + alpha;
  if (high) {
    f.b0 = (1 + c) / 2 / a0; f.b1 = -(1 + c) / a0; f.b2 = (1 + c) / 2 / a0;
  } else {
    f.b0 = (1 - c) / 2 / a0; f.b1 = (1 - c) / a0; f.b2 = (1 - c) / 2 / a0;
  }
  f.a1 = -2 * c / a0; f.a2 = (1 - alpha) / a0;
  return f;
}

void filter_noise(std::vector<double>& v, const Layer& l, bool circular) {
  for (int pass = 0; pass < 2; pass++) {
    double hz = pass == 0 ? l.lowpass : l.highpass;
    if (hz <= 0) continue;
    Biquad f = make_filter(pass == 1, hz);
    if (circular) {
      // Run through the loop a few times so the filter state has wrapped around.
      for (int round = 0; round < 4; round++)
        for (double& x : v) {
          double y = f.run(x);
          if (round == 3) x = y;
        }
    } else {
      for (double& x : v) x = f.run(x);
    }
  }
}

// Envelope: a linear attack, then an exponential fall from 1 toward the sustain level. In a
// looping sample the fall is bent so that it reaches the sustain level exactly at the loop
// start and stays there, keeping the loop periodic.
double envelope(const Layer& l, const SynthSample& s, int t) {
  double u = t - l.delay;
  if (u < 0) return 0;
  double a = l.attack > 0 && u < l.attack ? u / l.attack : 1.0;
  double sus = l.has_sustain ? l.sustain : (s.looped ? 1.0 : 0.0);
  if (l.decay <= 0) return a;
  if (s.looped) {
    if (t >= s.loop_start) return sus;
    double g = std::exp(-u / l.decay), gl = std::exp(-(s.loop_start - l.delay) / l.decay);
    double k = gl < 1 ? (g - gl) / (1 - gl) : 0;
    return a * (sus + (1 - sus) * k);
  }
  return a * (sus + (1 - sus) * std::exp(-u / l.decay));
}

void add_partials(std::vector<double>& out, const Layer& l, const SynthSample& s) {
  int n = s.end;
  int loop_len = s.looped ? s.end - s.loop_start : 0;
  double cycles_per_sample = l.cycles > 0 && loop_len > 0 ? l.cycles / loop_len : l.hz / C4Rate;
  double f0 = cycles_per_sample * C4Rate;
  // Exact whole cycles per loop keep the wave periodic over the loop length.
  long k = l.cycles > 0 && loop_len > 0 ? lrint(l.cycles) : 0;
  for (int h = 1; h * f0 < l.upto; h++) {
    double a;
    if (l.shape == "saw") a = 1.0 / h;
    else if (l.shape == "square") a = h % 2 ? 1.0 / h : 0;
    else if (l.shape == "triangle") a = h % 2 ? ((h / 2) % 2 ? -1.0 : 1.0) / (h * h) : 0;
    else a = h == 1 ? 1 : 0;
    if (a == 0) continue;
    a *= std::pow(h, -l.tilt);
    if (l.cutoff > 0) {
      double r = h * f0 / l.cutoff;
      a /= std::sqrt(1 + r * r * r * r);
    }
    for (int t = 0; t < n; t++) {
      double ph;
      if (k > 0) {
        long pos = ((long)(t - s.loop_start) % loop_len + loop_len) % loop_len;
        ph = (double)((k * h * pos) % loop_len) / loop_len;
      } else {
        ph = std::fmod(t * cycles_per_sample * h, 1.0);
      }
      // A shift of the whole wave: each harmonic moves by h times the phase, so a loop stays
      // periodic. A saw started half-way through its cycle starts at zero on its slow slope.
      if (l.phase != 0) ph = std::fmod(ph + h * l.phase, 1.0);
      out[t] += l.amp * a * std::sin(2 * Pi * ph) * envelope(l, s, t);
    }
  }
}

void add_sweep(std::vector<double>& out, const Layer& l, const SynthSample& s) {
  double ph = 0;
  for (int t = 0; t < s.end; t++) {
    double f = l.to + (l.from - l.to) * std::exp(-t / l.time);
    out[t] += l.amp * std::sin(2 * Pi * ph) * envelope(l, s, t);
    ph = std::fmod(ph + f / C4Rate, 1.0);
  }
}

void add_noise(std::vector<double>& out, const Layer& l, const SynthSample& s) {
  uint32_t state = l.seed * 2654435761u + 12345u;
  int n = s.end;
  std::vector<double> free_noise(n);
  for (double& x : free_noise) x = white(state);
  filter_noise(free_noise, l, false);
  bool sounds_in_loop = s.looped && envelope(l, s, s.loop_start) != 0;
  std::vector<double> loop_noise;
  int loop_len = s.end - s.loop_start;
  if (sounds_in_loop) {
    loop_noise.resize(loop_len);
    for (double& x : loop_noise) x = white(state);
    filter_noise(loop_noise, l, true);
  }
  for (int t = 0; t < n; t++) {
    double x = free_noise[t];
    if (sounds_in_loop) {
      // Blend into the loop's own noise over one loop length before the loop start, so the
      // values running into the loop start are the loop's last values.
      double looped = loop_noise[((t - s.loop_start) % loop_len + loop_len) % loop_len];
      double w = (double)(t - (s.loop_start - loop_len)) / loop_len;
      w = w < 0 ? 0 : (w > 1 ? 1 : w);
      x = x * (1 - w) + looped * w;
    }
    out[t] += l.amp * x * envelope(l, s, t);
  }
}

bool fail(const std::string& path, int line, const std::string& what) {
  std::fprintf(stderr, "%s:%d: %s\n", path.c_str(), line, what.c_str());
  return false;
}

bool synthesize(const std::string& path, Description& d) {
  SynthSample& s = d.s;
  if (s.end <= 0) return fail(path, d.line, "sample has no end");
  if (s.looped && (s.loop_start < 0 || s.loop_start >= s.end))
    return fail(path, d.line, "loop start outside the sample");
  for (const Post& p : d.posts)
    if (p.op == "fadein" && s.looped && p.value > s.loop_start)
      return fail(path, d.line, "fadein reaches into the loop, which would then play it every time round");
  std::vector<double> v(s.end, 0.0);
  for (const Layer& l : d.layers) {
    if (l.kind == "partials") add_partials(v, l, s);
    else if (l.kind == "sweep") add_sweep(v, l, s);
    else add_noise(v, l, s);
  }
  for (const Post& p : d.posts) {
    if (p.op == "drive") {
      // Saturate relative to the peak, so the amount does not depend on the layers' sum.
      double peak = 0, t = std::tanh(p.value);
      for (double x : v) peak = std::max(peak, std::fabs(x));
      if (peak > 0)
        for (double& x : v) x = std::tanh(p.value * x / peak) / t;
    } else if (p.op == "normalize") {
      double peak = 0;
      for (double x : v) peak = std::max(peak, std::fabs(x));
      if (peak > 0)
        for (double& x : v) x *= p.value / peak;
    } else if (p.op == "fadeout") {
      int len = (int)p.value;
      for (int i = 0; i < len && i < s.end; i++) v[s.end - 1 - i] *= (double)i / len;
    } else if (p.op == "fadein") {
      // The player has no volume ramps: a sample that starts at zero starts without a click.
      int len = (int)p.value;
      for (int i = 0; i < len && i < s.end; i++) v[i] *= (double)i / len;
    }
  }
  s.values.resize(s.end);
  for (int t = 0; t < s.end; t++) {
    long q = lrint(v[t] * 127.0);
    s.values[t] = (int8_t)(q > 127 ? 127 : (q < -127 ? -127 : q));
  }
  return true;
}

bool parse_layer(std::istringstream& in, Layer& l) {
  in >> l.kind;
  if (l.kind == "partials") in >> l.shape;
  if (l.kind != "partials" && l.kind != "sweep" && l.kind != "noise") return false;
  std::string key;
  while (in >> key) {
    double value;
    if (!(in >> value)) return false;
    static const std::map<std::string, double Layer::*> fields = {
        {"cycles", &Layer::cycles}, {"hz", &Layer::hz},         {"from", &Layer::from},
        {"to", &Layer::to},         {"time", &Layer::time},     {"amp", &Layer::amp},
        {"tilt", &Layer::tilt},     {"cutoff", &Layer::cutoff}, {"upto", &Layer::upto},
        {"lowpass", &Layer::lowpass}, {"highpass", &Layer::highpass}, {"attack", &Layer::attack},
        {"decay", &Layer::decay},   {"sustain", &Layer::sustain}, {"delay", &Layer::delay},
        {"phase", &Layer::phase}};
    if (key == "seed") { l.seed = (uint32_t)value; continue; }
    auto it = fields.find(key);
    if (it == fields.end()) return false;
    l.*(it->second) = value;
    if (key == "sustain") l.has_sustain = true;
  }
  return true;
}

}  // namespace

bool read_samples(const std::string& path, std::vector<SynthSample>& out) {
  std::ifstream file(path);
  if (!file) return fail(path, 0, "cannot open");
  std::vector<Description> all;
  std::string text;
  int line = 0;
  while (std::getline(file, text)) {
    line++;
    size_t hash = text.find('#');
    if (hash != std::string::npos) text.resize(hash);
    std::istringstream in(text);
    std::string word;
    if (!(in >> word)) continue;
    if (word == "instrument") {
      Description d;
      d.line = line;
      if (!(in >> d.s.number >> d.s.name)) return fail(path, line, "instrument needs a number and a name");
      if (d.s.number != (int)all.size() + 1) return fail(path, line, "instruments must be numbered 1, 2, ... in order");
      all.push_back(d);
      continue;
    }
    if (all.empty()) return fail(path, line, "'" + word + "' outside an instrument");
    Description& d = all.back();
    if (word == "end") {
      in >> d.s.end;
    } else if (word == "loop") {
      std::string kind;
      in >> kind;
      if (kind == "forward") { d.s.looped = true; in >> d.s.loop_start; }
      else if (kind == "none") d.s.looped = false;
      else return fail(path, line, "loop is 'forward START' or 'none'");
    } else if (word == "volume") {
      in >> d.s.volume;
      if (d.s.volume < 0 || d.s.volume > 64) return fail(path, line, "volume is 0 ... 64");
    } else if (word == "layer") {
      Layer l;
      if (!parse_layer(in, l)) return fail(path, line, "bad layer");
      d.layers.push_back(l);
    } else if (word == "drive" || word == "normalize" || word == "fadeout" || word == "fadein") {
      Post p;
      p.op = word;
      if (!(in >> p.value)) return fail(path, line, word + " needs a value");
      d.posts.push_back(p);
    } else {
      return fail(path, line, "unknown word '" + word + "'");
    }
    if (in.fail() && !in.eof()) return fail(path, line, "bad number");
  }
  for (Description& d : all) {
    if (!synthesize(path, d)) return false;
    out.push_back(d.s);
  }
  return true;
}
