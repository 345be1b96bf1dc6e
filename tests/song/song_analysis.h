// Measures of a rendered song: loudness and a semitone-band spectrum per row, and the measures of
// a clean, bright and balanced pass (clicks, share of high energy, silences, where a voice sounds).
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace song_analysis {

constexpr uint32_t RowFrames = 3528;  // speed 4, tempo 125, 44100 frames per second
constexpr int Bands = 72;             // semitones from 65.4 Hz (C-2) up to 4.2 kHz
constexpr int FftSize = 4096;

inline std::vector<double> mono(const std::vector<int16_t>& stereo) {
  std::vector<double> m(stereo.size() / 2);
  for (size_t i = 0; i < m.size(); i++) m[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5;
  return m;
}

// The frequency of the left side of stereo `pcm` between frames `from` and `to`, from its
// rising zero crossings (interpolated between frames); NaN where it has fewer than two.
inline double frequency(const std::vector<int16_t>& pcm, size_t from, size_t to) {
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = from; i + 1 < to && 2 * i + 2 < pcm.size(); i++) {
    int a = pcm[2 * i], b = pcm[2 * i + 2];
    if (a < 0 && b >= 0) {
      double x = i + (double)-a / (b - a);
      if (first < 0) first = x;
      else count++;
      last = x;
    }
  }
  return count ? count * 44100.0 / (last - first) : NAN;
}

// Mean square of frames [first, first + count), in dB of full scale.
inline double level_db(const std::vector<double>& x, size_t first, size_t count) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = first; i < first + count && i < x.size(); i++, n++) sum += x[i] * x[i];
  return 10 * std::log10((n ? sum / n : 0) / (32768.0 * 32768.0) + 1e-12);
}

inline void fft(std::vector<std::complex<double>>& a) {
  size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  const double pi = std::acos(-1.0);
  for (size_t len = 2; len <= n; len <<= 1) {
    std::complex<double> w = std::polar(1.0, -2 * pi / len);
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> u = 1;
      for (size_t k = 0; k < len / 2; k++, u *= w) {
        std::complex<double> a0 = a[i + k], a1 = a[i + k + len / 2] * u;
        a[i + k] = a0 + a1;
        a[i + k + len / 2] = a0 - a1;
      }
    }
  }
}

// Power in semitone bands of one row (Hann window over the row, zero-padded), unit length.
inline std::vector<double> row_spectrum(const std::vector<double>& x, size_t first) {
  const double pi = std::acos(-1.0);
  std::vector<std::complex<double>> a(FftSize, 0.0);
  for (uint32_t i = 0; i < RowFrames && first + i < x.size(); i++)
    a[i] = x[first + i] * (0.5 - 0.5 * std::cos(2 * pi * i / RowFrames));
  fft(a);
  std::vector<double> bands(Bands, 0.0);
  for (int k = 1; k < FftSize / 2; k++) {
    double hz = k * 44100.0 / FftSize;
    int b = (int)std::lround(12 * std::log2(hz / 65.406));
    if (b >= 0 && b < Bands) bands[b] += std::norm(a[k]);
  }
  double len = 0;
  for (double& v : bands) {
    v = std::sqrt(v);  // magnitudes: a quiet part still counts
    len += v * v;
  }
  len = std::sqrt(len);
  if (len > 0)
    for (double& v : bands) v /= len;
  return bands;
}

inline double similarity(const std::vector<double>& a, const std::vector<double>& b) {
  double dot = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); i++) dot += a[i] * b[i];
  return dot;
}

struct Comparison {
  int rows_compared = 0;
  int level_misses = 0;     // rows whose level differs by more than the tolerance
  int spectrum_misses = 0;  // rows whose spectra are less alike than the tolerance
  double worst_level_db = 0, worst_similarity = 1;
  int worst_level_row = -1, worst_similarity_row = -1;
};

// Compares two renders row by row after matching their overall gain. Rows quieter than
// `floor_db` below the loudest row are left out (a fade's tail says little).
inline Comparison compare_renders(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int rows,
                                  double level_tolerance_db, double similarity_tolerance, double floor_db = 40,
                                  bool list_misses = false) {
  std::vector<double> x = mono(a), y = mono(b);
  double sx = 0, sy = 0;
  for (size_t i = 0; i < x.size() && i < y.size(); i++) {
    sx += x[i] * x[i];
    sy += y[i] * y[i];
  }
  double gain = sy > 0 ? std::sqrt(sx / sy) : 1;
  for (double& v : y) v *= gain;
  std::vector<double> levels(rows);
  double loudest = -200;
  for (int r = 0; r < rows; r++) {
    levels[r] = level_db(x, (size_t)r * RowFrames, RowFrames);
    loudest = std::max(loudest, levels[r]);
  }
  Comparison c;
  for (int r = 0; r < rows; r++) {
    if (levels[r] < loudest - floor_db) continue;
    c.rows_compared++;
    double d = std::fabs(levels[r] - level_db(y, (size_t)r * RowFrames, RowFrames));
    if (d > level_tolerance_db) c.level_misses++;
    if (d > c.worst_level_db) { c.worst_level_db = d; c.worst_level_row = r; }
    double s = similarity(row_spectrum(x, (size_t)r * RowFrames), row_spectrum(y, (size_t)r * RowFrames));
    if (s < similarity_tolerance) c.spectrum_misses++;
    if (list_misses && (s < similarity_tolerance || d > level_tolerance_db))
      std::printf("order %d row %d: level %.1f dB, off by %.2f dB, similarity %.3f\n", r / 64, r % 64, levels[r], d, s);
    if (s < c.worst_similarity) { c.worst_similarity = s; c.worst_similarity_row = r; }
  }
  return c;
}

