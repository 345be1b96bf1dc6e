#include "tools/gen/pepack/pe.h"

#include <algorithm>
#include <cstring>

#include "tools/common/little_endian.h"
#include "tools/gen/pepack/pack.h"

namespace pepack {
namespace {

// Every read of the input goes through an le::Reader, so a truncated or lying header cannot
// take a read outside the file.
using le::put16;
using le::put32;

uint64_t align_up(uint64_t x, uint64_t a) { return (x + a - 1) / a * a; }

struct Section {
  char name[9] = {};
  uint32_t vaddr, vsize, rawSize, rawAt, flags;
  uint32_t data() const { return std::min(vsize, rawSize); }  // bytes of file data in memory
  uint64_t end() const { return (uint64_t)vaddr + std::max(vsize, rawSize); }
};

// Directory entries the packed program cannot carry (their data would sit packed while the
// loader reads it, or needs relocations).
const char* const DirectoryNames[16] = {"an export table",
                                        nullptr,
                                        "resources",
                                        "an exception table",
                                        "a certificate table",
                                        "relocations",
                                        "debug data",
                                        "architecture data",
                                        "a global pointer",
                                        "thread-local storage",
                                        "a load configuration",
                                        "bound imports",
                                        nullptr,
                                        "delay-load imports",
                                        "a CLR header",
                                        "reserved directory data"};

// The PE checksum: 16-bit one's-complement-style sum with the checksum field skipped, plus the
// file length.
uint32_t pe_checksum(const std::vector<uint8_t>& f, size_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i < f.size(); i += 2) {
    if (i == checksumAt || i == checksumAt + 2) continue;
    uint32_t w = f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0);
    sum += w;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)(sum + f.size());
}

}  // namespace

std::string stub_code(const std::vector<uint8_t>& object, std::vector<uint8_t>& code,
                      uint32_t& entry) {
  const le::Reader b(object);
  if (!b.has(0, 20) || b.u16(0) != 0x14C) return "the unpacker object is not an i386 COFF object";
  uint32_t nsec = b.u16(2), symAt = b.u32(8), nsym = b.u32(12), optSize = b.u16(16);
  uint64_t secAt = 20 + (uint64_t)optSize;
  if (!b.has(secAt, nsec * 40ull)) return "the unpacker object is truncated";
  int text = -1;
  for (uint32_t i = 0; i < nsec; ++i) {
    uint64_t h = secAt + i * 40ull;
    char name[9] = {};
    memcpy(name, &object[h], 8);
    uint32_t raw = b.u32(h + 16), rawAt = b.u32(h + 20), nrel = b.u16(h + 32);
    uint32_t flags = b.u32(h + 36);
    bool hasData = raw != 0 && !(flags & 0x80);  // uninitialised data has no bytes
    if (!strcmp(name, ".text")) {
      if (text >= 0) return "the unpacker object has two code sections";
      if (nrel) return "the unpacker's code needs relocations";
      if (!b.has(rawAt, raw)) return "the unpacker object is truncated";
      code.assign(object.begin() + rawAt, object.begin() + rawAt + raw);
      text = (int)i + 1;
    } else if (hasData || (flags & 0x80 && raw)) {
      if (!strcmp(name, ".drectve") || !strncmp(name, ".rdata$z", 8)) continue;  // linker notes
      return std::string("the unpacker's code uses data (section ") + name + ")";
    }
  }
  if (text < 0 || code.empty()) return "the unpacker object has no code";
  uint64_t strAt = symAt + nsym * 18ull;
  for (uint32_t i = 0; i < nsym; ++i) {
    uint64_t s = symAt + i * 18ull;
    if (!b.has(s, 18)) return "the unpacker object's symbols are truncated";
    std::string name;
    if (b.u32(s) == 0) {
      for (uint64_t k = strAt + b.u32(s + 4); b.has(k, 1) && object[k]; ++k) name += (char)object[k];
    } else {
      for (int k = 0; k < 8 && object[s + k]; ++k) name += (char)object[s + k];
    }
    if (name == "_ny_unpack" && (int)b.u16(s + 12) == text) {
      entry = b.u32(s + 8);
      if (entry >= code.size()) return "the unpacker's entry lies outside its code";
      return "";
    }
    i += object[s + 17];  // auxiliary records
  }
  return "the unpacker object has no ny_unpack";
}

