// Where FastTracker 2's rules and this player's differ, cell by cell, as one table: a row per
// behaviour, naming the cells it concerns and what each conversion writes for them. The import
// (xm_translate.cpp) says the tracker's meaning in this player's rules, the export
// (xm_export_translate.cpp) this player's meaning in the tracker's. Both walk the song in the
// order it plays and hand every cell of every row to the rows of the table that match it, in
// the table's order; what a row does depends on the state the walk keeps for the cell's
// channel. The log names what each did, or could not do, by kind.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "music/module_format.h"

// One pattern cell; the effect in XM numbering (0 ... 35, 14 = E with the command in the high
// nibble of the parameter).
struct XmCell {
  uint8_t note, instrument, volume, effect, parameter;
};

// A pattern entry of the module as stored: the effect in the module's numbering (0 ... 51;
// 36 ... 51 are the extended commands E0 ... EF), `entry` set where the row has an entry for
// the channel at all (an entry ends a lasting volume command even when it is empty).
struct ModuleCell {
  uint8_t note = 0, instrument = 0, volume = 0, effect = 0, parameter = 0;
  bool entry = false;
};

// The two numberings of a cell's effect: an XM cell in the module's, in which the table's rows
// match cells, and a module's cell in the XM's (a parameter above 15 of an extended command
// keeps its low digit).
ModuleCell module_cell(const XmCell& c);
XmCell xm_cell(const ModuleCell& c);

inline bool is_note(uint32_t n) { return n >= 1 && n <= HighestNote; }
// A note that sets the target of a tone portamento instead of sounding (3xx, 5xy, volume Fx).
inline bool portamento(uint8_t effect, uint8_t volume) {
  return effect == EffectTonePortamento || effect == EffectTonePortamentoSlide || volume >= 0xF0;
}
// Volume-column commands whose tick action this player repeats in later rows of the channel
// until the channel has another entry (the tracker forgets them at the next row).
inline bool lasting_volume_command(uint8_t command) {
  return command == 6 || command == 7 || command == 0xB || command == 0xD || command == 0xE || command == 0xF;
}

// ---- The log ------------------------------------------------------------------------------

// A kind of translation or loss, by the line the notes give it.
struct LogKind {
  const char* text;  // "%s" stands for the subject where there is one ("volume", "panning")
};

