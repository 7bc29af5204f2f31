// The layout behind the HostString and HostStringVector handles. Private to the stand-in:
// qorvel makes session strings of its own without going through CPStringCreate, whose armed
// failures belong to the module's calls.
#pragma once

#include <deque>
#include <string>

struct HostStringData {
  std::u16string text;
};

struct HostStringVectorData {
  // A deque keeps every element where it is while later ones are added.
  std::deque<std::u16string> items;
};
