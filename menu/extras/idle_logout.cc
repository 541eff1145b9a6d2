// Idle logout. The limit is the smaller of TMOUT and the site's
// idle_logout; idle time counts from the last key at the menu, in a prompt
// or in a box (a command that runs is not idle: each run of the program
// starts afresh).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "console/box.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/exit.h"
#include "menu/extras/extras.h"
#include "menu/palette.h"
#include "site/audit.h"
#include "site/site_config.h"

IdleState gIdle;

namespace {

// Sets the limit and the start of idle time at the first call.
void Start() {
  if (gIdle.started) return;
  gIdle.started = true;
  gIdle.limit = IdleLimit(getenv("TMOUT"), Site().idleLogout);
  gIdle.lastKey = NowSeconds();
}

// Shows the countdown until a key or the limit; true when a key came.
bool CountDown() {
  std::string chars, attrs;
  SaveBlock(10, 15, 6, 51, chars, attrs);
  int attr = Attr(gPalette.fgYellow, gPalette.bgRed);
  double end = gIdle.lastKey + gIdle.limit;
  bool cancelled = false;
  for (;;) {
    double now = NowSeconds();
    if (now >= end) break;
    char line[64];
    int left = static_cast<int>(end - now + 0.999);
    snprintf(line, sizeof line, "  No key for a while: the session ends in %2d s.", left);
    PutBox(10, 15, 49, {"", line, "  Press any key to stay.", ""}, BOX_DOUBLE, attr);
    PlaceCursor(-1, -1, 0, -1, -1);
    FlushScreen();
    double next = end - (left - 1);
    if (!ReadKey().empty()) {  // the key that cancels is dropped
      cancelled = true;
      break;
    }
    WaitForKeyOrTime(next);
    if (!ReadKey().empty()) {
      cancelled = true;
      break;
    }
  }
  RestoreBlock(10, 15, 6, 51, chars, attrs);
  return cancelled;
}

}  // namespace

double IdleCountdownLength(long limit) { return limit >= 60 ? 30 : limit / 2.0; }

double IdleLogoutDue() {
  Start();
  if (gIdle.limit <= 0) return -1;
  return gIdle.lastKey + gIdle.limit - IdleCountdownLength(gIdle.limit);
}

bool IdleLogoutTick(const std::string& key) {
  Start();
  if (!key.empty()) gIdle.lastKey = NowSeconds();
  if (gIdle.limit <= 0 || NowSeconds() < IdleLogoutDue()) return false;
  if (CountDown()) {
    gIdle.lastKey = NowSeconds();
    return true;
  }
  std::vector<AuditField> fields = SessionFields(getppid());
  fields.push_back({"seconds", std::to_string(gIdle.limit)});
  Audit(AUDIT_NOTICE, "MENUQX", "idle-logout", fields);
  SetColours(7, 0);
  ClearScreen();
  EndMenuProgram(EXIT_IDLE);
}
