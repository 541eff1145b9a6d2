// Looking up menus by the names that headers and requests give them.
#include "common/text.h"
#include "script/script.h"

std::string RequestedName(const std::string& request) {
  size_t comma = request.find(',');
  return comma == std::string::npos ? request : request.substr(0, comma);
}

bool FindMenuByName(const std::string& request, int* menu) {
  std::string wanted = UpperCase(RequestedName(request));
  for (int m = 1; m <= gScript.menuCount && m < static_cast<int>(gScript.menus.size()); m++) {
    const std::string& header = gScript.menus[static_cast<size_t>(m)].headerLine;
    std::string name = RequestedName(header);
    if (name.size() == wanted.size() && UpperCase(name) == wanted) {
      *menu = m;
      return true;
    }
  }
  return false;
}
