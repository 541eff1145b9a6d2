// Looking up menus by the names that headers and requests give them.
#include "common/text.h"
#include "script/script.h"

std::string RequestedName(std::string_view request) { return std::string(request.substr(0, request.find(','))); }

bool FindMenuByName(std::string_view request, int* menu) {
  std::string wanted = UpperCase(RequestedName(request));
  // Each header is compared where it stands, without a copy of its name.
  for (int m = 1; m <= gScript.menuCount && m < static_cast<int>(gScript.menus.size()); m++) {
    std::string_view header = gScript.menus[static_cast<size_t>(m)].headerLine;
    std::string_view name = header.substr(0, header.find(','));
    if (name.size() != wanted.size()) continue;
    size_t i = 0;
    while (i < name.size() &&
           UpperCaseChar(static_cast<unsigned char>(name[i])) == static_cast<unsigned char>(wanted[i]))
      i++;
    if (i == name.size()) {
      *menu = m;
      return true;
    }
  }
  return false;
}