namespace {

// The input program as its headers describe it.
struct Program {
  uint64_t coff = 0, opt = 0;  // where the COFF header and the optional header begin
  uint32_t nsec = 0, optSize = 0, chars = 0;
  uint32_t entry = 0, imageBase = 0, secAlign = 0, fileAlign = 0, sizeOfImage = 0, sizeOfHeaders = 0;
  uint32_t dirRva[16] = {}, dirSize[16] = {};
  std::vector<Section> secs;
  uint32_t impRva = 0, impSize = 0, iatRva = 0, iatSize = 0;  // the import directory and address table
};

// The DOS, PE and optional headers and the directories: "" or what the packer cannot take.
std::string read_headers(const le::Reader& b, Program& p) {
  if (!b.has(0, 64) || b.u16(0) != 0x5A4D) return "not a Windows program (no MZ header)";
  const uint64_t pe = b.u32(0x3C);
  if (!b.has(pe, 24) || b.u32(pe) != 0x4550) return "not a PE program (no PE signature)";
  p.coff = pe + 4;
  if (b.u16(p.coff) != 0x14C) return "not a 32-bit x86 program";
  p.nsec = b.u16(p.coff + 2), p.optSize = b.u16(p.coff + 16), p.chars = b.u16(p.coff + 18);
  if (p.chars & 0x2000) return "a DLL, not a program";
  if (!(p.chars & 0x0002)) return "not marked executable";
  p.opt = p.coff + 20;
  const uint64_t opt = p.opt;
  if (p.optSize < 224 || !b.has(opt, p.optSize)) return "the optional header is truncated or too small";
  if (b.u16(opt) != 0x10B) return "not a PE32 optional header";
  p.entry = b.u32(opt + 16), p.imageBase = b.u32(opt + 28);
  p.secAlign = b.u32(opt + 32), p.fileAlign = b.u32(opt + 36);
  p.sizeOfImage = b.u32(opt + 56), p.sizeOfHeaders = b.u32(opt + 60);
  if (b.u32(opt + 92) != 16) return "the optional header does not have 16 directories";
  if (p.secAlign < 0x1000 || (p.secAlign & (p.secAlign - 1)) || p.fileAlign < 0x200 ||
      (p.fileAlign & (p.fileAlign - 1)) || p.fileAlign > p.secAlign)
    return "unusual section or file alignment";
  if (p.imageBase & 0xFFFF) return "the image base is not 64 KiB aligned";
  for (int i = 0; i < 16; ++i) {
    p.dirRva[i] = b.u32(opt + 96 + i * 8);
    p.dirSize[i] = b.u32(opt + 100 + i * 8);
    if (DirectoryNames[i] && (p.dirRva[i] || p.dirSize[i]))
      return std::string("the program has ") + DirectoryNames[i] + ", which the packer cannot carry";
  }
  if (!(p.chars & 0x0001)) return "the program keeps relocation information (link it at a fixed base)";
  return "";
}

// The section table, each section inside the file and the image, in order.
std::string read_sections(const le::Reader& b, const std::vector<uint8_t>& in, Program& p) {
  if (p.nsec < 2 || p.nsec > 96) return "unexpected number of sections";
  const uint64_t secAt = p.opt + p.optSize;
  if (!b.has(secAt, p.nsec * 40ull)) return "the section table is truncated";
  p.secs.assign(p.nsec, Section());
  for (uint32_t i = 0; i < p.nsec; ++i) {
    uint64_t h = secAt + i * 40ull;
    Section& s = p.secs[i];
    memcpy(s.name, &in[h], 8);
    for (char& ch : s.name)  // named in messages: keep them to one printable line
      if (ch && (ch < 0x20 || ch > 0x7E)) ch = '?';
    s.vsize = b.u32(h + 8);
    s.vaddr = b.u32(h + 12);
    s.rawSize = b.u32(h + 16);
    s.rawAt = b.u32(h + 20);
    s.flags = b.u32(h + 36);
    if (s.vaddr % p.secAlign) return std::string("section ") + s.name + " is not aligned";
    if (s.vaddr < p.secAlign) return std::string("section ") + s.name + " overlaps the headers";
    if (!s.vsize && s.rawSize) return std::string("section ") + s.name + " has no size in memory";
    if (s.vaddr < align_up(p.sizeOfHeaders, p.secAlign) || (i && s.vaddr < align_up(p.secs[i - 1].end(), p.secAlign)))
      return std::string("section ") + s.name + " overlaps the one before";
    if (s.rawSize && !b.has(s.rawAt, s.rawSize))
      return std::string("section ") + s.name + " lies beyond the end of the file";
    if (s.end() > p.sizeOfImage) return std::string("section ") + s.name + " lies beyond the image";
  }
  return "";
}

// The import section, the last: holds the import directory and the address table the loader
// fills. The entry lies before it.
std::string check_imports(Program& p) {
  p.impRva = p.dirRva[1], p.impSize = p.dirSize[1], p.iatRva = p.dirRva[12], p.iatSize = p.dirSize[12];
  if (!p.impRva || !p.impSize) return "the program imports nothing (no import directory)";
  const Section& imp = p.secs.back();
  auto inside = [&](uint32_t rva, uint32_t size) {
    return rva >= imp.vaddr && (uint64_t)rva + size <= (uint64_t)imp.vaddr + imp.data();
  };
  if (!inside(p.impRva, p.impSize)) return "the import directory is not inside the last section";
  if (p.iatSize && !inside(p.iatRva, p.iatSize)) return "the import address table is not inside the last section";
  if (p.entry < p.secs[0].vaddr || p.entry >= imp.vaddr) return "the entry point is not in the program's code";
  return "";
}

// What is unpacked at start-up: from the first section to the end of the file data of the last
// section before the imports; gaps and trailing zeros come out of the packer free. `codeSize`:
// the code whose calls are filtered, up to the end of the section holding the entry.
std::string gather_image(const std::vector<uint8_t>& in, const Program& p, std::vector<uint8_t>& image,
                         uint32_t& codeSize) {
  const std::vector<Section>& secs = p.secs;
  const uint32_t lo = secs[0].vaddr;
  uint64_t hi = lo;
  for (uint32_t i = 0; i + 1 < p.nsec; ++i)
    if (!(secs[i].flags & 0x80) && secs[i].rawSize) hi = std::max<uint64_t>(hi, secs[i].vaddr + (uint64_t)secs[i].data());
  if (hi - lo > (16u << 20)) return "more than 16 MiB of section data";
  image.assign(hi - lo, 0);
  for (uint32_t i = 0; i + 1 < p.nsec; ++i) {
    const Section& s = secs[i];
    if (s.flags & 0x80 || !s.rawSize) continue;  // uninitialised: zero already
    std::copy_n(in.begin() + s.rawAt, s.data(), image.begin() + (s.vaddr - lo));
  }
  while (!image.empty() && image.back() == 0) image.pop_back();
  bool entryInData = false;
  for (uint32_t i = 0; i + 1 < p.nsec; ++i)
    if (p.entry >= secs[i].vaddr && p.entry < secs[i].vaddr + secs[i].data() && !(secs[i].flags & 0x80)) {
      codeSize = std::min<uint32_t>(secs[i].vaddr + secs[i].data() - lo, (uint32_t)image.size());
      entryInData = true;
    }
  return entryInData ? "" : "the entry point is not in the program's code";
}

// The image packed, and unpacked again as the stub will do it: a packer fault must not ship.
std::string pack_image(const std::vector<uint8_t>& image, uint32_t codeSize, std::vector<uint8_t>& packed) {
  std::vector<uint8_t> filtered = image;
  filter_calls(filtered, codeSize);
  packed = pack(filtered);
  std::vector<uint16_t> probs(NY_PROBS);
  std::vector<uint8_t> check(image.size());
  uint32_t n = ny_unpack(probs.data(), packed.data(), (uint32_t)packed.size(), check.data(), (uint32_t)check.size(),
                         codeSize);
  return n != image.size() || check != image ? "internal error: the packed image does not unpack" : "";
}

// The packed program's last section: the import bytes, the stub, the packed block; the
// unpacker's probability table follows in the section's zero-filled tail.
struct Tail {
  std::vector<uint8_t> bytes;
  uint32_t stubRva = 0, stubBytes = 0;
  uint64_t virtualSize = 0;  // with the probability table
};

std::string make_tail(const std::vector<uint8_t>& in, const Program& p, const std::vector<uint8_t>& image,
                      uint32_t codeSize, const std::vector<uint8_t>& packed, const std::vector<uint8_t>& code,
                      uint32_t codeEntry, Tail& t) {
  const Section& imp = p.secs.back();
  std::vector<uint8_t>& tail = t.bytes;
  tail.assign(in.begin() + imp.rawAt, in.begin() + imp.rawAt + imp.data());
  tail.resize(align_up(tail.size(), 16), 0);
  t.stubRva = imp.vaddr + (uint32_t)tail.size();
  const uint32_t trampolineSize = 6 * 5 + 5 + 3 + 5;
  const uint32_t codeRva = t.stubRva + trampolineSize;
  const uint32_t blobRva = codeRva + (uint32_t)code.size();
  const uint32_t probsRva = (uint32_t)align_up(blobRva + packed.size(), 4);
  t.virtualSize = probsRva + NY_PROBS * 2ull - imp.vaddr;
  t.stubBytes = trampolineSize + (uint32_t)code.size();
  auto push = [&](uint32_t v) {
    tail.push_back(0x68);
    for (int k = 0; k < 4; ++k) tail.push_back((uint8_t)(v >> (8 * k)));
  };
  auto rel = [&](uint8_t op, uint32_t target) {
    tail.push_back(op);
    uint32_t next = imp.vaddr + (uint32_t)tail.size() + 4;
    uint32_t d = target - next;
    for (int k = 0; k < 4; ++k) tail.push_back((uint8_t)(d >> (8 * k)));
  };
  // ny_unpack(probs, in, inSize, out, outSize, codeSize), the C way (arguments pushed last
  // first), then the stack as the loader left it, then the program's own entry.
  const uint32_t lo = p.secs[0].vaddr;
  push(codeSize);
  push((uint32_t)image.size());
  push(p.imageBase + lo);
  push((uint32_t)packed.size());
  push(p.imageBase + blobRva);
  push(p.imageBase + probsRva);
  rel(0xE8, codeRva + codeEntry);
  tail.insert(tail.end(), {0x83, 0xC4, 0x18});  // add esp, 24
  rel(0xE9, p.entry);
  if (imp.vaddr + tail.size() != codeRva) return "internal error: stub layout";
  tail.insert(tail.end(), code.begin(), code.end());
  tail.insert(tail.end(), packed.begin(), packed.end());
  return "";
}

// Headers: a bare DOS header, the PE headers, two sections; then the tail.
std::string write_program(const le::Reader& b, const std::vector<uint8_t>& in, const Program& p, const Tail& t,
                          std::vector<uint8_t>& out) {
  const Section& imp = p.secs.back();
  const uint32_t lo = p.secs[0].vaddr;
  const uint32_t hdrEnd = 64 + 4 + 20 + 224 + 2 * 40;
  const uint32_t headers = (uint32_t)align_up(hdrEnd, p.fileAlign);
  const uint32_t tailRaw = (uint32_t)align_up(t.bytes.size(), p.fileAlign);
  const uint64_t newImage = align_up(imp.vaddr + std::max<uint64_t>(t.virtualSize, t.bytes.size()), p.secAlign);
  if (newImage > 0x7FFFFFFFu) return "the packed image would be too large";
  out.assign(headers + tailRaw, 0);
  out[0] = 'M';
  out[1] = 'Z';
  put32(out, 0x3C, 64);
  put32(out, 64, 0x4550);
  const size_t c = 68, o = c + 20;
  put16(out, c, 0x14C);
  put16(out, c + 2, 2);
  put32(out, c + 4, b.u32(p.coff + 4));  // time stamp
  put16(out, c + 16, 224);
  put16(out, c + 18, p.chars);
  std::copy_n(in.begin() + p.opt, 96, out.begin() + o);  // standard and Windows fields
  put32(out, o + 4, 0);                                  // size of code: none in the file
  put32(out, o + 8, tailRaw);                            // initialised data
  put32(out, o + 12, imp.vaddr - lo);                    // uninitialised data
  put32(out, o + 16, t.stubRva);                         // entry: the stub
  put32(out, o + 20, lo);                                // base of code
  put32(out, o + 24, imp.vaddr);                         // base of data
  put32(out, o + 56, (uint32_t)newImage);
  put32(out, o + 60, headers);
  put32(out, o + 92, 16);
  put32(out, o + 96 + 8, p.impRva);
  put32(out, o + 100 + 8, p.impSize);
  put32(out, o + 96 + 12 * 8, p.iatRva);
  put32(out, o + 100 + 12 * 8, p.iatSize);
  // Section 1: the whole unpacked program, memory only; section 2: imports, stub, packed block.
  const size_t s1 = o + 224, s2 = s1 + 40;
  memcpy(&out[s1], ".text\0\0\0", 8);
  put32(out, s1 + 8, imp.vaddr - lo);
  put32(out, s1 + 12, lo);
  put32(out, s1 + 36, 0xE00000A0u);  // code, uninitialised data, execute, read, write
  memcpy(&out[s2], ".idata\0\0", 8);
  put32(out, s2 + 8, (uint32_t)(newImage - imp.vaddr));
  put32(out, s2 + 12, imp.vaddr);
  put32(out, s2 + 16, tailRaw);
  put32(out, s2 + 20, headers);
  put32(out, s2 + 36, 0xE0000060u);  // code, initialised data, execute, read, write
  std::copy(t.bytes.begin(), t.bytes.end(), out.begin() + headers);
  put32(out, o + 64, pe_checksum(out, o + 64));
  return "";
}

}  // namespace

