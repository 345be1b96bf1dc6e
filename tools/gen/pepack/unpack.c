/* See unpack.h. Kept small: this is most of the packed program's start-up code. */
#include "tools/gen/pepack/unpack.h"

typedef struct {
  const uint8_t* in;
  uint32_t left, range, code;
} Coder;

/* Once the input is used up it supplies zeros, so decoding carries on without reading past the
   end. */
static uint32_t next_byte(Coder* c) {
  if (!c->left) return 0;
  c->left--;
  return *c->in++;
}

static uint32_t bit(Coder* c, uint16_t* p) {
  uint32_t bound, b;
  /* One shift is enough: from a range of at least 2^24, the smaller part is at least 8192 * 15 =
     122880, and 256 times that is above 2^24 again. */
  if (c->range < (1u << 24)) {
    c->range <<= 8;
    c->code = c->code << 8 | next_byte(c);
  }
  bound = (c->range >> NY_PROB_BITS) * *p;
  b = c->code >= bound;
  if (b) {
    c->code -= bound;
    c->range -= bound;
    *p -= *p >> NY_PROB_SHIFT;
  } else {
    c->range = bound;
    *p += (NY_PROB_ONE - *p) >> NY_PROB_SHIFT;
  }
  return b;
}

/* For 5 the unary part is 1, 1, 0 (n = 2), then bits 0 and 1 take v from 1 to 2 to 5. Stopping at
   n = 31 keeps v within 32 bits. */
static uint32_t number(Coder* c, uint16_t* p) {
  uint32_t n = 0, v = 1;
  while (n < 31 && bit(c, p + n)) n++;
  p += NY_NUM_UNARY + n * NY_NUM_CTX;
  for (; n; n--) v = v * 2 + bit(c, p + (v < 16 ? v : 16 + n));
  return v;
}

uint32_t ny_unpack(uint16_t* probs, const uint8_t* in, uint32_t inSize, uint8_t* out,
                   uint32_t outSize, uint32_t codeSize) {
  Coder c;
  uint32_t pos = 0, dist = 1, state = 0, i;
  for (i = 0; i < NY_PROBS; i++) probs[i] = NY_PROB_ONE / 2;
  c.in = in;
  c.left = inSize;
  c.range = 0xFFFFFFFFu;
  c.code = 0;
  for (i = 0; i < 4; i++) c.code = c.code << 8 | next_byte(&c);
  while (pos < outSize) {
    uint32_t len;
    if (!bit(&c, probs + NY_P_ISMATCH + state)) {
      uint32_t sym = 1;
      /* The first byte has no predecessor and uses context 0. */
      uint16_t* p = probs + NY_P_LIT + (pos ? out[pos - 1] >> NY_LIT_SHIFT : 0) * NY_LIT_PROBS;
      if (state) {
        /* Right after a match the byte at the match's distance is the likely one: its bits
         * are the context until the first that differs. */
        uint32_t m = out[pos - dist];
        while (sym < 256) {
          uint32_t mb = m >> 7 & 1, b;
          m <<= 1;
          b = bit(&c, p + 256 + mb * 256 + sym);
          sym = sym * 2 + b;
          if (b != mb) break;
        }
      }
      while (sym < 256) sym = sym * 2 + bit(&c, p + sym);
      out[pos++] = (uint8_t)sym;
      state = 0;
      continue;
    }
    if (bit(&c, probs + NY_P_ISREP + state)) {
      len = number(&c, probs + NY_P_REPLEN);
      state = 2;
    } else {
      dist = number(&c, probs + NY_P_DIST);
      len = number(&c, probs + NY_P_LEN) + 1;
      state = 1;
    }
    /* This also keeps out[pos - dist] valid for a literal that follows a match. */
    if (dist > pos) break; /* corrupt: would read before the output */
    /* Copying bytewise lets a match overlap its own output: distance 1 repeats the last byte. */
    if (len > outSize - pos) len = outSize - pos;
    while (len--) out[pos] = out[pos - dist], pos++;
  }
  if (codeSize > pos) codeSize = pos;
  for (i = 0; i + 5 <= codeSize; i++) {
    if (out[i] == 0xE8) {
      /* Only operands whose top byte is 00 or FF were filtered. At i = 0x1000 a stored 0x3000
         becomes 0x3000 - 0x1005 = 0x1FFB. */
      if ((uint8_t)(out[i + 4] + 1) < 2) {
        uint32_t t;
        __builtin_memcpy(&t, out + i + 1, 4);
        t -= i + 5;
        /* Wraps to 25 signed bits, so the top byte stays 00 or FF. */
        t = (uint32_t)((int32_t)(t << 7) >> 7);
        __builtin_memcpy(out + i + 1, &t, 4);
      }
      /* Skips the operand even if unchanged, so an E8 inside it is not taken for a call. */
      i += 4;
    }
  }
  return pos;
}