// A printf-formatted line, for the log's notes and the import's messages.
std::string said(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What a translation did or could not do, by kind.
class TranslationLog {
 public:
  void done(LogKind kind, int pattern = -1, int row = -1) { add(done_, kind.text, pattern, row); }
  void cannot(LogKind kind, int pattern = -1, int row = -1) { add(cannot_, kind.text, pattern, row); }
  void done(LogKind kind, const char* subject) { add(done_, with(kind, subject), -1, -1); }
  void cannot(LogKind kind, const char* subject) { add(cannot_, with(kind, subject), -1, -1); }
  // A line of its own about one thing (a sample, say), for the notes beside the losses.
  void note(const std::string& line) { notes_.push_back(line); }
  // One line per kind: "what (N times, first at pattern P row R)".
  std::vector<std::string> translations() const { return lines(done_); }
  std::vector<std::string> losses() const { return lines(cannot_); }
  const std::vector<std::string>& notes() const { return notes_; }

 private:
  struct Entry {
    uint32_t count = 0;
    int pattern = -1, row = -1;
    uint32_t order = 0;
  };
  std::map<std::string, Entry> done_, cannot_;
  std::vector<std::string> notes_;
  uint32_t next_ = 0;
  void add(std::map<std::string, Entry>& m, const std::string& kind, int pattern, int row);
  static std::string with(LogKind kind, const char* subject);
  static std::vector<std::string> lines(const std::map<std::string, Entry>& m);
};

// The kinds, by conversion (the import's, the export's, then both), each once.
namespace kind {
// Import: the tracker's meaning in this player's rules.
constexpr LogKind PastLastInstrumentSilent{"instrument numbers past the last instrument play silence"};
constexpr LogKind VibratoSpeedDoubled{"vibrato speed doubled"};
constexpr LogKind VibratoAbove7{"a vibrato speed above 7 cannot be doubled; it plays at 15"};
constexpr LogKind VibratoWaveforms{"vibrato waveforms other than the sine"};
constexpr LogKind TremoloWaveforms{"tremolo waveforms other than the sine"};
constexpr LogKind VibratoNotRestarted{"a vibrato that notes do not restart"};
constexpr LogKind TremoloNotRestarted{"a tremolo that notes do not restart"};
constexpr LogKind TremorFirstTick{"a tremor on a row's first tick shows the state the tracker shows on the next"};
constexpr LogKind TremorRunsOn{"tremor runs on across rows"};
constexpr LogKind NoteRetriggerFirstTickOnly{"note retrigger without a note on the first tick only"};
constexpr LogKind NoteRetriggerAsMultiRetrigger{"note retrigger without a note as a multi-retrigger"};
constexpr LogKind NoteRetriggerFirstTickToo{"a note retrigger without a note restarts on the row's first tick too"};
constexpr LogKind KeyOffAsVolume0{"key-off without volume envelope as volume 0"};
constexpr LogKind KeyOffWithoutRoom{"a key-off without volume envelope in a cell without room for a volume of 0"};
constexpr LogKind KeyOffAtTickAsNoteCut{"key-off at a tick without volume envelope as a note cut"};
constexpr LogKind KeyOffAtTickWithoutFadeout{"a key-off at a later tick does not start the fadeout"};
constexpr LogKind SampleOffsetPastEndSilent{"sample offset past the sample's end as volume 0"};
constexpr LogKind DelayedNoteWithSampleVolume{"delayed note with the sample's volume"};
constexpr LogKind MultiRetriggerCountAfresh{
    "a multi-retrigger without a note starts its count afresh where the tracker's goes on"};
constexpr LogKind MultiRetriggerTickEarly{
    "a multi-retrigger without a note, a channel's first or after a note retrigger, restarts one tick before the "
    "tracker's"};
constexpr LogKind ArpeggioCannotFollow{"an arpeggio at this speed cannot follow the tracker's tick order"};
constexpr LogKind MissingOrdersLeftOut{"orders naming a pattern the file does not have left out"};
constexpr LogKind TempoIntoSongChannelForPlayer{
    "the tempo changes that keep rows on the tracker's whole-frame ticks put into the song's channel of tempo changes"};
constexpr LogKind TempoChannelAddedForPlayer{
    "a channel of tempo changes added, so that rows fall on the tracker's whole-frame ticks"};
constexpr LogKind NoChannelForTempo{
    "with 32 channels there is none left for the tempo changes that keep rows on the tracker's whole-frame ticks"};
constexpr LogKind EmptyInstrumentsSilent{"instruments without samples play silence"};
constexpr LogKind FlatEnvelopeForKeyOffs{"instruments without volume envelope that get key-offs have a flat one"};
constexpr LogKind PitchOffsetsChosen{"pitch offsets chosen for the nearest pitch after this player's rounding"};
constexpr LogKind SamplesResampled{
    "samples resampled to a multiple of their rate, so that their notes come within 3 cents of the tracker's pitch (less for "
    "long ones)"};
constexpr LogKind SampleOffsetsFollowRate{"sample offsets said in the values of resampled samples"};
constexpr LogKind SampleRatesBounded{"samples resampled less than they need, or not at all, for the bound on sample memory"};
constexpr LogKind SampleRatesKeptForSlides{
    "samples that pitch slides or vibratos move in Amiga periods keep their rate (a higher one would speed the slides up)"};
constexpr LogKind SampleRatesKeptForOffsets{
    "samples whose sample offsets a higher rate would carry past 9FF are resampled less than they need, or not at all"};
constexpr LogKind SamplesPaddedForRestarts{
    "one-shot samples given silence after their end, so that restarts after the end sound as in the tracker"};
constexpr LogKind EnvelopeSustainAtLoopEnd{"a %s envelope whose sustain is its loop end loops on after the key is released"};
constexpr LogKind EnvelopeLoopTickLonger{"a %s envelope loop from a point one tick before the next runs a tick longer"};
constexpr LogKind EnvelopeLoopsTurnAsTrackers{"%s envelope loops turn as the tracker's do"};
constexpr LogKind EnvelopeLoopsGetTurningPoint{"%s envelope loops that end on the last point get a point to turn from"};
constexpr LogKind EnvelopeLoopShowsEndValue{"a %s envelope loop of too many points shows its end's value where it turns"};
constexpr LogKind EnvelopeLoopOn12thPoint{"a %s envelope loop that ends on its 12th point cannot turn"};

// Export: this player's meaning in the tracker's rules.
constexpr LogKind ExtendedParameterAbove15{"an extended command's parameter above 15"};
constexpr LogKind NoActionLeftOut{"effects this player does nothing with left out"};
constexpr LogKind Volume64DigitAs50{"set volume 64 with a digit written as 0x50"};
constexpr LogKind PastLastInstrumentLeftOut{"instrument numbers past the last instrument left out"};
constexpr LogKind VibratoSpeedHalved{"vibrato speed halved"};
constexpr LogKind OddVibratoSpeed{"an odd vibrato speed has no half in the tracker; it plays a little faster"};
constexpr LogKind NotesWithoutSampleLeftOut{"notes on instruments without a sample for them left out"};
constexpr LogKind TremorCounted{"tremor counted the tracker's way"};
constexpr LogKind TremorUnmet{"a tremor whose silent ticks the tracker's running count cannot meet"};
constexpr LogKind NoteRetriggerOfNoTicksLeftOut{"a note retrigger of no ticks left out"};
constexpr LogKind NoteRetriggerGivenNote{"a note retrigger without a note given the channel's note"};
constexpr LogKind NoteRetriggerFirstTickHere{
    "a note retrigger without a note restarts on the row's first tick here, the tracker's does not"};
constexpr LogKind KeyOffAsFallingEnvelope{"key-off without volume envelope as a falling envelope"};
constexpr LogKind KeyOffSoundsItsTick{
    "a key-off on an instrument without volume envelope sounds for its own tick in the tracker"};
constexpr LogKind SampleOffsetWrapped{"sample offsets past a looped sample's end wrapped into its loop"};
constexpr LogKind SampleOffsetInsideLoop{
    "a sample offset past a looped sample's end starts inside the loop here; the tracker plays nothing"};
constexpr LogKind SampleOffsetInsidePingPong{
    "a sample offset past a ping-pong loop's end starts inside the loop here; the tracker plays nothing"};
constexpr LogKind DelayedNoteWithChannels{"delayed notes with the channel's instrument and volume"};
constexpr LogKind DelayedNoteKeepsVolume{"a delayed note keeps the channel's volume here; the tracker takes the sample's"};
constexpr LogKind DelayedNoteKeepsPanning{"a delayed note keeps the channel's panning here; the tracker takes the sample's"};
constexpr LogKind MultiRetriggerVolumeCode6{"multi-retrigger volume code 6 takes 5/8 of the volume here, 2/3 in the tracker"};
constexpr LogKind MultiRetriggerUnmet{"a multi-retrigger whose restarts the tracker's count cannot meet"};
constexpr LogKind ArpeggioTicksDiffer{
    "an arpeggio that does not start its row on the note, or at a speed not divisible by 3, leaves ticks the tracker "
    "plays otherwise"};
constexpr LogKind LastingVolumeWrittenAgain{"lasting volume-column commands written into the rows they last into"};
constexpr LogKind TempoCommandsChosen{"tempo commands chosen for the tracker's whole-frame ticks"};
constexpr LogKind TempoRunsAhead{
    "a tempo whose ticks are not whole frames runs ahead in the tracker where no tempo command can set it back"};
constexpr LogKind PlayerRefusesModule{
    "this player refuses the module, so only what needs no knowledge of its channels was translated"};
constexpr LogKind TempoIntoSongChannelForTracker{
    "the tempo changes that keep this player's time in the tracker's whole-frame ticks put into the song's channel of "
    "tempo changes"};
constexpr LogKind TempoChannelAddedForTracker{
    "a channel of tempo changes added, so that the tracker's whole-frame ticks keep this player's time"};
constexpr LogKind ChannelPanningKept{"the song keeps each channel's panning at notes; the tracker takes the sample's"};
constexpr LogKind ChannelsStartInMiddle{"channels that start away from the middle start in the middle in the tracker"};
constexpr LogKind FallingEnvelopeForKeyOffs{
    "instruments without volume envelope that key-offs silence get one that falls on release"};
constexpr LogKind KeyOffWithNumberFades{
    "a key-off with an instrument number lets the note fade out here; the tracker's falls silent"};
constexpr LogKind TuningsChosen{"relative notes and fine tunes chosen for the pitch nearest this player's"};
constexpr LogKind SampleOffsetOffTheRate{
    "a sample offset into a resampled sample that the values of its original rate cannot say"};
constexpr LogKind EnvelopeStartAfterEnd{"a %s envelope whose loop start comes after its end jumps forward here"};
constexpr LogKind EnvelopeLoopsNeverTakenLeftOut{"%s envelope loops this player never takes left out"};
constexpr LogKind EnvelopeLoopTickEarly{"a %s envelope loop of too many points turns a tick early in the tracker"};
constexpr LogKind EnvelopeLoopsTurnAsPlayers{"%s envelope loops turn as this player's do"};

// Both.
constexpr LogKind PanningSlideTurned{"panning slide turned the tracker's way"};
constexpr LogKind ArpeggioInTrackersOrder{"arpeggio digits put in the tracker's tick order"};
constexpr LogKind MultiRetriggerCounted{"multi-retrigger interval counted the tracker's way"};
}  // namespace kind

// ---- The table ----------------------------------------------------------------------------

// A cell on its way: as read, in the module's numbering (`in`), and as written, in the XM's
// numbering for both conversions (`out`: the import renumbers at the end); where it is.
struct RuleCell {
  ModuleCell in;
  XmCell& out;
  TranslationLog& log;
  int pattern, row;
  uint32_t instruments;  // the song's
};

struct ImportWalk;     // the import's walk and the state it keeps per channel (xm_translate.cpp)
struct ImportChannel;
struct XmSample;

// The import's cell: the rows act on a cell's first visit, and carry the running state of
// their command (counts, memories) on every visit.
struct ImportCell : RuleCell {
  ImportWalk& walk;
  ImportChannel& channel;
  uint32_t channel_number;
  bool first;
  bool trigger;            // the note sounds on the row's first tick
  const XmSample* sample;  // the sample it sounds, if any
  uint32_t speed, repeats; // ticks a row; how often the row plays in a row (pattern delay)
};

struct ExportWalk;     // the export's walk (xm_export_translate.cpp)
struct RowVisit;       // one row as this player played it
struct PlayerChannel;

// The export's cell, on its first visit; `visit` is null in rows the song never plays, where
// only the rows that need no knowledge of the channel act.
struct ExportCell : RuleCell {
  ExportWalk& walk;
  const RowVisit* visit;
  uint32_t channel;
  const PlayerChannel* before;  // the channel entering the row, and after reading it
  const PlayerChannel* after;
};

struct CellRule {
  const char* behaviour;
  bool (*match)(const RuleCell& cell);
  void (*to_player)(ImportCell& cell);    // tracker -> player (import); null: nothing to say
  void (*to_tracker)(ExportCell& cell);   // player -> tracker (export)
};
extern const CellRule CellRules[];
extern const size_t CellRuleCount;

// The rows' actions the walks define, where they need the walk's state.
void past_last_instrument_to_player(ImportCell& cell);
void tremor_to_player(ImportCell& cell);
void tremor_to_tracker(ExportCell& cell);
void note_retrigger_to_tracker(ExportCell& cell);
void key_off_to_player(ImportCell& cell);
void key_off_to_tracker(ExportCell& cell);
void key_off_at_tick_to_player(ImportCell& cell);
void key_off_at_tick_to_tracker(ExportCell& cell);
void sample_offset_to_player(ImportCell& cell);
void sample_offset_to_tracker(ExportCell& cell);
void note_delay_to_player(ImportCell& cell);
void note_delay_to_tracker(ExportCell& cell);
void multi_retrigger_to_player(ImportCell& cell);
void multi_retrigger_to_tracker(ExportCell& cell);
void arpeggio_to_player(ImportCell& cell);
void arpeggio_to_tracker(ExportCell& cell);
void notes_without_sample_to_tracker(ExportCell& cell);
void lasting_volume_to_tracker(ExportCell& cell);

// Arpeggio: this player takes offset (index + k) mod 3 on tick k of a row, its index going on
// from row to row; the tracker plays the note on a row's first tick, then counts its ticks down
// from the speed, taking offset (speed - t) mod 3 on tick t. Given one side's digits, the other
// side's that agree on the most of `ticks` ticks (never 00, which is no arpeggio); ties keep
// the digits nearest the given ones swapped, as at speeds divisible by 3.
struct ArpeggioDigits {
  uint8_t digits;
  uint32_t misses;  // ticks on which the two still differ
};
ArpeggioDigits arpeggio_digits(uint8_t given, bool given_is_players, uint32_t index, uint32_t speed, uint32_t ticks);

// Puts a "set volume to 0" where the cell has room for it: the volume column, else the effect.
bool put_silence(XmCell& o);
