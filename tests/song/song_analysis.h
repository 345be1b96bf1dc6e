// Row-by-row measures of a rendered song: loudness per row and a semitone-band spectrum per row.
#pragma once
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

}  // namespace song_analysis