// Root mean square of each row of a stereo rendering (both channels together).
inline std::vector<double> row_rms(const std::vector<int16_t>& pcm, int rows) {
  std::vector<double> rms(rows, 0.0);
  for (int r = 0; r < rows; r++) {
    double sum = 0;
    size_t first = (size_t)r * RowFrames * 2;
    for (size_t i = first; i < first + RowFrames * 2 && i < pcm.size(); i++) sum += (double)pcm[i] * pcm[i];
    rms[r] = std::sqrt(sum / (RowFrames * 2));
  }
  return rms;
}

inline double pearson(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); i++) ma += a[i], mb += b[i];
  ma /= a.size();
  mb /= b.size();
  double sab = 0, saa = 0, sbb = 0;
  for (size_t i = 0; i < a.size(); i++) {
    sab += (a[i] - ma) * (b[i] - mb);
    saa += (a[i] - ma) * (a[i] - ma);
    sbb += (b[i] - mb) * (b[i] - mb);
  }
  return saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
}

// A click: a step between neighbouring frames of one side above `floor` and more than `ratio`
// times the largest other step within `window` frames either side (5 ms in all), so that a jump
// stands out where the music around it moves slowly. One entry per row, its largest step.
struct Click {
  int row;
  size_t frame;
  double step, around;
};

inline std::vector<Click> clicks(const std::vector<int16_t>& stereo, double floor = 3000, double ratio = 4,
                                 long window = 110) {
  std::vector<Click> found;
  long frames = (long)(stereo.size() / 2);
  for (int side = 0; side < 2; side++) {
    auto step = [&](long i) { return std::fabs((double)stereo[2 * i + side] - stereo[2 * i - 2 + side]); };
    for (long i = 1; i < frames; i++) {
      double s = step(i);
      if (s <= floor) continue;
      double around = 0;
      for (long j = std::max(1L, i - window); j <= std::min(frames - 1, i + window); j++)
        if (j != i) around = std::max(around, step(j));
      if (s <= ratio * around) continue;
      int row = (int)(i / RowFrames);
      auto same = std::find_if(found.begin(), found.end(), [&](const Click& c) { return c.row == row; });
      if (same == found.end()) found.push_back({row, (size_t)i, s, around});
      else if (s > same->step) *same = {row, (size_t)i, s, around};
    }
  }
  std::sort(found.begin(), found.end(), [](const Click& a, const Click& b) { return a.row < b.row; });
  return found;
}

// Share of the energy from `low_hz` up to below `high_hz`, over Hann-windowed blocks of
// FftSize frames.
inline double energy_share(const std::vector<double>& x, double low_hz, double high_hz) {
  const double pi = std::acos(-1.0);
  double band = 0, all = 0;
  for (size_t first = 0; first + FftSize <= x.size(); first += FftSize) {
    std::vector<std::complex<double>> a(FftSize);
    for (int i = 0; i < FftSize; i++) a[i] = x[first + i] * (0.5 - 0.5 * std::cos(2 * pi * i / FftSize));
    fft(a);
    for (int k = 1; k < FftSize / 2; k++) {
      double e = std::norm(a[k]), hz = k * 44100.0 / FftSize;
      all += e;
      if (hz >= low_hz && hz < high_hz) band += e;
    }
  }
  return all > 0 ? band / all : 0;
}

inline double energy_share_above(const std::vector<double>& x, double hz) { return energy_share(x, hz, 1e9); }

// Stretches where every 10 ms window is quieter than `threshold_db`, longer than `shortest` seconds.
struct Silence {
  double start, seconds;
};

inline std::vector<Silence> silences(const std::vector<double>& x, double shortest = 0.15, double threshold_db = -60) {
  const size_t window = 441;
  std::vector<Silence> found;
  size_t run = 0, start = 0;
  for (size_t first = 0; first + window <= x.size(); first += window) {
    bool quiet = level_db(x, first, window) < threshold_db;
    if (quiet && run++ == 0) start = first;
    if ((!quiet || first + 2 * window > x.size()) && run) {
      if (run * window > shortest * 44100) found.push_back({start / 44100.0, run * window / 44100.0});
      run = 0;
    }
  }
  return found;
}

// Where one voice sounds (its rows louder than `threshold_db`) and how loud it is there: the
// mean power of those rows, in dB of full scale.
struct Presence {
  std::vector<bool> sounds;  // per row
  int rows = 0;
  double level_db = -200;
};

inline Presence presence(const std::vector<double>& x, int rows, double threshold_db = -50) {
  Presence p;
  p.sounds.assign(rows, false);
  double power = 0;
  for (int r = 0; r < rows; r++) {
    double db = level_db(x, (size_t)r * RowFrames, RowFrames);
    if (db <= threshold_db) continue;
    p.sounds[r] = true;
    p.rows++;
    power += std::pow(10, db / 10);
  }
  if (p.rows) p.level_db = 10 * std::log10(power / p.rows);
  return p;
}

}  // namespace song_analysis
