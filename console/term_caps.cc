// Reading the writer's capabilities from terminfo.
#include "console/term_caps.h"

#include <cstring>

#include "console/terminfo.h"

// SetUpTerminfo must have run first, as the lookups read the description it loaded.
// TakeOverTerminal calls this only when TERM differs from capsTerm, and turns the terminal down if
// cup comes out empty.
void LoadTermCaps(TermCaps& caps) {
  DefaultTermCaps(caps);
  CursorCaps& m = caps.motion;
  m.cup = TerminfoString("cup");
  m.cr = TerminfoOutput("cr");
  m.cuu1 = TerminfoOutput("cuu1");
  m.cud1 = TerminfoOutput("cud1");
  m.cub1 = TerminfoOutput("cub1");
  m.cuf1 = TerminfoOutput("cuf1");
  m.ri = TerminfoOutput("ri");
  m.cuu = TerminfoString("cuu");
  m.cud = TerminfoString("cud");
  m.cub = TerminfoString("cub");
  m.cuf = TerminfoString("cuf");
  m.hpa = TerminfoString("hpa");
  m.vpa = TerminfoString("vpa");
  caps.sgr0 = TerminfoOutput("sgr0");
  caps.setaf = TerminfoString("setaf");
  caps.setab = TerminfoString("setab");
  caps.bold = TerminfoOutput("bold");
  caps.rev = TerminfoOutput("rev");
  caps.civis = TerminfoOutput("civis");
  caps.cnorm = TerminfoOutput("cnorm");
  caps.clear = TerminfoOutput("clear");
  caps.rmam = TerminfoOutput("rmam");
  caps.smam = TerminfoOutput("smam");
  caps.smacs = TerminfoOutput("smacs");
  caps.rmacs = TerminfoOutput("rmacs");
  caps.enacs = TerminfoOutput("enacs");
  caps.ss = TerminfoString("Ss");
  caps.se = TerminfoOutput("Se");
  caps.bel = TerminfoOutput("bel");
  caps.rep = TerminfoString("rep");
  if (caps.bel.empty()) caps.bel = "\a";
  // Only the line-drawing characters the description lists are drawn from
  // the alternate set; the others fall back to plain characters.
  memset(caps.acs, 0, sizeof caps.acs);
  std::string acsc = TerminfoString("acsc");
  // acsc is a run of pairs: for "qx" the x is stored at index 'q'. The loop bound drops an odd
  // last byte, and the mask keeps the index below 128.
  for (size_t i = 0; i + 1 < acsc.size(); i += 2) caps.acs[static_cast<unsigned char>(acsc[i]) & 0x7F] = acsc[i + 1];
  // Without pairs there is nothing to draw from the alternate set, so the string that enters it is
  // dropped.
  if (acsc.empty()) caps.smacs.clear();
  int colors = TerminfoNumber("colors");
  // A count not above zero becomes 0, which fails TakeOverTerminal's test for at least 8 colours.
  caps.colors = colors > 0 ? colors : 0;
  caps.xenl = TerminfoFlag("xenl");
  caps.bce = TerminfoFlag("bce");
}
