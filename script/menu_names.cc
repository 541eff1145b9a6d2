// Looking up menus by the names that headers and requests give them.
#include "common/text.h"
#include "script/script.h"

std::string RequestedName(std::string_view request) {
  return std::string(request.substr(0, request.find(',')));
}

bool FindMenuByName(std::string_view request, int* menu) {
  std::string wanted = UpperCase(RequestedName(request));
  for (int m = 1; m <= gScript.menuCount && m < static_cast<int>(gScript.menus.size()); m++) {
    std::string name = RequestedName(gScript.menus[static_cast<size_t>(m)].headerLine);
    if (name.size() == wanted.size() && UpperCase(name) == wanted) {
      *menu = m;
      return true;
    }
  }
  return false;
}
