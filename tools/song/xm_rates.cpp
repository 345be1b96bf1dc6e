// Pitch offsets and sample rates for the import. This player's step comes in 2/1024 of a value
// a frame, so on low notes it cannot come near the tracker's pitch (C-2 of a sample at its own
// rate plays 19.6 cents flat); a sample played at a multiple of its rate has steps that many
// times larger, and the same grid is that many times finer for it.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "music/player.h"
#include "sample_rate.h"
#include "xm_import.h"
#include "xm_translate.h"

namespace {

// The offset whose rounded steps come nearest the tracker's pitch over the notes the sample
// plays (by how often), searched a semitone either side; ties keep the offset nearest the
// file's own.
int16_t best_offset(bool linear, const XmSample& s, const std::map<uint32_t, uint32_t>& notes) {
  int32_t nominal = s.relative * 256 + s.finetune * 2;
  if (notes.empty()) return (int16_t)nominal;
  double best = 1e300;
  int32_t chosen = nominal;
  for (int32_t o = nominal - 256; o <= nominal + 256; o++) {
    if (o < -32768 || o > 32767) continue;
    double error = 0;
    for (const auto& [note, count] : notes) {
      uint32_t step = player_step(linear, note, o);
      double want = tracker_step(note, s.relative, s.finetune);
      error += count * (step ? std::fabs(std::log2(step / want)) : 10.0);
    }
    if (error < best - 1e-12 || (std::fabs(error - best) <= 1e-12 && std::abs(o - nominal) < std::abs(chosen - nominal))) {
      best = error;
      chosen = o;
    }
  }
  return (int16_t)chosen;
}

// How far the notes of a sample played at `factor` times its rate with pitch offset `offset`
// are from the tracker's pitch, in cents: the worst note, and all of them by their ticks.
struct PitchError {
  double worst = 0, weighted = 0;
};

PitchError pitch_error(bool linear, const XmSample& s, const std::map<uint32_t, uint32_t>& notes, int32_t offset,
                       uint32_t factor, bool limited) {
  PitchError e;
  for (const auto& [note, ticks] : notes) {
    uint32_t step = player_step(linear, note, offset, limited);
    double want = tracker_step(note, s.relative, s.finetune) * factor;
    double cents = step ? std::fabs(1200 * std::log2(step / want)) : 1e4;
    e.worst = std::max(e.worst, cents);
    e.weighted += cents * ticks;
  }
  return e;
}

struct Tuning {
  int32_t offset = 0;
  PitchError error;
};

// The offset that brings the worst note nearest at `factor` times the rate (then all of them by
// their ticks, then the offset nearest the file's own), half a semitone either side.
Tuning tune(bool linear, const XmSample& s, const std::map<uint32_t, uint32_t>& notes, uint32_t factor) {
  int32_t nominal = s.relative * 256 + s.finetune * 2 + rate_pitch(factor);
  Tuning best;
  best.error.worst = 1e300;
  for (int32_t o = nominal - 128; o <= nominal + 128; o++) {
    if (o < -32768 || o > 32767) continue;
    PitchError e = pitch_error(linear, s, notes, o, factor, true);
    bool nearer = std::abs(o - nominal) < std::abs(best.offset - nominal);
    if (e.worst < best.error.worst - 1e-9 ||
        (e.worst < best.error.worst + 1e-9 && (e.weighted < best.error.weighted - 1e-9 ||
                                               (e.weighted < best.error.weighted + 1e-9 && nearer))))
      best = Tuning{o, e};
  }
  return best;
}

// The error a sample's notes may have: its sounds keep within the drift.
double tolerance(const SampleUse& use) {
  return std::min(PitchTolerance, 1200 * std::log2(1 + DriftTolerance / std::max(use.longest, 1e-3)));
}

// One sample's choice: at its own rate as before, and at the factors up to the one it needs.
struct RatePlan {
  SampleKey key;
  XmSample* sample = nullptr;
  int16_t plain = 0;           // the offset at the file's rate, as chosen without resampling
  PitchError plain_error;
  std::vector<Tuning> at;      // at[k] for the factors 1 ... wanted (at[0] unused)
  uint32_t wanted = 1;         // the factor that brings the notes within the tolerance, or nearest
  uint32_t needed = 1;         // the one it would take without the limits of its use
  uint32_t chosen = 1;
  double need = 0;             // cents off by ticks at the file's rate
  const LogKind* limit = nullptr;  // what holds the factor below the one needed
};

uint64_t sample_bytes(const XmSample& s, uint32_t factor) {
  bool wide = factor > 1 || (s.flags & SampleIs16Bit);
  return ((uint64_t)s.end * factor + 1) * (wide ? 2 : 1);
}

// The factors a sample may take: a higher rate speeds up slides in Amiga periods, and carries
// sample offsets further.
uint32_t largest_factor(const XmSong& song, const RatePlan& p, const SampleUse& use, const LogKind*& why) {
  uint32_t largest = LargestRateFactor;
  bool auto_vibrato = song.instruments[p.key.first].vibrato[2] != 0;
  if (!song.linear && (use.period_slides || auto_vibrato)) {
    why = &kind::SampleRatesKeptForSlides;
    return 1;
  }
  if (use.largest_offset && 255 / use.largest_offset < largest) {
    largest = std::max<uint32_t>(1, 255 / use.largest_offset);
    why = &kind::SampleRatesKeptForOffsets;
  }
  return largest;
}

// The plan of a sample whose notes its own rate leaves more than the tolerance off: the
// smallest factor that brings them within it, else the nearest.
void plan_factor(const XmSong& song, RatePlan& p, const SampleUse& use) {
  const LogKind* why = nullptr;
  uint32_t largest = largest_factor(song, p, use, why);
  p.at.assign(2, Tuning());
  p.at[1] = tune(song.linear, *p.sample, use.notes, 1);
  uint32_t best = 1;
  for (uint32_t k = 1; k <= LargestRateFactor; k++) {
    if (k > 1) p.at.push_back(tune(song.linear, *p.sample, use.notes, k));
    if (p.at[k].error.worst < p.at[best].error.worst - 0.05) best = k;
    if (p.at[k].error.worst <= tolerance(use)) {
      best = k;
      break;
    }
  }
  p.needed = best;
  p.wanted = 1;
  for (uint32_t k = 1; k <= std::min(best, largest); k++)
    if (p.at[k].error.worst < p.at[p.wanted].error.worst - 0.05) p.wanted = k;
  if (p.wanted < p.needed) p.limit = why;
}

// The factors within the bound, the samples that need it most first: each gets the factor it
// wants where that fits what is left, else the one nearest the tracker among those that fit.
void bound_factors(std::vector<RatePlan>& plans, uint64_t growth, TranslationLog& log) {
  std::vector<RatePlan*> order;
  for (RatePlan& p : plans) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(), [](const RatePlan* a, const RatePlan* b) { return a->need > b->need; });
  for (RatePlan* p : order) {
    uint64_t base = sample_bytes(*p->sample, 1);
    uint32_t k = p->wanted;
    while (k > 1 && sample_bytes(*p->sample, k) - base > growth) k--;
    // Among the factors that fit, the one nearest the tracker.
    uint32_t chosen = 1;
    for (uint32_t f = 1; f <= k; f++)
      if (p->at[f].error.worst < p->at[chosen].error.worst - 0.05) chosen = f;
    if (chosen < p->wanted) {
      p->limit = &kind::SampleRatesBounded;
      log.cannot(kind::SampleRatesBounded);
    }
    p->chosen = chosen;
    if (chosen > 1) growth -= sample_bytes(*p->sample, chosen) - base;
  }
}

