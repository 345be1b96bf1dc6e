/* The unpacker of whole program images: an LZ parse coded with an adaptive binary range coder.
 * The same C source runs in two places: in the packed program's start-up stub (built for i686
 * with no globals and no library calls, so its machine code needs no relocation) and natively
 * in the packer's tests. Plain C so that both compilers agree on it. */
#ifndef NY_PEPACK_UNPACK_H
#define NY_PEPACK_UNPACK_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Probabilities are 11-bit (of 2048), adapted by 1/16 of the distance to 0 or 1. They never
 * come closer than 15/2048 to either end, so one byte of renormalisation per bit always
 * suffices (the unpacker relies on that). */
enum {
  NY_PROB_BITS = 11,
  NY_PROB_ONE = 1 << NY_PROB_BITS,
  NY_PROB_SHIFT = 4,
  /* Coder states: what the last item was. */
  NY_STATES = 3, /* 0 literal, 1 match, 2 repeat of the last distance */
  /* A number >= 1 is coded as its bit count (unary, a context per step) and the bits below
   * its leading one: the first four through a bit tree, the rest by how many remain. */
  NY_NUM_UNARY = 32,
  NY_NUM_CTX = 48,
  NY_NUM_PROBS = NY_NUM_UNARY + 32 * NY_NUM_CTX,
  /* Layout of the probability table. */
  NY_P_ISMATCH = 0,
  NY_P_ISREP = NY_P_ISMATCH + NY_STATES,
  NY_LIT_SHIFT = 5, /* literals are coded in the context of the top bits of the byte before */
  NY_P_LIT = NY_P_ISREP + NY_STATES,
  NY_LIT_PROBS = 3 * 256, /* a bit tree, and two more for bits that follow a match's byte */
  NY_P_DIST = NY_P_LIT + (256 >> NY_LIT_SHIFT) * NY_LIT_PROBS,
  NY_P_LEN = NY_P_DIST + NY_NUM_PROBS,   /* length - 1 of a new-distance match (>= 2) */
  NY_P_REPLEN = NY_P_LEN + NY_NUM_PROBS, /* length of a repeat (>= 1) */
  NY_PROBS = NY_P_REPLEN + NY_NUM_PROBS
};

/* Unpacks into out[0, outSize). Reads at most inSize bytes of in (missing bytes read as zero)
 * and never writes outside out, whatever the input. probs: scratch of NY_PROBS entries.
 * Then undoes the packer's call filter on out[0, codeSize): the operand of each E8 (call)
 * goes back from the target's offset to being relative (see pepack::filter_calls). Returns the
 * number of bytes produced (outSize unless the data ran out or was corrupt). */
uint32_t ny_unpack(uint16_t* probs, const uint8_t* in, uint32_t inSize, uint8_t* out,
                   uint32_t outSize, uint32_t codeSize);

#ifdef __cplusplus
}
#endif
#endif