std::string pack_program(const std::vector<uint8_t>& in, const std::vector<uint8_t>& stubObject,
                         std::vector<uint8_t>& out, PackInfo* info) {
  out.clear();
  const le::Reader b(in);
  Program p;
  std::vector<uint8_t> image, packed, code;
  uint32_t codeSize = 0, codeEntry = 0;
  Tail tail;
  if (std::string e = read_headers(b, p); !e.empty()) return e;
  if (std::string e = read_sections(b, in, p); !e.empty()) return e;
  if (std::string e = check_imports(p); !e.empty()) return e;
  if (std::string e = gather_image(in, p, image, codeSize); !e.empty()) return e;
  if (std::string e = pack_image(image, codeSize, packed); !e.empty()) return e;
  if (std::string e = stub_code(stubObject, code, codeEntry); !e.empty()) return e;
  if (std::string e = make_tail(in, p, image, codeSize, packed, code, codeEntry, tail); !e.empty()) return e;
  if (std::string e = write_program(b, in, p, tail, out); !e.empty()) return e;
  if (info) {
    info->imageBytes = (uint32_t)image.size();
    info->packedBytes = (uint32_t)packed.size();
    info->stubBytes = tail.stubBytes;
    info->filteredBytes = codeSize;
  }
  return "";
}

}  // namespace pepack