// The plan put into the sample, with a note of what it did and what held it back.
void apply_plan(const RatePlan& p, TranslationLog& log) {
  XmSample& s = *p.sample;
  uint32_t instrument = p.key.first + 1, index = p.key.second, k = p.chosen;
  const Tuning& t = p.at[k];
  s.pitch = (int16_t)t.offset;
  if (k > 1) {
    s.factor = (uint8_t)k;
    s.widened = !(s.flags & SampleIs16Bit);
    s.flags |= SampleIs16Bit;
    log.done(kind::SamplesResampled);
    log.note(said("instrument %u, sample %u: resampled to %u times its rate%s (its notes were up to %.1f cents off the "
                  "tracker's pitch, now %.1f)",
                  instrument, index, k, s.widened ? ", its values widened to 16 bits" : "", p.plain_error.worst,
                  t.error.worst));
  } else if (t.offset != p.plain && t.error.worst < p.plain_error.worst) {
    // Another pitch offset brings its notes within the tolerance at its own rate.
    log.note(said("instrument %u, sample %u: pitch offset %d for its worst note (its notes were up to %.1f cents off "
                  "the tracker's pitch, now %.1f)",
                  instrument, index, t.offset, p.plain_error.worst, t.error.worst));
  }
  if (!p.limit) return;
  log.cannot(*p.limit);
  const char* why = p.limit == &kind::SampleRatesBounded    ? "for the bound on sample memory"
                    : p.limit == &kind::SampleRatesKeptForSlides ? "as pitch slides or vibratos move it in Amiga periods"
                                                                 : "as its sample offsets would pass 9FF";
  std::string what = k > 1 ? said("resampled to %u times its rate, not the %u it needs,", k, p.needed)
                           : said("kept at its rate (it needs %u times it)", p.needed);
  log.note(said("instrument %u, sample %u: %s %s: its notes stay up to %.1f cents off", instrument, index, what.c_str(), why,
                t.error.worst));
}

