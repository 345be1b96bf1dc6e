// Restarts of one-shot samples after their end. This player restarts a sample (note retrigger
// E9x, multi-retrigger R) only on a voice that still plays: one whose sample has ended without a
// loop is no longer mixed, so the restart is lost; the tracker restarts it. The import gives
// such samples silence after their end, as much as the song's own timing asks for, so that the
// voice still plays when the restart comes.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "music/module_format.h"
#include "xm_translate.h"

// Silence after the end of a sample up to this many of the file's values; a sample that needs
// more gets a silent loop of this length instead, which plays on until the channel's next note.
constexpr uint32_t RestartTailValues = 256;

// How far one-shot samples must reach, in the module's values: the song module laid out in
// `module` (header fields in `header`, the sample data area left out), its samples by sample
// data number in `samples`, played through this program's sequencer for one pass. A sample
// appears where a restart finds its voice past its end.
std::map<const XmSample*, uint64_t> restart_reach(const std::vector<uint8_t>& module, const MxmHeader& header,
                                                  const std::vector<const XmSample*>& samples);

// The samples given the silence `reach` asks for (or the silent loop), each with a note.
// True when any was.
bool pad_for_restarts(XmSong& song, const std::map<const XmSample*, uint64_t>& reach, TranslationLog& log);