// Sample offsets in the values of the rates chosen. Once a sample is resampled, every note with
// a sample offset says its own (900 would take the channel's memory, given in other values).
void rescale_offsets(const XmSong& song, const std::vector<OffsetCell>& offsets, std::vector<XmPattern>& patterns,
                     TranslationLog& log) {
  for (const OffsetCell& o : offsets) {
    const XmSample& s = song.instruments[o.sample.first].samples[o.sample.second];
    XmCell& c = patterns[o.pattern].cells[(size_t)o.row * song.channels + o.channel];
    uint8_t parameter = (uint8_t)(o.offset * s.factor);
    if (c.effect != EffectSampleOffset || c.parameter == parameter) continue;
    c.parameter = parameter;
    log.done(kind::SampleOffsetsFollowRate, (int)o.pattern, (int)o.row);
  }
}

}  // namespace

void choose_rates(XmSong& song, std::map<SampleKey, SampleUse>& uses, const std::vector<OffsetCell>& offsets,
                  std::vector<XmPattern>& patterns, TranslationLog& log) {
  bool changed = false, resampled = false;
  uint64_t bytes = 0;
  std::vector<RatePlan> plans;
  for (uint32_t i = 0; i < song.instruments.size(); i++)
    for (uint32_t k = 0; k < song.instruments[i].samples.size(); k++) {
      XmSample& s = song.instruments[i].samples[k];
      bytes += sample_bytes(s, 1);
      auto it = uses.find({i, k});
      const std::map<uint32_t, uint32_t> none;
      const std::map<uint32_t, uint32_t>& notes = it == uses.end() ? none : it->second.notes;
      int16_t o = best_offset(song.linear, s, notes);
      changed |= o != s.pitch;
      RatePlan p;
      p.key = {i, k};
      p.sample = &s;
      p.plain = o;
      p.plain_error = pitch_error(song.linear, s, notes, o, 1, false);
      s.pitch = o;
      // (A sample without values, or one a translation made, has no pitch to mend.)
      if (it == uses.end() || p.plain_error.worst <= tolerance(it->second) || s.end == 0 || !s.values.empty()) continue;
      p.need = p.plain_error.weighted;
      plan_factor(song, p, it->second);
      // At the file's rate, the offset chosen by ticks stays unless another one is within the
      // tolerance.
      if (p.wanted == 1 && p.at[1].error.worst > tolerance(it->second)) p.at[1] = Tuning{o, p.plain_error};
      plans.push_back(p);
    }
  uint64_t growth = std::max<uint64_t>(ResampleGrowthFloor, ResampleGrowthTimes * bytes);
  bound_factors(plans, bytes < ResampledSampleDataLimit ? std::min(growth, ResampledSampleDataLimit - bytes) : 0, log);
  for (const RatePlan& p : plans) {
    apply_plan(p, log);
    changed |= p.sample->pitch != p.plain;
    resampled |= p.chosen > 1;
  }
  if (changed) log.done(kind::PitchOffsetsChosen);
  if (resampled) rescale_offsets(song, offsets, patterns, log);
}
